// What only the POSIX twin shows: the prefix's drive mapping, the DOS form of
// the working directory, the mutex of a killed holder, the machine of a
// prefix alone, starting a program, and copies on a full or nearly full disk.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteHostFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool WaitForHostFile(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(25000);
  }
  return false;
}

// A prefix of the test's own with drives D: (the folder "d"), E: (the folder
// "d/deep/er", linked as upper-case "E:") and, when asked, Z: ("z"); the
// working directory is restored afterwards.
class TwinPrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = SandboxHostDir();
    m_savedPrefix = getenv("QUORVANE_PREFIX");
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    m_savedCwd = cwd;
    for (const char* dir : {"/prefix", "/prefix/dosdevices", "/d", "/d/deep", "/d/deep/er", "/z"})
      mkdir((m_root + dir).c_str(), 0755);
    ASSERT_EQ(0, symlink((m_root + "/d").c_str(), (m_root + "/prefix/dosdevices/d:").c_str()));
    ASSERT_EQ(0, symlink((m_root + "/d/deep/er").c_str(), (m_root + "/prefix/dosdevices/E:").c_str()));
    setenv("QUORVANE_PREFIX", (m_root + "/prefix").c_str(), 1);
  }
  void TearDown() override {
    chdir(m_savedCwd.c_str());
    setenv("QUORVANE_PREFIX", m_savedPrefix.c_str(), 1);
  }
  std::string CurrentDirectory() {
    char buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer) : "<failed>";
  }
  std::string m_root;
  std::string m_savedPrefix;
  std::string m_savedCwd;
};

TEST_F(TwinPrefix, DrivesMapToTheirFolders) {
  WriteHostFile(m_root + "/d/deep/f.txt", "d");
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile("D:\\deep\\f.txt", &bytes));
  EXPECT_EQ("d", bytes);
  EXPECT_TRUE(ReadWholeFile("d:/DEEP/F.TXT", &bytes));
  EXPECT_TRUE(GetFileAttributesA("e:\\") & FILE_ATTRIBUTE_DIRECTORY);  // "E:" found without case
  // Without a z: entry Z: is the root of the host.
  std::string zPath = "Z:" + m_root + "/d/deep/f.txt";
  for (char& c : zPath)
    if (c == '/') c = '\\';
  EXPECT_TRUE(ReadWholeFile(zPath.c_str(), &bytes));

  const char* nowhere[] = {"F:\\deep\\f.txt", "deep\\f.txt", "\\deep\\f.txt", ":\\x"};
  for (const char* path : nowhere) {
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path)) << path;
    EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError()) << path;
  }
}

TEST_F(TwinPrefix, CurrentDirectoryHasItsDosForm) {
  const struct {
    const char* hostDir;
    const char* expected;
  } cases[] = {
      {"/d", "D:\\"},                 // a drive root ends in "\"
      {"/d/deep", "D:\\deep"},
      {"/d/deep/er", "E:\\"},         // the longest prefix wins
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, chdir((m_root + c.hostDir).c_str()));
    EXPECT_EQ(c.expected, CurrentDirectory()) << c.hostDir;
  }
  ASSERT_EQ(0, chdir((m_root + "/z").c_str()));
  std::string expected = "Z:" + m_root + "/z";
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(expected, CurrentDirectory());

  // With a z: entry of its own, Z: is that folder.
  ASSERT_EQ(0, symlink((m_root + "/z").c_str(), (m_root + "/prefix/dosdevices/z:").c_str()));
  EXPECT_EQ("Z:\\", CurrentDirectory());

  // Too small a buffer: the size needed, NUL included.
  ASSERT_EQ(0, chdir((m_root + "/d/deep").c_str()));
  char small[4] = "abc";
  EXPECT_EQ(8u, GetCurrentDirectoryA(sizeof small, small));

  EXPECT_TRUE(SetCurrentDirectoryA("E:\\"));
  EXPECT_EQ("E:\\", CurrentDirectory());
  EXPECT_FALSE(SetCurrentDirectoryA("D:\\none"));
}

// A name that exists exactly as written is that entry, even when it leads
// nowhere and another entry differs from it only in case.
TEST_F(TwinPrefix, AnExactNameWinsOverOneInAnotherCase) {
  // The link first and several other spellings after it, so that a folder
  // read gives some of them before the link.
  ASSERT_EQ(0, symlink("nowhere", (m_root + "/d/deep/real").c_str()));
  for (const char* other : {"REAL", "Real", "rEAL", "ReAl", "rEaL", "REAl", "reaL"})
    WriteHostFile(m_root + "/d/deep/" + other, "real");
  SetLastError(0);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("D:\\deep\\real"));
  EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("D:\\deep\\REAL"));
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile("D:\\DEEP\\REAL", &bytes));
  EXPECT_EQ("real", bytes);
}

