// Removes a host folder and everything below it, read-only entries and
// folders without write permission included: for the test sandboxes and
// the scenarios' folders on the native side.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace qv {

inline int MakeFolderWritable(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
  return 0;
}

inline int RemoveTreeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

inline void RemoveTree(const std::string& path) {
  // A folder without write permission keeps its entries: make every folder
  // writable first, then remove depth-first.
  nftw(path.c_str(), MakeFolderWritable, 16, FTW_PHYS);
  nftw(path.c_str(), RemoveTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace qv
