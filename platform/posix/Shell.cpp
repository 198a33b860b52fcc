// ShellExecuteExA: "open" runs an executable file of the current directory.
#include "TwinInternal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const UINT_PTR kStarted = 42;   // any value above 32 means success
const UINT_PTR kNotFound = 2;   // SE_ERR_FNF

// The parameters split as Windows' CommandLineToArgv splits what follows the
// program name: blanks separate; double quotes group and vanish; 2n
// backslashes before a quote give n and the quote acts; 2n+1 give n and a
// literal quote; backslashes elsewhere are literal; "" inside quotes gives a
// literal quote.
std::vector<std::string> SplitParameters(const char* text) {
  std::vector<std::string> arguments;
  if (!text) return arguments;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return arguments;
    std::string argument;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '\\') {
        size_t count = 0;
        while (*p == '\\') ++count, ++p;
        if (*p == '"') {
          argument.append(count / 2, '\\');
          if (count % 2) argument += '"', ++p;
        } else {
          argument.append(count, '\\');
        }
      } else if (*p == '"') {
        if (quoted && p[1] == '"') {
          argument += '"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        argument += *p++;
      }
    }
    arguments.push_back(argument);
  }
}

BOOL Refuse(LPSHELLEXECUTEINFOA info, DWORD error) {
  info->hInstApp = (HINSTANCE)kNotFound;
  return Fail(error);
}

}  // namespace

// Starts the file and does not wait for it. The verb must be "open" or NULL;
// lpFile a bare name of an executable file (a script with a "#!" line works)
// in lpDirectory or else the current directory, found without case when its
// exact case is missing; lpParameters are split as above and given as argv,
// converted to UTF-8. The program runs in the same directory, inheriting no
// descriptor of ours but the standard three. It is never waited for: it
// stays this process's child until this process ends (one that ends first
// waits as a zombie until then), and is then its reaper's, as any orphan.
// ERROR_FILE_NOT_FOUND when there is no such file, ERROR_ACCESS_DENIED when
// it cannot be run.
// Differs from Windows: no file associations, no process handle
// (hProcess stays NULL), no search of PATH, nor of the calling program's own
// folder, which Wine, as Windows, searches before the current directory.
BOOL PosixShellExecuteEx(LPSHELLEXECUTEINFOA info) {
  info->hProcess = nullptr;
  if (info->lpVerb && strcmp(info->lpVerb, "open") != 0) return Refuse(info, ERROR_INVALID_PARAMETER);
  std::string folder;
  if (info->lpDirectory && *info->lpDirectory) {
    if (!HostPathOf(info->lpDirectory, &folder)) return Refuse(info, GetLastError());
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return Refuse(info, ERROR_PATH_NOT_FOUND);
    folder = cwd;
  }
  std::string name;
  if (!info->lpFile || !*info->lpFile || !AnsiToHostName(info->lpFile, &name) ||
      name.find_first_of("/\\") != std::string::npos)
    return Refuse(info, ERROR_FILE_NOT_FOUND);
  std::string program = folder + "/" + name;
  if (access(program.c_str(), F_OK) != 0) {
    std::string entry = FindNoCase(folder, info->lpFile, name);
    if (!entry.empty()) program = folder + "/" + entry;
  }
  struct stat status;
  if (stat(program.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
    return Refuse(info, ERROR_FILE_NOT_FOUND);
  if (access(program.c_str(), X_OK) != 0) return Refuse(info, ERROR_ACCESS_DENIED);

  std::vector<std::string> arguments{program};
  for (const std::string& parameter : SplitParameters(info->lpParameters)) {
    std::string host;
    arguments.push_back(AnsiToHostName(parameter, &host) ? host : parameter);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);

  // posix_spawn copies nothing of this process and returns once the program
  // runs, or with the reason it could not be started.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child;
  int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error == ENOMEM || error == EAGAIN) return Refuse(info, ERROR_NOT_ENOUGH_MEMORY);
  if (error != 0) return Refuse(info, error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  info->hInstApp = (HINSTANCE)kStarted;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
