// Directory enumeration: FindFirstFileA, FindNextFileA, FindClose.
#include "TwinInternal.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace {

struct FindState {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// "*" and "?" as wildcards, ASCII letters without case; "*" and "*.*" match
// every name, as on Windows.
bool Matches(const char* mask, const char* name) {
  if (strcmp(mask, "*") == 0 || strcmp(mask, "*.*") == 0) return true;
  if (*mask == '\0') return *name == '\0';
  if (*mask == '*') return Matches(mask + 1, name) || (*name && Matches(mask, name + 1));
  if (*name == '\0') return false;
  if (*mask == '?' || Lower(*mask) == Lower(*name)) return Matches(mask + 1, name + 1);
  return false;
}

WIN32_FIND_DATAA FindDataOf(const std::string& folder, const std::string& name) {
  WIN32_FIND_DATAA data;
  memset(&data, 0, sizeof data);
  std::string host = folder + "/" + name;
  struct stat info;
  if (stat(host.c_str(), &info) == 0 || lstat(host.c_str(), &info) == 0) {
    data.dwFileAttributes = AttributesOf(host, info);
    // A symbolic link to a folder is a reparse point, as Wine reports it.
    struct stat link;
    if (S_ISDIR(info.st_mode) && lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      data.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    data.ftCreationTime = FileTimeOf(info.st_ctim);
    data.ftLastAccessTime = FileTimeOf(info.st_atim);
    data.ftLastWriteTime = FileTimeOf(info.st_mtim);
    if (!S_ISDIR(info.st_mode)) {
      data.nFileSizeHigh = (DWORD)((unsigned long long)info.st_size >> 32);
      data.nFileSizeLow = (DWORD)info.st_size;
    }
  }
  std::string ansi = HostToAnsiName(name);
  strncpy(data.cFileName, ansi.c_str(), MAX_PATH - 1);
  return data;
}

}  // namespace

void DeleteFindState(void* find) { delete static_cast<FindState*>(find); }

// `pattern` is a folder, a separator and a mask ("T:\dir\*.*"). The entries
// are read at once, in the file system's order, "." and ".." included; each
// is given once. ERROR_PATH_NOT_FOUND when the folder does not exist,
// ERROR_FILE_NOT_FOUND when nothing matches. A folder that is a symbolic link
// carries FILE_ATTRIBUTE_REPARSE_POINT. Differs from Windows: masks
// know only "*" and "?"; names have no short (8.3) form.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  std::string text = pattern ? pattern : "";
  if (text.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  size_t split = LastSeparator(text);
  if (split == std::string::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder;
  if (!HostPathOf(text.substr(0, split).c_str(), &folder)) return INVALID_HANDLE_VALUE;
  std::string mask = text.substr(split + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  FindState* state = new FindState{{}, 0};
  while (struct dirent* entry = readdir(dir)) {
    if (Matches(mask.c_str(), HostToAnsiName(entry->d_name).c_str()))
      state->entries.push_back(FindDataOf(folder, entry->d_name));
  }
  closedir(dir);
  if (state->entries.empty()) {
    delete state;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = state->entries[state->next++];
  SetLastError(ERROR_SUCCESS);
  return NewHandle(PosixHandle::kFind, -1, state);
}

// The next entry; FALSE with ERROR_NO_MORE_FILES after the last.
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
  PosixHandle* handle = LookUpHandle(find, PosixHandle::kFind);
  if (!handle) return FALSE;
  FindState* state = static_cast<FindState*>(handle->find);
  if (state->next >= state->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = state->entries[state->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  PosixHandle* handle = LookUpHandle(find, PosixHandle::kFind);
  if (!handle) return FALSE;
  ForgetHandle(handle);
  return TRUE;
}
