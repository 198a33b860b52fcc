// Conformance of attributes, deleting, copying, sharing and path forms.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

std::string Contents(const char* path) {
  std::string bytes;
  return ReadWholeFile(path, &bytes) ? bytes : "<unreadable>";
}

TEST(FileAttributes, ReportAndHonourReadOnly) {
  CString dir = SandboxDir();
  CString file = dir + "a.txt";
  ASSERT_TRUE(WriteWholeFile(file, "a"));

  DWORD attributes = GetFileAttributesA(file);
  EXPECT_EQ((DWORD)FILE_ATTRIBUTE_ARCHIVE, attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY |
                                                  FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(GetFileAttributesA(dir) & FILE_ATTRIBUTE_DIRECTORY);

  ASSERT_TRUE(SetReadOnly(file, TRUE));
  EXPECT_TRUE(GetFileAttributesA(file) & FILE_ATTRIBUTE_READONLY);
  SetLastError(0);
  EXPECT_FALSE(DeleteFileA(file));
  EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ("a", Contents(file));
  HANDLE writer = CreateFileA(file, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
  EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());

  // Setting the archive bit alone clears read-only.
  ASSERT_TRUE(SetFileAttributesA(file, FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_FALSE(GetFileAttributesA(file) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(DeleteFileA(file));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(file));
}

TEST(FileAttributes, MissingPathsNameTheirError) {
  CString dir = SandboxDir();
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir + "none.txt"));
  EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir + "none\\none.txt"));
  EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_FALSE(DeleteFileA(dir + "none.txt"));
  EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST(FileAttributes, HiddenAndSystemAreKept) {
  CString file = SandboxDir() + "h.txt";
  ASSERT_TRUE(WriteWholeFile(file, "h"));
  ASSERT_TRUE(SetFileAttributesA(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  DWORD attributes = GetFileAttributesA(file);
  if (!(attributes & FILE_ATTRIBUTE_HIDDEN))
    GTEST_SKIP() << "this file system keeps no extended attributes";
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(SetFileAttributesA(file, FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_FALSE(GetFileAttributesA(file) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

TEST(Copying, CarriesContentsAndAttributes) {
  CString dir = SandboxDir();
  CString source = dir + "src.bin";
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 7);
  ASSERT_TRUE(WriteWholeFile(source, bytes));
  ASSERT_TRUE(SetFileAttributesA(source, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  bool keepsHidden = GetFileAttributesA(source) & FILE_ATTRIBUTE_HIDDEN;

  CString existing = dir + "old.bin";
  ASSERT_TRUE(WriteWholeFile(existing, "old contents"));
  for (const CString& target : {dir + "new.bin", existing}) {
    ASSERT_TRUE(CopyFileA(source, target, FALSE)) << target.GetString();
    EXPECT_EQ(bytes, Contents(target));
    DWORD attributes = GetFileAttributesA(target);
    if (target == existing && RunningUnderWine()) {
      // Wine 8 keeps a replaced file's own attributes; Windows gives it the
      // source's, read-only included.
      continue;
    }
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << "a copy from a read-only medium is read-only";
    if (keepsHidden) {
      EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    }
  }
}

// Each case makes one obstacle and expects CopyFileA to refuse with its error,
// leaving an existing target as it was.
// A refused copy or rename: the call fails with Windows' error and leaves
// the target's contents as they were. Each case runs in a folder of its own
// holding src.txt ("new") and dst.txt ("old"); `setUp` may hold a file open
// without sharing through `hold`, released after the case.
struct Refusal {
  const char* name;
  std::function<void(const CString& dir, const std::function<void(const CString&)>& hold)> setUp;
  const char* source;
  const char* target;
  DWORD error;
};

void ExpectRefusals(const std::vector<Refusal>& cases,
                    const std::function<BOOL(const CString& source, const CString& target)>& call) {
  HANDLE held = INVALID_HANDLE_VALUE;
  auto hold = [&held](const CString& path) {
    held = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
  };
  // Numbered on across calls: a test may run several tables in its folder.
  static int s_cases = 0;
  for (const Refusal& c : cases) {
    CString dir = SandboxDir() + "case" + std::to_string(s_cases++).c_str() + "\\";
    ASSERT_TRUE(CreateDirectoryA(dir, nullptr));
    ASSERT_TRUE(WriteWholeFile(dir + "src.txt", "new"));
    ASSERT_TRUE(WriteWholeFile(dir + "dst.txt", "old"));
    if (c.setUp) c.setUp(dir, hold);
    SetLastError(0);
    EXPECT_FALSE(call(dir + c.source, dir + c.target)) << c.name;
    EXPECT_EQ(c.error, GetLastError()) << c.name;
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    EXPECT_EQ("old", Contents(dir + "dst.txt")) << c.name;
  }
}

void MakeTargetReadOnly(const CString& d, const std::function<void(const CString&)>&) {
  SetReadOnly(d + "dst.txt", TRUE);
}
void MakeFolderSub(const CString& d, const std::function<void(const CString&)>&) {
  CreateDirectoryA(d + "sub", nullptr);
}
void HoldTarget(const CString& d, const std::function<void(const CString&)>& hold) { hold(d + "dst.txt"); }
void HoldSource(const CString& d, const std::function<void(const CString&)>& hold) { hold(d + "src.txt"); }

TEST(Copying, RefusesAsWindowsDoes) {
  ExpectRefusals({{"target read-only", MakeTargetReadOnly, "src.txt", "dst.txt", ERROR_ACCESS_DENIED},
                  {"target folder missing", nullptr, "src.txt", "none\\dst.txt", ERROR_PATH_NOT_FOUND},
                  {"source missing", nullptr, "none.txt", "dst.txt", ERROR_FILE_NOT_FOUND},
                  {"target is a folder", MakeFolderSub, "src.txt", "sub", ERROR_ACCESS_DENIED},
                  {"target held with no sharing", HoldTarget, "src.txt", "dst.txt", ERROR_SHARING_VIOLATION},
                  {"source held with no sharing", HoldSource, "src.txt", "dst.txt", ERROR_SHARING_VIOLATION}},
                 [](const CString& source, const CString& target) { return CopyFileA(source, target, FALSE); });
  ExpectRefusals({{"target exists and must not", nullptr, "src.txt", "dst.txt", ERROR_FILE_EXISTS}},
                 [](const CString& source, const CString& target) { return CopyFileA(source, target, TRUE); });
}

// The release line is replaced by a rename, so that a failure can never
// leave it torn: the new file takes the old one's place whole, read-only
// bit and all, and a refused rename leaves both as they were.
TEST(Renaming, ReplacesWholeOrNotAtAll) {
  CString dir = SandboxDir();
  ASSERT_TRUE(WriteWholeFile(dir + "new.txt", "new"));
  ASSERT_TRUE(WriteWholeFile(dir + "old.txt", "old"));
  ASSERT_TRUE(SetReadOnly(dir + "new.txt", TRUE));
  EXPECT_TRUE(MoveFileExA(dir + "new.txt", dir + "OLD.TXT", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ("new", Contents(dir + "old.txt"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir + "new.txt"));
  EXPECT_NE(0u, GetFileAttributesA(dir + "old.txt") & FILE_ATTRIBUTE_READONLY);
}

TEST(Renaming, RefusesAsWindowsDoes) {
  auto replace = [](const CString& source, const CString& target) {
    return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING);
  };
  std::vector<Refusal> cases = {
      {"source missing", nullptr, "none.txt", "dst.txt", ERROR_FILE_NOT_FOUND},
      {"target is a folder", MakeFolderSub, "src.txt", "sub", ERROR_ACCESS_DENIED},
      // An open file cannot be superseded; its name is not what is shared.
      {"target held with no sharing", HoldTarget, "src.txt", "dst.txt", ERROR_ACCESS_DENIED},
      {"source held with no sharing", HoldSource, "src.txt", "dst.txt", ERROR_SHARING_VIOLATION}};
  // Wine 8 replaces a read-only file by a rename; Windows refuses to.
  if (!RunningUnderWine())
    cases.push_back({"target read-only", MakeTargetReadOnly, "src.txt", "dst.txt", ERROR_ACCESS_DENIED});
  ExpectRefusals(cases, replace);
  ExpectRefusals({{"target exists without the flag", nullptr, "src.txt", "dst.txt", ERROR_ALREADY_EXISTS}},
                 [](const CString& source, const CString& target) { return MoveFileExA(source, target, 0); });
}

// The update lists and copies on a thread of its own while the dialog's
// thread makes and closes handles too: a handle table that two threads
// changed at once lost the update's find handle in the middle of a folder,
// and with it the rest of the folder's files.
struct ListingLoop {
  CString pattern;
  int rounds;
  int complete = 0;
};

DWORD WINAPI ListRepeatedly(LPVOID parameter) {
  ListingLoop* loop = static_cast<ListingLoop*>(parameter);
  for (int round = 0; round < loop->rounds; ++round) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(loop->pattern, &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    int entries = 1;
    while (FindNextFileA(find, &data)) ++entries;
    if (FindClose(find) && entries == 2 + 8) ++loop->complete;
  }
  return 0;
}

TEST(Handles, TwoThreadsOpenAndCloseAtOnce) {
  CString dir = SandboxDir();
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(WriteWholeFile(dir + "f" + std::to_string(i).c_str() + ".txt", "x"));
  ListingLoop loop{dir + "*.*", 2000};
  HANDLE thread = CreateThread(nullptr, 0, ListRepeatedly, &loop, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  int closed = 0;
  for (int round = 0; round < 2000; ++round) {
    HANDLE file = CreateFileA(dir + "f0.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE && CloseHandle(file)) ++closed;
  }
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(2000, closed);
  EXPECT_EQ(2000, loop.complete) << "listings that lost their handle or entries";
}

TEST(Sharing, NoSharingRefusesEveryOtherOpenWhileOpen) {
  CString file = SandboxDir() + "locked.txt";
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  HANDLE first = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, first);
  const DWORD shares[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE};
  for (DWORD share : shares) {
    HANDLE second = CreateFileA(file, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, second) << share;
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError()) << share;
  }
  // Truncating is refused too, and leaves the contents alone.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  EXPECT_FALSE(DeleteFileA(file));
  EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
  ASSERT_TRUE(CloseHandle(first));
  EXPECT_EQ("x", Contents(file));
  HANDLE again = CreateFileA(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, again);
  CloseHandle(again);
}

TEST(Sharing, SharedOpensCoexist) {
  CString file = SandboxDir() + "shared.txt";
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  HANDLE first = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE second = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, first);
  EXPECT_NE(INVALID_HANDLE_VALUE, second);
  // But no open with no sharing while they are open.
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  CloseHandle(first);
  CloseHandle(second);
}

TEST(PathForms, DoubledSeparatorsSlashesAndCaseNameTheSameFile) {
  CString dir = SandboxDir();
  ASSERT_TRUE(CreateDirectoryA(dir + "Sub", nullptr));
  ASSERT_TRUE(WriteWholeFile(dir + "Sub\\File.Txt", "same"));
  const char* forms[] = {"Sub\\\\File.Txt", "Sub/File.Txt", "SUB\\file.txt", "sub\\\\FILE.TXT",
                         "Sub\\.\\File.Txt", "Sub\\..\\Sub\\File.Txt"};
  for (const char* form : forms) {
    CString path = dir + form;
    EXPECT_EQ("same", Contents(path)) << form;
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path)) << form;
  }
  // A copy through another spelling replaces the file, it does not add one.
  ASSERT_TRUE(WriteWholeFile(dir + "other.txt", "other"));
  ASSERT_TRUE(CopyFileA(dir + "OTHER.TXT", dir + "SUB\\\\file.TXT", FALSE));
  EXPECT_EQ("other", Contents(dir + "Sub\\File.Txt"));
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(dir + "Sub\\*.*", &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  int files = 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  EXPECT_EQ(1, files);
}

// A path whose spelling differs from the folders' somewhere in the middle
// still names the existing folders, at any depth, for files that exist and
// for files still to be made.
TEST(PathForms, CaseDifferencesInsideThePathFindTheExistingFolders) {
  CString dir = SandboxDir();
  ASSERT_TRUE(MakeSureDirectoryPathExists(dir + "Top\\Mid\\Low\\"));
  ASSERT_TRUE(WriteWholeFile(dir + "Top\\Mid\\Low\\Old.Dat", "old"));
  const char* existing[] = {"TOP\\Mid\\Low\\Old.Dat", "Top\\mid\\Low\\Old.Dat",
                            "Top\\Mid\\LOW\\old.dat", "top\\MID\\low\\OLD.DAT"};
  for (const char* form : existing) EXPECT_EQ("old", Contents(dir + form)) << form;

  // New files and folders go into the existing folders, never beside them.
  ASSERT_TRUE(WriteWholeFile(dir + "Top\\MID\\Low\\new.dat", "new"));
  ASSERT_TRUE(CopyFileA(dir + "top\\mid\\low\\old.dat", dir + "TOP\\Mid\\low\\copy.dat", TRUE));
  ASSERT_TRUE(MakeSureDirectoryPathExists(dir + "TOP\\mid\\LOW\\Deeper\\"));
  ASSERT_TRUE(MakeSureDirectoryPathExists(dir + "top\\Mid\\low\\deeper\\file.dat"));
  EXPECT_EQ("new", Contents(dir + "Top\\Mid\\Low\\new.dat"));
  EXPECT_EQ("old", Contents(dir + "Top\\Mid\\Low\\copy.dat"));
  const char* listed[] = {"*.*", "Top\\*.*", "Top\\Mid\\*.*", "Top\\Mid\\Low\\*.*"};
  const int expected[] = {1, 1, 1, 4};  // entries besides "." and ".."
  for (int i = 0; i < 4; ++i) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(dir + listed[i], &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find) << listed[i];
    int entries = 0;
    do {
      if (strcmp(data.cFileName, ".") != 0 && strcmp(data.cFileName, "..") != 0) ++entries;
    } while (FindNextFileA(find, &data));
    FindClose(find);
    EXPECT_EQ(expected[i], entries) << listed[i];
  }

  // Below a file nothing is found and nothing can be made.
  SetLastError(0);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir + "TOP\\mid\\low\\OLD.DAT\\x"));
  EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_FALSE(MakeSureDirectoryPathExists(dir + "Top\\Mid\\Low\\old.dat\\sub\\"));
}

// Wildcards, reserved characters and control characters make no valid
// name, wherever they stand and whether or not the folders before them
// exist. A name listed with "?" for a character the code page cannot spell
// is such a name: the twin once found the file behind it and copied it.
TEST(PathForms, ReservedCharactersMakeNoValidName) {
  CString dir = SandboxDir();
  ASSERT_TRUE(WriteWholeFile(dir + "real.dat", "real"));
  const char* names[] = {"a?b", "a*b", "a<b", "a>b", "a|b", "a\"b", "a\x01" "b", "a\x1f" "b",
                         "?", "missing\\a?b", "a?b\\x", "?eal.dat"};
  for (const char* name : names) {
    CString path = dir + name;
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path)) << name;
    EXPECT_EQ((DWORD)ERROR_INVALID_NAME, GetLastError()) << name;
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)) << name;
    EXPECT_EQ((DWORD)ERROR_INVALID_NAME, GetLastError()) << name;
    EXPECT_FALSE(CreateDirectoryA(path, nullptr)) << name;
    EXPECT_EQ((DWORD)ERROR_INVALID_NAME, GetLastError()) << name;
    EXPECT_FALSE(CopyFileA(path, dir + "copy.dat", FALSE)) << name;
    EXPECT_EQ((DWORD)ERROR_INVALID_NAME, GetLastError()) << name;
  }
  // Blanks and dots inside a name are ordinary characters.
  ASSERT_TRUE(WriteWholeFile(dir + "a b.x.dat", "blank"));
  EXPECT_EQ("blank", Contents(dir + "a b.x.dat"));
}

