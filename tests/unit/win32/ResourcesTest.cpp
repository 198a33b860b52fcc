// The resources of the built program, read back from quorvane.exe itself and
// compared field by field with what the dialogs and the menu rely on.
//
// The program is found through QV_PROGRAM_EXE (a Windows path), else beside
// unit_tests.exe or in the folder above it (the build tree's layout).
#include "resource.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

std::string ProgramPath() {
  char buffer[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("QV_PROGRAM_EXE", buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) return buffer;

  length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string dir(buffer, length);
  dir.erase(dir.find_last_of("\\/") + 1);
  for (int up = 0; up < 2; ++up) {
    std::string candidate = dir + "quorvane.exe";
    if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
    if (dir.size() < 2) break;
    dir.erase(dir.find_last_of("\\/", dir.size() - 2) + 1);
  }
  return std::string();
}

// A resource's bytes, of exactly the Japanese language; empty when missing.
std::vector<BYTE> ResourceBytes(HMODULE module, LPCSTR type, WORD id) {
  HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), kJapanese);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const BYTE* data = static_cast<const BYTE*>(LockResource(loaded));
  DWORD size = SizeofResource(module, found);
  if (data == nullptr) return {};
  return std::vector<BYTE>(data, data + size);
}

// A cursor over a dialog template.
class Reader {
 public:
  explicit Reader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}
  BYTE Byte() { return m_pos < m_bytes.size() ? m_bytes[m_pos++] : 0; }
  WORD Word() {
    WORD lo = Byte();
    return static_cast<WORD>(lo | (Byte() << 8));
  }
  DWORD Dword() {
    DWORD lo = Word();
    return lo | (static_cast<DWORD>(Word()) << 16);
  }
  short Short() { return static_cast<short>(Word()); }
  std::u16string Text() {
    std::u16string text;
    while (m_pos + 1 < m_bytes.size()) {
      WORD ch = Word();
      if (ch == 0) break;
      text += static_cast<char16_t>(ch);
    }
    return text;
  }
  // A name or an ordinal: "" for none, "#N" for an ordinal.
  std::u16string NameOrOrdinal() {
    WORD first = Word();
    if (first == 0x0000) return u"";
    if (first == 0xFFFF) {
      std::string number = "#" + std::to_string(Word());
      return std::u16string(number.begin(), number.end());
    }
    std::u16string rest = Text();
    return static_cast<char16_t>(first) + rest;
  }
  // A window class: the predefined atoms by their names, names in lower case.
  std::u16string WindowClass() {
    std::u16string name = NameOrOrdinal();
    if (name == u"#128") return u"button";
    if (name == u"#130") return u"static";
    for (char16_t& ch : name)
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    return name;
  }
  void AlignDword() { m_pos = (m_pos + 3) & ~static_cast<size_t>(3); }
  bool Overrun() const { return m_pos > m_bytes.size(); }

 private:
  const std::vector<BYTE>& m_bytes;
  size_t m_pos = 0;
};

struct Control {
  int id;
  std::u16string windowClass;
  DWORD style;
  short x, y, cx, cy;
  std::u16string text;
};

struct Dialog {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::u16string menu, windowClass, caption;
  WORD pointSize = 0, weight = 0;
  BYTE italic = 0, charset = 0;
  std::u16string face;
  std::vector<Control> controls;
};

// The extended form, as the update dialog is stored.
bool ParseDialogEx(const std::vector<BYTE>& bytes, Dialog* dialog) {
  Reader r(bytes);
  if (r.Word() != 1 || r.Word() != 0xFFFF) return false;
  r.Dword();  // help id
  dialog->exStyle = r.Dword();
  dialog->style = r.Dword();
  WORD count = r.Word();
  dialog->x = r.Short(); dialog->y = r.Short(); dialog->cx = r.Short(); dialog->cy = r.Short();
  dialog->menu = r.NameOrOrdinal();
  dialog->windowClass = r.NameOrOrdinal();
  dialog->caption = r.Text();
  if (dialog->style & DS_SETFONT) {
    dialog->pointSize = r.Word();
    dialog->weight = r.Word();
    dialog->italic = r.Byte();
    dialog->charset = r.Byte();
    dialog->face = r.Text();
  }
  for (WORD i = 0; i < count; ++i) {
    r.AlignDword();
    Control c;
    r.Dword();  // help id
    DWORD exStyle = r.Dword();
    c.style = r.Dword();
    c.x = r.Short(); c.y = r.Short(); c.cx = r.Short(); c.cy = r.Short();
    c.id = static_cast<int>(r.Dword());
    c.windowClass = r.WindowClass();
    c.text = r.NameOrOrdinal();
    WORD extra = r.Word();
    if (exStyle != 0 || extra != 0) return false;
    dialog->controls.push_back(c);
  }
  return !r.Overrun();
}

