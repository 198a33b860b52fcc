// Named mutexes: a mutex exists exactly while some process holds an
// exclusive flock on its file. The kernel drops the lock when its holder
// ends, however it ends, so a killed holder leaves no mutex behind.
//
// The namespaces, as Windows keeps them for a session: "Global\N" is the
// machine's, the file GLOBAL/mutex/N, where GLOBAL is QUORVANE_GLOBAL, the
// folder of the machine's global objects that all its sessions (prefixes)
// share, by default PREFIX/global (a machine of one session); "Local\N" and
// a plain N are the session's, PREFIX/mutex/N. Both namespaces are named in
// exact case, as on Windows. A Global\ mutex held by another user's process
// is refused with ERROR_ACCESS_DENIED, as the default security of Windows
// refuses it; its holder writes its user id into the file for that.
#include "TwinInternal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kGlobalNamespace[] = "Global\\";
const char kLocalNamespace[] = "Local\\";

// QUORVANE_GLOBAL, else the prefix's own global/; read on every call.
std::string GlobalDir() {
  const char* global = getenv("QUORVANE_GLOBAL");
  if (global && *global) return global;
  return PrefixDir() + "/global";
}

// Where a mutex's file lies, and whether other users' sessions meet there.
struct MutexPlace {
  std::string folder;
  std::string file;
  bool global;
};

// False for a name the twin cannot hold: empty after its namespace, or with
// a separator in it.
bool PlaceOf(LPCSTR name, MutexPlace* place) {
  if (!name) return false;
  std::string rest = name;
  place->global = rest.compare(0, strlen(kGlobalNamespace), kGlobalNamespace) == 0;
  if (place->global) {
    rest.erase(0, strlen(kGlobalNamespace));
    place->folder = GlobalDir() + "/mutex";
  } else {
    if (rest.compare(0, strlen(kLocalNamespace), kLocalNamespace) == 0) rest.erase(0, strlen(kLocalNamespace));
    place->folder = PrefixDir() + "/mutex";
  }
  if (rest.empty() || rest.find_first_of("/\\") != std::string::npos) return false;
  place->file = place->folder + "/" + rest;
  return true;
}

// A folder every user of the machine may add to, as /tmp.
void MakeSharedFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0777) == 0) chmod(folder.c_str(), 01777);
}

void MakeFolders(const MutexPlace& place) {
  mkdir(PrefixDir().c_str(), 0777);
  if (!place.global) {
    mkdir(place.folder.c_str(), 0777);
    return;
  }
  MakeSharedFolder(GlobalDir());
  MakeSharedFolder(place.folder);
}

// The held file `fd` names a user other than this process's.
bool HeldByAnotherUser(int fd) {
  char text[16] = {0};
  ssize_t length = pread(fd, text, sizeof text - 1, 0);
  return length > 0 && strtoul(text, nullptr, 10) != geteuid();
}

// The lock just taken on a global mutex's file is this user's.
void SignAsThisUser(int fd) {
  fchmod(fd, 0666);  // another user may take it once this one has let go
  std::string user = std::to_string(geteuid());
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, user.data(), user.size(), 0);
}

}  // namespace

// A handle exactly when the mutex exists, i.e. another open holds the lock;
// otherwise NULL with ERROR_FILE_NOT_FOUND, or ERROR_ACCESS_DENIED for
// another user's Global\ mutex. The probe takes the lock without waiting and
// releases it at once. Differs from Windows: the handle owns nothing and
// keeps nothing alive; and while the probe holds the lock, for an instant, a
// CreateMutexA elsewhere sees the mutex as existing.
HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  MutexPlace place;
  if (!PlaceOf(name, &place)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  int fd = open(place.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  bool refused = held && place.global && HeldByAnotherUser(fd);
  close(fd);  // releases the probe's lock, if it got it
  if (!held || refused) {
    SetLastError(refused ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return NewHandle(PosixHandle::kMutex, -1, nullptr);
}

// Takes the lock and keeps it until CloseHandle or the end of the process;
// last error ERROR_SUCCESS. When another process holds it already, returns a
// handle that holds nothing with ERROR_ALREADY_EXISTS, as Windows reports an
// existing mutex; NULL with ERROR_ACCESS_DENIED when that is another user's
// Global\ mutex. The initial-owner flag means nothing on the twin. Differs
// from Windows: for an instant after another user's process has taken a
// Global\ mutex, before it has written its user id, it reads as this user's.
HANDLE CreateMutexA(void*, BOOL, LPCSTR name) {
  MutexPlace place;
  if (!PlaceOf(name, &place)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  MakeFolders(place);
  int fd = open(place.file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    FailFromErrno(place.file);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool refused = place.global && HeldByAnotherUser(fd);
    close(fd);
    SetLastError(refused ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
    return refused ? nullptr : NewHandle(PosixHandle::kMutex, -1, nullptr);
  }
  if (place.global) SignAsThisUser(fd);
  SetLastError(ERROR_SUCCESS);
  return NewHandle(PosixHandle::kMutex, fd, nullptr);
}
