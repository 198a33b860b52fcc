// CStdioFile text mode over real files, and CFile::GetStatus: the same
// byte fixtures against the POSIX twin and against Windows.
#include "File.h"
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads to the end and checks the end state on the way. Lines are copied with their explicit
// length, so a NUL left inside one would show up in the comparison. Open is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<std::string> ReadAllLines(const CString& path) {
  std::vector<std::string> lines;
  CStdioFile file;
  EXPECT_TRUE(file.Open(path, CFile::modeRead));
  // Filled beforehand so that the check after the loop means something for an empty file too,
  // where the very first read fails and must still clear the string.
  CString line("stale");
  while (file.ReadString(line)) lines.push_back(std::string(line.GetString(), line.GetLength()));
  EXPECT_TRUE(line.IsEmpty()) << "the final read leaves the string empty";
  EXPECT_FALSE(file.ReadString(line)) << "reading past the end stays at the end";
  EXPECT_TRUE(file.Close());
  return lines;
}

// The bytes are a std::string, not a C string, because some cases contain NULs; those literals
// pass their length explicitly, as in 17 for "V2.0", NUL, "junk", CR LF, "next", CR LF.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(CStdioFile, ReadsTextLines) {
  const std::string longLine(100000, 'x');
  // The CR of this CR LF is the last byte of a 4096-byte read.
  const std::string straddling(4095, 'y');
  // Literals are split after \x1A because a following a, b or c would be read as another hex digit
  // of the escape. A 0x1A ends the text: what stands before it on its line is still returned, but
  // at a line start it adds no empty line.
  const ReadCase cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"lone CR", "a\rb\n", {"a\rb"}},
      {"CR CR LF keeps one CR", "a\r\r\nb", {"a\r", "b"}},
      {"CR at the end", "a\r", {"a\r"}},
      {"no final line end", "first\r\nlast", {"first", "last"}},
      {"empty lines", "\n\r\n\nz", {"", "", "", "z"}},
      {"empty file", "", {}},
      {"0x1A in a line", "a\nb\x1A" "c\nd\n", {"a", "b"}},
      {"0x1A at a line start", "a\r\n\x1A" "b\r\n", {"a"}},
      {"0x1A first", "\x1A" "a\n", {}},
      {"leading and trailing blanks", " v 1.0 \r\n", {" v 1.0 "}},
      {"very long line", longLine + "\r\nshort", {longLine, "short"}},
      {"CR LF across reads", straddling + "\r\nz", {straddling, "z"}},
      // A NUL ends a line's text, as it ends a C string; the rest of that
      // line is dropped, so no NUL reaches a log line that WriteString would
      // cut off before its line end.
      {"NUL in a line", std::string("V2.0\0junk\r\nnext\r\n", 17), {"V2.0", "next"}},
      {"NUL first", std::string("\0V2.0\r\nnext", 11), {"", "next"}},
      {"NUL before a 0x1A", std::string("a\0b\x1A" "c\n", 6), {"a"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one path, so ReadAllLines must have closed the file before the next case
    // rewrites it.
    CString path = SandboxDir() + "read.txt";
    ASSERT_TRUE(WriteWholeFile(path, c.bytes));
    EXPECT_EQ(c.lines, ReadAllLines(path));
  }
}

// Each element of writes is one WriteString call; bytes is what the file must hold after Close.
struct WriteCase {
  const char* name;
  std::vector<std::string> writes;
  std::string bytes;
};

TEST(CStdioFile, WritesLfAsCrLf) {
  std::string many, manyOnDisk;
  // 16 bytes a line become 17 on disk, so 16000 bytes go in and 17000 must come out.
  for (int i = 0; i < 1000; ++i) {
    many += "line of the log\n";
    manyOnDisk += "line of the log\r\n";
  }
  // Every LF gains a CR, even one that already follows a CR: "x\r\n" is stored as x, CR, CR, LF.
  // Text meant for WriteString should therefore end its lines with a bare LF.
  const WriteCase cases[] = {
      {"one line", {"a\n"}, "a\r\n"},
      {"no line end added", {"a", "b"}, "ab"},
      {"CR LF gains a CR", {"x\r\n"}, "x\r\r\n"},
      {"lone CR unchanged", {"a\rb"}, "a\rb"},
      {"empty lines", {"\n\n"}, "\r\n\r\n"},
      {"more than a buffer", {many}, manyOnDisk},
      {"stops at a NUL", {std::string("a\0b\n", 4), "c\n"}, "ac\r\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    CString path = SandboxDir() + "write.txt";
    CStdioFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
    // Passing c_str() gives no length, so the NUL case writes just "a" from its first string;
    // "c\n" then follows directly, giving "ac\r\n".
    for (const std::string& text : c.writes) EXPECT_TRUE(file.WriteString(text.c_str()));
    // Must come before the read back: small writes may still be gathered in memory, and the open
    // file is shared with nobody.
    EXPECT_TRUE(file.Close());
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, &bytes));
    EXPECT_EQ(c.bytes, bytes);
  }
}

