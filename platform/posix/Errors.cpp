// Last error, error mode, and the errno to Windows error mapping.
#include "TwinInternal.h"

#include <cerrno>
#include <sys/stat.h>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
UINT g_errorMode = 0;
}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

// Remembers the mode and returns the previous one; the twin shows no
// critical-error prompts in any mode.
UINT SetErrorMode(UINT mode) {
  UINT previous = g_errorMode;
  g_errorMode = mode;
  return previous;
}

DWORD ErrorFromErrno(int error, const std::string& hostPath) {
  switch (error) {
    case ENOENT: {
      std::string::size_type slash = hostPath.find_last_of('/');
      std::string folder = slash == 0 ? "/" : hostPath.substr(0, slash);
      struct stat info;
      bool folderExists = slash != std::string::npos &&
                          stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // a file size limit: the file does not fit, as on a full disk
      return ERROR_DISK_FULL;
    case ECANCELED:
      return ERROR_REQUEST_ABORTED;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

BOOL FailFromErrno(const std::string& hostPath) {
  SetLastError(ErrorFromErrno(errno, hostPath));
  return FALSE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }
