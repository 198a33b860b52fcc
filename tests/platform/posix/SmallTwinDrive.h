// A small drive of the twin's for a test: a tmpfs of its own in the test's
// sandbox folder, mapped as a drive letter of the sandbox's prefix until the
// test is done with it.
#pragma once

#include "common/SmallDrive.h"
#include "platform/Sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class SmallTwinDrive {
 public:
  // Drive `letter` (lower case), `kib` KiB.
  SmallTwinDrive(char letter, unsigned long kib)
      : m_folder(MadeFolder(SandboxHostDir() + "/drive-" + letter)),
        m_drive(m_folder, kib),
        m_link(std::string(getenv("QUORVANE_PREFIX")) + "/dosdevices/" + letter + ":") {
    if (m_drive.IsThere()) symlink(m_folder.c_str(), m_link.c_str());
  }
  ~SmallTwinDrive() { unlink(m_link.c_str()); }
  SmallTwinDrive(const SmallTwinDrive&) = delete;
  SmallTwinDrive& operator=(const SmallTwinDrive&) = delete;

  qv::SmallDrive& Drive() { return m_drive; }
  const std::string& Folder() const { return m_folder; }

 private:
  static std::string MadeFolder(const std::string& folder) {
    mkdir(folder.c_str(), 0755);
    return folder;
  }

  std::string m_folder;
  qv::SmallDrive m_drive;
  std::string m_link;
};
