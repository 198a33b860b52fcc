// Holds one file open without sharing, as another program using it would,
// for the Wine fault test (tests/wine/faults.sh). Windows only.
//
//   qvhold.exe PATH
//
// Opens PATH for reading with no sharing at all, so that every other open
// of it (a copy from it or over it, a delete) fails with a sharing
// violation; then leaves qvhold.held in the current directory and keeps the
// file open until a file qvhold.release appears there (polled every 50 ms).
// Exit status 0 after a hold, 1 when PATH could not be opened, 2 without a
// path.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HANDLE held = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  HANDLE sign = CreateFileA("qvhold.held", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (sign != INVALID_HANDLE_VALUE) CloseHandle(sign);
  while (GetFileAttributesA("qvhold.release") == INVALID_FILE_ATTRIBUTES) Sleep(50);
  CloseHandle(held);
  return 0;
}