// A name Windows cannot hold as a file: a last name loses its trailing dots
// and blanks, so that it names another file, and a device name opens the
// device, never a file of that name. The twin used to create them as
// written.
TEST(PathForms, TrailingDotsAndBlanksAndDeviceNamesNameNoFileOfTheirOwn) {
  CString dir = SandboxDir();
  ASSERT_TRUE(WriteWholeFile(dir + "source.dat", "source"));
  for (const char* name : {"DOT.DAT.", "BLANK.DAT ", "BOTH.DAT. ."}) {
    CString trimmed = CString(name).Left(CString(name).Find(".DAT") + 4);
    EXPECT_TRUE(CopyFileA(dir + "source.dat", dir + name, FALSE)) << name;
    EXPECT_EQ("source", Contents(dir + trimmed)) << name;
    EXPECT_TRUE(DeleteFileA(dir + trimmed)) << name;
  }
  // NUL is left out: Windows opens it and writes nowhere, the twin refuses it.
  for (const char* name : {"AUX.DAT", "con.txt", "COM1.DAT", "lpt2", "COM1 .txt"}) {
    EXPECT_FALSE(CopyFileA(dir + "source.dat", dir + name, FALSE)) << name;
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(dir + name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr))
        << name;
  }
  // Only what comes before the first dot names a device.
  EXPECT_TRUE(CopyFileA(dir + "source.dat", dir + "AUXILIARY.DAT", FALSE));
  EXPECT_TRUE(CopyFileA(dir + "source.dat", dir + "my.aux", FALSE));
  EXPECT_TRUE(CopyFileA(dir + "source.dat", dir + "COM10.DAT", FALSE));
}