TEST_F(TwinPrefix, FullPathIsMadeAgainstTheCurrentDirectory) {
  ASSERT_EQ(0, chdir((m_root + "/d/deep").c_str()));
  const struct {
    const char* path;
    const char* expected;
    const char* file;
  } cases[] = {
      {"x.txt", "D:\\deep\\x.txt", "x.txt"},
      {"..\\x.txt", "D:\\x.txt", "x.txt"},
      {"\\a\\\\b\\", "D:\\a\\b\\", nullptr},
      {"Q:\\a\\.\\b\\..\\c", "Q:\\a\\c", "c"},
      {"Q:", "Q:\\", nullptr},
  };
  for (const auto& c : cases) {
    char buffer[MAX_PATH];
    LPSTR file = buffer;
    DWORD length = GetFullPathNameA(c.path, sizeof buffer, buffer, &file);
    EXPECT_EQ(strlen(c.expected), length) << c.path;
    EXPECT_STREQ(c.expected, buffer) << c.path;
    EXPECT_STREQ(c.file, file ? file : nullptr) << c.path;
  }
}

TEST(TwinCodePage, FollowsTheLocaleEnvironment) {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  UINT expected = 1252;
  for (const char* name : names) {
    const char* value = getenv(name);
    if (value && *value) {
      expected = strncmp(value, "ja_JP", 5) == 0 ? 932 : 1252;
      break;
    }
  }
  EXPECT_EQ(expected, GetACP());
  const BYTE leads[] = {0x81, 0x9F, 0xE0, 0xFC};
  const BYTE others[] = {0x41, 0x80, 0xA0, 0xDF, 0xFD};
  for (BYTE b : leads) EXPECT_EQ(expected == 932, (bool)IsDBCSLeadByte(b)) << (int)b;
  for (BYTE b : others) EXPECT_FALSE(IsDBCSLeadByte(b)) << (int)b;
}

TEST(TwinMutex, VanishesWhenItsHolderIsKilled) {
  const char name[] = "quorvane-killed-holder";
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  if (child == 0) {
    HANDLE held = CreateMutexA(nullptr, FALSE, name);
    char byte = held ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  close(ready[0]);
  EXPECT_EQ('y', byte);
  HANDLE probe = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
  EXPECT_NE(nullptr, probe);
  if (probe) CloseHandle(probe);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(nullptr, OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name));
}

// Without QUORVANE_GLOBAL a prefix is a machine of one session: its global
// names lie in a folder of its own, seen by every process of the prefix.
TEST(TwinMutex, WithoutAMachineFolderThePrefixIsTheMachine) {
  const char name[] = "Global\\quorvane-one-session";
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const char* set = getenv("QUORVANE_GLOBAL");
  const std::string machine = set ? set : "";
  unsetenv("QUORVANE_GLOBAL");
  pid_t child = fork();
  if (child == 0) {
    HANDLE held = CreateMutexA(nullptr, FALSE, name);
    char byte = held && GetLastError() == ERROR_SUCCESS ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  EXPECT_EQ(1, read(ready[0], &byte, 1));
  close(ready[0]);
  EXPECT_EQ('y', byte);
  HANDLE second = CreateMutexA(nullptr, FALSE, name);
  EXPECT_EQ((DWORD)ERROR_ALREADY_EXISTS, GetLastError());
  if (second) CloseHandle(second);
  EXPECT_EQ(0, access((std::string(getenv("QUORVANE_PREFIX")) + "/global/mutex/quorvane-one-session").c_str(),
                      F_OK));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (!machine.empty()) setenv("QUORVANE_GLOBAL", machine.c_str(), 1);
}

// A copy that runs out of room fails with ERROR_DISK_FULL and, as Windows'
// copy does, leaves its target as far as it got: a new file, or an
// existing one, in part. The twin's copy once went through a temporary file
// and left nothing. The file size limit stands in for the full disk, in a
// child so that the limit ends with it.
TEST(TwinCopy, FullDiskLeavesAPartialTarget) {
  CString dir = SandboxDir();
  ASSERT_TRUE(WriteWholeFile(dir + "big.bin", std::string(256 * 1024, 'b')));
  ASSERT_TRUE(WriteWholeFile(dir + "kept.bin", "old"));
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool newRefused = !CopyFileA(dir + "big.bin", dir + "new.bin", FALSE) &&
                      GetLastError() == ERROR_DISK_FULL;
    bool oldRefused = !CopyFileA(dir + "big.bin", dir + "kept.bin", FALSE) &&
                      GetLastError() == ERROR_DISK_FULL;
    _exit(newRefused && oldRefused ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const char* name : {"new.bin", "kept.bin"}) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(dir + name, &bytes)) << name;
    EXPECT_EQ(std::string(64 * 1024, 'b'), bytes) << name;
  }
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(dir + "*", &data);
  int entries = 0;
  do ++entries;
  while (FindNextFileA(find, &data));
  FindClose(find);
  EXPECT_EQ(5, entries) << "only ., .., big.bin, kept.bin and new.bin";
}