// The standard form, as the About box is stored.
bool ParseDialog(const std::vector<BYTE>& bytes, Dialog* dialog) {
  Reader r(bytes);
  dialog->style = r.Dword();
  dialog->exStyle = r.Dword();
  WORD count = r.Word();
  dialog->x = r.Short(); dialog->y = r.Short(); dialog->cx = r.Short(); dialog->cy = r.Short();
  dialog->menu = r.NameOrOrdinal();
  dialog->windowClass = r.NameOrOrdinal();
  dialog->caption = r.Text();
  if (dialog->style & DS_SETFONT) {
    dialog->pointSize = r.Word();
    dialog->face = r.Text();
  }
  for (WORD i = 0; i < count; ++i) {
    r.AlignDword();
    Control c;
    c.style = r.Dword();
    DWORD exStyle = r.Dword();
    c.x = r.Short(); c.y = r.Short(); c.cx = r.Short(); c.cy = r.Short();
    c.id = static_cast<short>(r.Word());
    c.windowClass = r.WindowClass();
    c.text = r.NameOrOrdinal();
    WORD extra = r.Word();
    if (exStyle != 0 || extra != 0) return false;
    dialog->controls.push_back(c);
  }
  return !r.Overrun();
}

std::string Utf8(const std::u16string& text) {
  std::wstring wide(text.begin(), text.end());
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &out[0], size, nullptr, nullptr);
  return out;
}

void ExpectControls(const std::vector<Control>& expected, const std::vector<Control>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("control " + std::to_string(i + 1) + ", id " + std::to_string(expected[i].id));
    EXPECT_EQ(expected[i].id, actual[i].id);
    EXPECT_EQ(Utf8(expected[i].windowClass), Utf8(actual[i].windowClass));
    EXPECT_EQ(expected[i].style, actual[i].style) << std::hex << actual[i].style;
    EXPECT_EQ(expected[i].x, actual[i].x);
    EXPECT_EQ(expected[i].y, actual[i].y);
    EXPECT_EQ(expected[i].cx, actual[i].cx);
    EXPECT_EQ(expected[i].cy, actual[i].cy);
    EXPECT_EQ(Utf8(expected[i].text), Utf8(actual[i].text));
  }
}

// "ＭＳ Ｐゴシック": full-width M, S, an ordinary space, full-width P.
const std::u16string kFace = u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF";
// のﾊﾞｰｼﾞｮﾝ情報, with the katakana in half-width forms.
const std::u16string kVersionInfo = u"\u306E\uFF8A\uFF9E\uFF70\uFF7C\uFF9E\uFF6E\uFF9D\u60C5\u5831";

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = ProgramPath();
    if (path.empty())
      GTEST_SKIP() << "quorvane.exe not found: set QV_PROGRAM_EXE or put it beside unit_tests.exe";
    m_module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m_module, nullptr) << path << " cannot be loaded, error " << GetLastError();
  }
  void TearDown() override {
    if (m_module != nullptr) FreeLibrary(m_module);
  }

  HMODULE m_module = nullptr;
};