// What the update relies on to make its copies survive a power cut: a flush
// needs a handle opened for writing, and a rename written through replaces
// as a rename does.
TEST(Flushing, NeedsWriteAccessAndRenamesWriteThrough) {
  CString dir = SandboxDir();
  ASSERT_TRUE(WriteWholeFile(dir + "a.dat", "a"));
  HANDLE reading = CreateFileA(dir + "a.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reading);
  SetLastError(0);
  EXPECT_FALSE(FlushFileBuffers(reading));
  EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
  CloseHandle(reading);
  HANDLE writing = CreateFileA(dir + "a.dat", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writing);
  EXPECT_TRUE(FlushFileBuffers(writing));
  CloseHandle(writing);
  // A read-only file cannot be opened for writing, so it cannot be flushed.
  ASSERT_TRUE(SetReadOnly(dir + "a.dat", TRUE));
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(dir + "a.dat", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(SetReadOnly(dir + "a.dat", FALSE));

  ASSERT_TRUE(WriteWholeFile(dir + "b.dat", "b"));
  EXPECT_TRUE(MoveFileExA(dir + "b.dat", dir + "a.dat", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ("b", Contents(dir + "a.dat"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir + "b.dat"));
}

// The ANSI functions take at most MAX_PATH - 1 bytes; longer paths fail
// before reaching the file system.
TEST(PathForms, LongPathsFailAsTheAnsiFunctionsDo) {
  CString dir = SandboxDir();
  auto pathOfLength = [&dir](int length) {
    return dir + CString('f', length - dir.GetLength());
  };
  CString longest = pathOfLength(MAX_PATH - 1);
  ASSERT_TRUE(WriteWholeFile(longest, "fits"));
  EXPECT_EQ("fits", Contents(longest));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(longest));

  CString tooLong = pathOfLength(300);
  SetLastError(0);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(tooLong));
  EXPECT_EQ((DWORD)ERROR_FILENAME_EXCED_RANGE, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA(tooLong, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  EXPECT_EQ((DWORD)ERROR_FILENAME_EXCED_RANGE, GetLastError());
  // CopyFileA converts its names without the limit; the long name then fails
  // further down, with an error that differs between systems.
  EXPECT_FALSE(CopyFileA(longest, tooLong, FALSE));
  EXPECT_FALSE(DeleteFileA(tooLong));
  EXPECT_EQ((DWORD)ERROR_FILENAME_EXCED_RANGE, GetLastError());
  EXPECT_TRUE(DeleteFileA(longest));
}

}  // namespace

namespace {

// 2001-02-03 04:05:06.7, as Windows counts file times.
const FILETIME kSomeTime = {0x8F4A8F60u, 0x01C08DAFu};

// A copy written through a handle (the update writes its copies so) takes
// the last write it is given, which a look at its name or its handle reads
// back; a handle opened only to read cannot set it.
TEST(FileTimes, AWritingHandleSetsTheLastWriteAndAnyHandleReadsIt) {
  CString file = SandboxDir() + "t.dat";
  HANDLE writer = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "twelve bytes", 12, &written, nullptr));
  ASSERT_TRUE(SetFileTime(writer, nullptr, nullptr, &kSomeTime));
  ASSERT_TRUE(CloseHandle(writer));

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(file, GetFileExInfoStandard, &data));
  EXPECT_EQ(kSomeTime.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);
  EXPECT_EQ(kSomeTime.dwHighDateTime, data.ftLastWriteTime.dwHighDateTime);

  HANDLE reader = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  FILETIME lastAccess = {0, 0}, lastWrite = {0, 0};
  ASSERT_TRUE(GetFileTime(reader, nullptr, &lastAccess, &lastWrite));
  EXPECT_EQ(kSomeTime.dwLowDateTime, lastWrite.dwLowDateTime);
  EXPECT_EQ(kSomeTime.dwHighDateTime, lastWrite.dwHighDateTime);
  EXPECT_EQ(data.ftLastAccessTime.dwLowDateTime, lastAccess.dwLowDateTime);
  EXPECT_EQ(data.ftLastAccessTime.dwHighDateTime, lastAccess.dwHighDateTime);
  EXPECT_EQ((DWORD)FILE_TYPE_DISK, GetFileType(reader));
  // Windows asks the right to write attributes, which reading does not
  // give; Wine does not check it.
  FILETIME later = {kSomeTime.dwLowDateTime, kSomeTime.dwHighDateTime + 1};
  if (!RunningUnderWine()) {
    EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &later));
    EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
  }
  CloseHandle(reader);
}

// A file created with the hidden bit keeps it; created anew over a hidden
// file, it must keep the bit, or Windows refuses and leaves the file as it
// was. Wine lets the file be created anew without the bit.
TEST(FileAttributes, CreatingAnewOverAHiddenFileKeepsItsBitOrIsRefused) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine creates a hidden file anew without its bit";
  CString file = SandboxDir() + "h.dat";
  HANDLE hidden = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, hidden);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(hidden, "h", 1, &written, nullptr));
  CloseHandle(hidden);
  if (!(GetFileAttributesA(file) & FILE_ATTRIBUTE_HIDDEN))
    GTEST_SKIP() << "this file system keeps no extended attributes";

  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr));
  EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ("h", Contents(file));

  HANDLE again = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, again);
  CloseHandle(again);
  EXPECT_TRUE(GetFileAttributesA(file) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ("", Contents(file));
}

}  // namespace