// A copy over a file writes in place, as Windows' does: on a nearly full
// disk it succeeds where a second copy of the file would not fit, so a
// rollback can put back what it saved. The twin's copy once needed room for
// both. The disk is a small tmpfs, mounted in a child of its own mount
// namespace, which only root may make.
TEST(TwinCopy, OverAFileOnANearlyFullDiskNeedsNoRoomForASecondCopy) {
  CString dir = SandboxDir();
  const std::string oldBytes(600 * 1024, 'o'), newBytes(600 * 1024, 'n');
  ASSERT_TRUE(WriteWholeFile(dir + "new.bin", newBytes));
  std::string small = SandboxHostDir() + "/small";
  ASSERT_EQ(0, mkdir(small.c_str(), 0755));
  pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(77);
    bool ok = WriteWholeFile(dir + "small\\old.bin", oldBytes) &&
              !CopyFileA(dir + "new.bin", dir + "small\\second.bin", FALSE) &&
              GetLastError() == ERROR_DISK_FULL && DeleteFileA(dir + "small\\second.bin") &&
              CopyFileA(dir + "new.bin", dir + "small\\old.bin", FALSE);
    std::string copied;
    _exit(ok && ReadWholeFile(dir + "small\\old.bin", &copied) && copied == newBytes ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no small file system: mounting a tmpfs needs root";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the copy over old.bin failed, or a second copy fitted";
}

// The catalog is started as a #! script of the current directory, with its
// parameters split as Windows splits them, and is not waited for; it keeps
// none of our locked descriptors.
// Opening a named pipe waits for a writer: the twin's copy hung on one. It
// refuses it at once, as Wine does.
TEST(TwinCopy, NamedPipeIsRefusedWithoutWaiting) {
  CString dir = SandboxDir();
  ASSERT_EQ(0, mkfifo((SandboxHostDir() + "/PIPE.DAT").c_str(), 0644));
  EXPECT_FALSE(CopyFileA(dir + "PIPE.DAT", dir + "COPY.DAT", FALSE));
  EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir + "COPY.DAT"));
  HANDLE file = CreateFileA(dir + "PIPE.DAT", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  EXPECT_TRUE(DeleteFileA(dir + "PIPE.DAT"));
}

TEST(TwinShell, RunsAScriptOfTheCurrentDirectoryWithoutWaiting) {
  std::string host = SandboxHostDir();
  WriteHostFile(host + "/Run.sh",
                "#!/bin/sh\n"
                "for a in \"$@\"; do printf '[%s]' \"$a\"; done > args.tmp\n"
                "mv args.tmp args.txt\n"
                "while [ ! -e release ]; do sleep 0.05; done\n"
                "touch done\n");
  chmod((host + "/Run.sh").c_str(), 0755);
  CString locked = SandboxDir() + "locked.txt";
  HANDLE held = CreateFileA(locked, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);

  char cwd[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(host.c_str()));
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "open";
  info.lpFile = "run.sh";
  info.lpParameters = "-v  \"two words\" a\\\"b c:\\dir\\ \"x\\\\\" \"\"";
  info.nShow = SW_SHOWNORMAL;
  BOOL started = ShellExecuteExA(&info);
  info.lpFile = "missing.exe";
  BOOL missing = ShellExecuteExA(&info);
  DWORD missingError = GetLastError();
  chdir(cwd);

  ASSERT_TRUE(started);
  EXPECT_GT((UINT_PTR)info.hInstApp, 0u);
  EXPECT_FALSE(missing);
  EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, missingError);
  ASSERT_TRUE(WaitForHostFile(host + "/args.txt"));
  EXPECT_EQ("[-v][two words][a\"b][c:\\dir\\][x\\][]", ReadHostFile(host + "/args.txt"));
  EXPECT_NE(0, access((host + "/done").c_str(), F_OK)) << "ShellExecuteExA waited for the program";

  // The running script inherited no lock: once we close, the file is free.
  CloseHandle(held);
  HANDLE again = CreateFileA(locked, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, again);
  CloseHandle(again);

  WriteHostFile(host + "/release", "");
  EXPECT_TRUE(WaitForHostFile(host + "/done"));
}

TEST(TwinModule, FileNameIsTheProgramInDosForm) {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  char host[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", host, sizeof host - 1), 0);
  EXPECT_EQ(':', buffer[1]);
  EXPECT_STREQ(strrchr(host, '/') + 1, strrchr(buffer, '\\') + 1);
}

}  // namespace
