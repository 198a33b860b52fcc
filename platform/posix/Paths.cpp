// DOS paths to host paths and back, through the prefix's dosdevices/ links.
#include "TwinInternal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The folder of drive `letter` ("dosdevices/q:" in either case), or "" when
// the drive is not mapped. Without a z: entry, Z: is "/".
std::string DriveFolder(char letter) {
  char lower = (char)(letter | 0x20);
  std::string devices = PrefixDir() + "/dosdevices/";
  struct stat info;
  for (char c : {lower, (char)(lower - 'a' + 'A')}) {
    std::string link = devices + c + ":";
    if (stat(link.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return link;
    if (lstat(link.c_str(), &info) == 0) return "";  // a mapping to nothing
  }
  return lower == 'z' ? "/" : "";
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// `path` lies in `folder`: equal, or continuing with "/" after it.
bool IsWithin(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

std::string PrefixDir() {
  const char* prefix = getenv("QUORVANE_PREFIX");
  if (prefix && *prefix) return prefix;
  const char* home = getenv("HOME");
  return std::string(home ? home : "") + "/.quorvane";
}

namespace {

// HostPathOf; with `status`, also the status stat() gives for the result,
// *exists false with errno set when there is nothing there.
BOOL Resolve(LPCSTR dosPath, std::string* hostPath, struct stat* status, bool* exists) {
  std::string path = dosPath ? dosPath : "";
  if (path.size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
  if (path.size() < 2 || !IsDriveLetter(path[0]) || path[1] != ':' ||
      (path.size() > 2 && !IsSeparator(path[2])))
    return Fail(ERROR_PATH_NOT_FOUND);
  std::vector<std::string> written = SplitDosPath(path, 2);
  for (const std::string& name : written)
    if (!IsValidDosName(name)) return Fail(ERROR_INVALID_NAME);
  if (!written.empty() && !IsSeparator(path.back())) {
    written.back() = TrimmedLastName(written.back());
    if (IsDeviceName(written.back())) return Fail(ERROR_ACCESS_DENIED);
  }
  std::vector<std::string> parts = ResolveDots(written);
  std::vector<std::string> names(parts.size());  // their host spellings
  bool spelled = true;
  for (size_t i = 0; i < parts.size(); ++i)
    if (!AnsiToHostName(parts[i], &names[i])) spelled = false;

  // Most paths exist as written, under the drive's lower-case link: find the
  // longest prefix of the path that does, from the whole path backwards, so
  // that an existing path costs one lstat (or the stat asked for) and a new
  // file two. A prefix that exists there also proves the link to be the
  // drive's folder. A whole path that stat misses may still be a link to
  // nothing; the walk below finds it by its exact name.
  std::string lowerLink = PrefixDir() + "/dosdevices/" + (char)(path[0] | 0x20) + ":";
  size_t known = spelled ? names.size() : 0;  // how many names exist as written
  std::string whole = lowerLink;  // the path as written there
  std::vector<size_t> ends;        // where each of its prefixes ends
  ends.reserve(names.size());
  for (const std::string& name : names) {
    whole = Join(whole, name);
    ends.push_back(whole.size());
  }
  std::string host;
  int wholeError = 0;  // errno of stat on `whole`
  struct stat info;
  for (; known > 0; --known) {
    host.assign(whole, 0, ends[known - 1]);
    if (status && known == names.size()) {
      if (stat(host.c_str(), status) == 0) {
        *exists = true;
        *hostPath = host;
        return TRUE;
      }
      wholeError = errno;
    } else if (lstat(host.c_str(), &info) == 0) {
      break;
    }
  }
  bool nextIsMissing = known < names.size() && spelled;  // names[known] was just tried
  if (known == 0) {
    host = DriveFolder(path[0]);
    if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    if (!spelled) return Fail(ERROR_INVALID_NAME);
    nextIsMissing = nextIsMissing && host == lowerLink;
  }

  // The rest component by component, each matched without case where its
  // exact spelling is missing.
  bool lookingUp = true;  // until a component is missing: below it nothing exists
  for (size_t i = known; i < names.size(); ++i) {
    std::string name = names[i];
    bool missing = (i == known && nextIsMissing) ||
                   (lookingUp && lstat(Join(host, name).c_str(), &info) != 0);
    if (lookingUp && missing) {
      std::string other = FindNoCase(host, parts[i], name);
      if (other.empty())
        lookingUp = false;
      else
        name = other;
    }
    host = Join(host, name);
  }
  *hostPath = host;
  if (status) {
    if (host == whole && spelled && !names.empty()) {
      *exists = false;
      errno = wholeError;
    } else {
      *exists = stat(host.c_str(), status) == 0;
    }
  }
  return TRUE;
}

}  // namespace

BOOL HostPathOf(LPCSTR dosPath, std::string* hostPath) {
  return Resolve(dosPath, hostPath, nullptr, nullptr);
}

BOOL HostPathStatus(LPCSTR dosPath, std::string* hostPath, struct stat* status, bool* exists) {
  return Resolve(dosPath, hostPath, status, exists);
}

std::string DosPathOf(const std::string& hostPath) {
  char best = 0;
  std::string bestFolder;
  std::string devices = PrefixDir() + "/dosdevices/";
  bool hasZ = false;
  if (DIR* dir = opendir(devices.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (strlen(name) != 2 || !IsDriveLetter(name[0]) || name[1] != ':') continue;
      char letter = (char)(name[0] & ~0x20);
      if (letter == 'Z') hasZ = true;
      char real[PATH_MAX];
      if (!realpath((devices + name).c_str(), real)) continue;
      std::string folder = real;
      if (IsWithin(hostPath, folder) && (best == 0 || folder.size() > bestFolder.size())) {
        best = letter;
        bestFolder = folder;
      }
    }
    closedir(dir);
  }
  if (best == 0 && !hasZ) {
    best = 'Z';
    bestFolder = "/";
  }
  if (best == 0) {
    std::string unix = "\\\\?\\unix" + hostPath;
    for (char& c : unix)
      if (c == '/') c = '\\';
    return HostToAnsiName(unix);
  }
  std::string rest = bestFolder == "/" ? hostPath : hostPath.substr(bestFolder.size());
  std::string dos = std::string(1, best) + ":";
  for (char c : HostToAnsiName(rest)) dos += c == '/' ? '\\' : c;
  if (dos.size() == 2) dos += '\\';
  return dos;
}

DWORD CopyOutPath(const std::string& text, DWORD size, LPSTR buffer) {
  if (text.size() + 1 > size) return (DWORD)text.size() + 1;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return (DWORD)text.size();
}