TEST_F(ProgramResources, UpdateDialogTemplate) {
  std::vector<BYTE> bytes = ResourceBytes(m_module, RT_DIALOG, IDD_UPDATE);
  ASSERT_FALSE(bytes.empty()) << "no Japanese dialog template 102";
  Dialog d;
  ASSERT_TRUE(ParseDialogEx(bytes, &d)) << "not a well-formed extended template";

  EXPECT_EQ(0x90C800C0u, d.style);
  EXPECT_EQ(static_cast<DWORD>(WS_EX_APPWINDOW), d.exStyle);
  EXPECT_EQ(0, d.x);
  EXPECT_EQ(0, d.y);
  EXPECT_EQ(351, d.cx);
  EXPECT_EQ(161, d.cy);
  EXPECT_EQ(u"", d.menu);
  EXPECT_EQ(u"", d.windowClass);
  EXPECT_EQ(u"", d.caption);
  EXPECT_EQ(9, d.pointSize);
  EXPECT_EQ(0, d.weight);
  EXPECT_EQ(0, d.italic);
  EXPECT_EQ(1, d.charset);
  EXPECT_EQ(Utf8(kFace), Utf8(d.face));

  const DWORD base = WS_CHILD | WS_VISIBLE;
  const std::vector<Control> expected = {
      {IDC_START, u"button", base | BS_DEFPUSHBUTTON | WS_TABSTOP, 151, 131, 50, 17, u"\u306F\u3000\u3044"},
      {IDC_MESSAGE, u"static", base | SS_LEFT | WS_GROUP, 14, 14, 200, 8, u"message"},
      {-1, u"button", base | BS_GROUPBOX, 15, 26, 320, 38, u""},
      {IDC_NOW_LABEL, u"static", base | SS_LEFT | SS_CENTERIMAGE | WS_GROUP, 23, 40, 59, 13, u"now version"},
      {IDC_NOW_VERSION, u"static", base | SS_LEFT | SS_CENTERIMAGE | SS_SUNKEN | WS_GROUP, 83, 39, 75, 15, u"Static"},
      {IDC_NEW_LABEL, u"static", base | SS_LEFT | SS_CENTERIMAGE | WS_GROUP, 190, 40, 59, 13, u"new version"},
      {IDC_NEW_VERSION, u"static", base | SS_LEFT | SS_CENTERIMAGE | SS_SUNKEN | WS_GROUP, 249, 39, 75, 15, u"Static"},
      {-1, u"static", base | SS_CENTER | SS_CENTERIMAGE | WS_GROUP, 169, 40, 15, 14, u"->"},
      {IDC_GUIDANCE, u"static", base | SS_LEFT | SS_SUNKEN | WS_GROUP, 15, 72, 320, 54, u"Guidance"},
  };
  ExpectControls(expected, d.controls);
}

TEST_F(ProgramResources, AboutBoxTemplate) {
  std::vector<BYTE> bytes = ResourceBytes(m_module, RT_DIALOG, IDD_ABOUTBOX);
  ASSERT_FALSE(bytes.empty()) << "no Japanese dialog template 100";
  ASSERT_NE(0xFFFF, bytes[2] | (bytes[3] << 8)) << "the About box is a standard template, not an extended one";
  Dialog d;
  ASSERT_TRUE(ParseDialog(bytes, &d));

  // Not visible in the template: the box is shown when it runs modally.
  EXPECT_EQ(0x80C800C0u, d.style);
  EXPECT_EQ(0u, d.exStyle);
  EXPECT_EQ(0, d.x);
  EXPECT_EQ(0, d.y);
  EXPECT_EQ(235, d.cx);
  EXPECT_EQ(55, d.cy);
  EXPECT_EQ(u"", d.menu);
  EXPECT_EQ(u"", d.windowClass);
  EXPECT_EQ(Utf8(u"quorvane" + kVersionInfo), Utf8(d.caption));
  EXPECT_EQ(9, d.pointSize);
  EXPECT_EQ(Utf8(kFace), Utf8(d.face));

  const DWORD base = WS_CHILD | WS_VISIBLE;
  const std::vector<Control> expected = {
      {-1, u"static", base | SS_ICON, 11, 17, 20, 20, u"#128"},
      {-1, u"static", base | SS_LEFT | SS_NOPREFIX | WS_GROUP, 40, 10, 119, 8, u"quorvane Version 1.0"},
      {IDOK, u"button", base | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 178, 7, 50, 14, u"OK"},
  };
  ExpectControls(expected, d.controls);
}

TEST_F(ProgramResources, AboutItemText) {
  // Strings live in blocks of sixteen; string 101 is in block 7.
  ASSERT_FALSE(ResourceBytes(m_module, RT_STRING, IDS_ABOUTBOX / 16 + 1).empty())
      << "string 101 is not among the Japanese resources";
  const wchar_t* text = nullptr;
  int length = LoadStringW(m_module, IDS_ABOUTBOX, reinterpret_cast<LPWSTR>(&text), 0);
  ASSERT_GT(length, 0);
  std::u16string actual(text, text + length);
  EXPECT_EQ(Utf8(u"quorvane " + kVersionInfo + u"(&A)..."), Utf8(actual));
}

