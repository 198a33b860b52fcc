// What a slow medium's opens cost the opens of a local file on another
// thread. The update's reader opens the medium's files while the update
// opens its own copies; on Windows the two wait for each other only where
// they share a device. This times COUNT opens of LOCAL (each opened for
// reading, sharing everything, and closed), first alone, then while a
// second thread opens and reads every file below MEDIUM in turn, round
// and round, and prints both and their ratio.
//
//   qvopens.exe MEDIUM LOCAL COUNT    (DOS paths; MEDIUM ends in "\")
//
// Exit status 1 when a file cannot be opened, 2 on a usage error. Built on
// both platforms: on the twin the calls are the twin's, as the update's are.
#include "WinApi.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static void ListFiles(const std::string& folder, std::vector<std::string>& files) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ListFiles(folder + name + "\\", files);
    } else {
      files.push_back(folder + name);
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

struct Medium {
  std::vector<std::string> files;
  volatile LONG stop;
  volatile LONG opens;
};

static DWORD WINAPI ReadMedium(LPVOID parameter) {
  Medium* medium = static_cast<Medium*>(parameter);
  static char buffer[65536];
  for (size_t i = 0; !medium->stop; i = (i + 1) % medium->files.size()) {
    HANDLE file = CreateFileA(medium->files[i].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    medium->opens = medium->opens + 1;
  }
  return 0;
}

// Milliseconds for `count` opens of `path`; -1 when one fails.
static long TimeOpens(const char* path, int count) {
  DWORD started = GetTickCount();
  for (int i = 0; i < count; i++) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "qvopens: %s: error %lu\n", path, (unsigned long)GetLastError());
      return -1;
    }
    CloseHandle(file);
  }
  return (long)(GetTickCount() - started);
}

int main(int argc, char** argv) {
  if (argc != 4 || atoi(argv[3]) <= 0) {
    fprintf(stderr, "usage: qvopens MEDIUM LOCAL COUNT\n");
    return 2;
  }
  int count = atoi(argv[3]);
  Medium medium;
  medium.stop = 0;
  medium.opens = 0;
  ListFiles(argv[1], medium.files);
  if (medium.files.empty()) {
    fprintf(stderr, "qvopens: no file below %s\n", argv[1]);
    return 1;
  }
  long alone = TimeOpens(argv[2], count);
  if (alone < 0) return 1;
  HANDLE reader = CreateThread(nullptr, 0, ReadMedium, &medium, 0, nullptr);
  // The medium's thread under way before the opens it is to meet.
  while (medium.opens < 2) Sleep(1);
  LONG opensBefore = medium.opens;
  long beside = TimeOpens(argv[2], count);
  LONG mediumOpens = medium.opens - opensBefore;
  medium.stop = 1;
  WaitForSingleObject(reader, INFINITE);
  CloseHandle(reader);
  if (beside < 0) return 1;
  printf("%d local opens: %ld ms alone, %ld ms beside %ld opens of the medium\n", count, alone, beside,
         (long)mediumOpens);
  return 0;
}