TEST(CStdioFile, OpenFlags) {
  CString path = SandboxDir() + "VERSION.INI";
  CStdioFile file;
  // Reading and plain writing need an existing file.
  EXPECT_FALSE(file.Open(path, CFile::modeRead));
  EXPECT_FALSE(file.Open(path, CFile::modeWrite));
  // Neither failed open may leave an empty file behind.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path));

  // modeCreate | modeWrite creates the file ...
  ASSERT_TRUE(file.Open(path, 0x1001));
  EXPECT_TRUE(file.WriteString("hello world\n"));
  EXPECT_TRUE(file.Close());

  // ... modeWrite overwrites from the start without shortening it ...
  ASSERT_TRUE(file.Open(path, 1));
  // Replaces 5 of the 13 bytes on disk; " world\r\n" stays behind them.
  EXPECT_TRUE(file.WriteString("HELLO"));
  EXPECT_TRUE(file.Close());
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  EXPECT_EQ("HELLO world\r\n", bytes);

  // ... and modeCreate | modeWrite on an existing file empties it.
  ASSERT_TRUE(file.Open(path, 0x1001));
  // Nothing is written in between, so the emptying is the work of Open alone.
  EXPECT_TRUE(file.Close());
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  EXPECT_EQ("", bytes);

  // A directory is no text file.
  EXPECT_FALSE(file.Open(SandboxDir(), CFile::modeRead));
  EXPECT_FALSE(file.Close()) << "nothing is open";
}

TEST(CStdioFile, SeekToEndAppends) {
  CString path = SandboxDir() + "Lintrosk.log";
  ASSERT_TRUE(WriteWholeFile(path, "first\r\n"));
  for (const char* line : {"second\n", "third\n"}) {
    CStdioFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeWrite));
    // modeWrite starts at offset 0, so without this seek each line would overwrite "first". Seek
    // returns the new position: 7 in the first round, 15 in the second.
    EXPECT_GT(file.Seek(0, CFile::end), 0);
    EXPECT_TRUE(file.WriteString(line));
    EXPECT_TRUE(file.Close());
  }
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  EXPECT_EQ("first\r\nsecond\r\nthird\r\n", bytes);

  CStdioFile file;
  ASSERT_TRUE(file.Open(path, CFile::modeRead));
  // 7 + 8 + 7 bytes, each CR counted: positions are offsets in the file, not in the translated
  // text. Offset 7 is therefore the start of "second".
  EXPECT_EQ(22, file.Seek(0, CFile::end));
  EXPECT_EQ(7, file.Seek(7, CFile::begin));
  CString line;
  EXPECT_TRUE(file.ReadString(line));
  EXPECT_STREQ("second", line);
}

// Tries every pairing of read (0), write (1) and create-and-write (0x1001), as first and as second
// opener.
TEST(CStdioFile, EveryOpenSharesNothing) {
  CString path = SandboxDir() + "QRBENV.INI";
  ASSERT_TRUE(WriteWholeFile(path, "x\r\n"));
  for (UINT first : {0u, 1u, 0x1001u}) {
    SCOPED_TRACE(first);
    CStdioFile holder;
    ASSERT_TRUE(holder.Open(path, first));
    for (UINT second : {0u, 1u, 0x1001u}) {
      CStdioFile other;
      EXPECT_FALSE(other.Open(path, second)) << "second open with flags " << second;
    }
    // Not even a reader that shares everything gets in.
    HANDLE reader = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, reader);
    // Reached with a valid handle only if the expectation failed; closing it keeps that one
    // failure from blocking the opens that follow.
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    EXPECT_TRUE(holder.Close());
    CStdioFile after;
    // The destructor closes this one at the end of the round; otherwise the next holder could not
    // open the file.
    EXPECT_TRUE(after.Open(path, 0)) << "the file is free again once closed";
  }
}

TEST(CStdioFile, FailedWriteIsReportedNotThrown) {
  CString path = SandboxDir() + "readonly-handle.txt";
  ASSERT_TRUE(WriteWholeFile(path, "keep\r\n"));
  CStdioFile file;
  ASSERT_TRUE(file.Open(path, CFile::modeRead));
  // Small writes are gathered; the failure shows when they reach the file.
  file.WriteString("lost\n");
  // Close has to write out what was gathered, and the handle allows reading only, so this is where
  // the caller learns of the loss. Code that ignores the result of Close can miss a failed write.
  EXPECT_FALSE(file.Close());
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  EXPECT_EQ("keep\r\n", bytes);
}

// Close is deliberately not called: leaving the inner scope must write the gathered text, CR
// included, and release the handle.
TEST(CStdioFile, DestructorFlushesAndCloses) {
  CString path = SandboxDir() + "scoped.txt";
  {
    CStdioFile file;
    ASSERT_TRUE(file.Open(path, 0x1001));
    file.WriteString("written\n");
  }
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  EXPECT_EQ("written\r\n", bytes);
  CStdioFile again;
  EXPECT_TRUE(again.Open(path, 0)) << "the handle was released";
}

TEST(CFile, GetStatusTellsWhetherSomethingExists) {
  CString dir = SandboxDir();
  ASSERT_TRUE(WriteWholeFile(dir + "five.txt", "12345"));
  CFileStatus status;
  ASSERT_TRUE(CFile::GetStatus(dir + "five.txt", status));
  EXPECT_EQ(5, status.m_size);
  EXPECT_FALSE(status.m_attribute & FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(CFile::GetStatus(dir + "FIVE.TXT", status)) << "names are case-insensitive";
  ASSERT_TRUE(CreateDirectoryA(dir + "LOG", nullptr));
  ASSERT_TRUE(CFile::GetStatus(dir + "LOG", status));
  EXPECT_TRUE(status.m_attribute & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(CFile::GetStatus(dir + "missing.log", status));
  EXPECT_FALSE(CFile::GetStatus(dir + "nodir\\missing.log", status));
  // five.txt would match this pattern, so a lookup that expanded wildcards would wrongly report
  // success.
  EXPECT_FALSE(CFile::GetStatus(dir + "*.txt", status)) << "a pattern is no name";
}

}  // namespace