TEST_F(ProgramResources, IconIsOne32x32ImageOf16Colours) {
  std::vector<BYTE> group = ResourceBytes(m_module, RT_GROUP_ICON, IDR_MAINFRAME);
  ASSERT_GE(group.size(), 6u + 14u) << "no Japanese icon group 128";
  Reader r(group);
  EXPECT_EQ(0, r.Word());
  EXPECT_EQ(1, r.Word());  // an icon, not a cursor
  ASSERT_EQ(1, r.Word()) << "exactly one image";
  EXPECT_EQ(32, r.Byte());
  EXPECT_EQ(32, r.Byte());
  EXPECT_EQ(16, r.Byte());
  r.Byte();
  r.Word();  // planes
  EXPECT_EQ(4, r.Word());
  r.Dword();  // size
  WORD imageId = r.Word();

  std::vector<BYTE> image = ResourceBytes(m_module, RT_ICON, imageId);
  ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header;
  memcpy(&header, image.data(), sizeof header);
  EXPECT_EQ(32, header.biWidth);
  EXPECT_EQ(64, header.biHeight);  // colour bits and mask
  EXPECT_EQ(4, header.biBitCount);
  EXPECT_EQ(static_cast<DWORD>(BI_RGB), header.biCompression);
  // Header, 16 palette entries, 4-bit colour rows and a 1-bit mask.
  EXPECT_EQ(40u + 16 * 4 + 32 * 16 + 32 * 4, image.size());

  EXPECT_NE(nullptr, LoadImageA(m_module, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON, 32, 32, 0));
}

TEST_F(ProgramResources, VersionBlock) {
  std::vector<BYTE> bytes = ResourceBytes(m_module, RT_VERSION, VS_VERSION_INFO);
  ASSERT_FALSE(bytes.empty()) << "no Japanese version block";
  // The root block: three words, the key "VS_VERSION_INFO" and its zero
  // (32 bytes), padding to 40, then the fixed part.
  ASSERT_GE(bytes.size(), 40u + sizeof(VS_FIXEDFILEINFO));
  std::u16string key(reinterpret_cast<const char16_t*>(&bytes[6]), 15);
  ASSERT_EQ("VS_VERSION_INFO", Utf8(key));
  VS_FIXEDFILEINFO fixed;
  memcpy(&fixed, &bytes[40], sizeof fixed);
  EXPECT_EQ(0xFEEF04BDu, fixed.dwSignature);

  const WORD numbers[] = {QV_VERSION_NUMBERS};
  const DWORD ms = (static_cast<DWORD>(numbers[0]) << 16) | numbers[1];
  const DWORD ls = (static_cast<DWORD>(numbers[2]) << 16) | numbers[3];
  EXPECT_EQ(0x00010000u, ms);
  EXPECT_EQ(0u, ls);
  EXPECT_EQ(ms, fixed.dwFileVersionMS);
  EXPECT_EQ(ls, fixed.dwFileVersionLS);
  EXPECT_EQ(ms, fixed.dwProductVersionMS);
  EXPECT_EQ(ls, fixed.dwProductVersionLS);

  // The translation table names Japanese.
  const std::u16string translation = u"Translation";
  const char16_t* words = reinterpret_cast<const char16_t*>(bytes.data());
  std::u16string all(words, words + bytes.size() / 2);
  size_t at = all.find(translation);
  ASSERT_NE(std::u16string::npos, at);
  size_t value = (at * 2 + (translation.size() + 1) * 2 + 3) & ~static_cast<size_t>(3);
  ASSERT_LE(value + 4, bytes.size());
  EXPECT_EQ(0x0411, bytes[value] | (bytes[value + 1] << 8));

  // The version's text is made from the same numbers. Each value follows its
  // key's terminating zero and the padding to a 32-bit boundary.
  EXPECT_STREQ("1.0.0.0", QV_VERSION_TEXT);
  for (const std::u16string name : {u"FileVersion", u"ProductVersion"}) {
    size_t key = all.find(name);
    ASSERT_NE(std::u16string::npos, key) << Utf8(name);
    size_t text = all.find_first_not_of(u'\0', key + name.size());
    EXPECT_EQ("1.0.0.0", Utf8(all.substr(text, 7))) << Utf8(name);
  }
}

TEST_F(ProgramResources, ManifestRunsAsInvokerOnEveryWindowsItKnows) {
  std::vector<BYTE> bytes = ResourceBytes(m_module, RT_MANIFEST, 1);
  ASSERT_FALSE(bytes.empty()) << "no manifest";
  std::string manifest(bytes.begin(), bytes.end());
  // Without a requested level Windows treats the program as a legacy one and
  // virtualises writes into a protected folder: a refused copy would look done.
  EXPECT_NE(std::string::npos, manifest.find("level=\"asInvoker\""));
  const char* systems[] = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  for (const char* id : systems) EXPECT_NE(std::string::npos, manifest.find(id)) << id;
}

}  // namespace
