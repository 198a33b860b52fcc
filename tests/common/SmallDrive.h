// A file system of a fixed size for a test of its own, so that the room on
// it is the test's alone, not the machine's: a tmpfs mounted on a host
// folder, unmounted when the test is done with it, whether it passed or
// not. Mounting needs root; without it the drive is not there, and the test
// skips, saying why. Native side only: the twin's tests and the scenarios.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qv {

class SmallDrive {
 public:
  // A tmpfs of `kib` KiB mounted on `folder`, which must exist (and stays).
  SmallDrive(const std::string& folder, unsigned long kib) : m_folder(folder) {
    std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      m_mounted = true;
    } else {
      m_whyNot = "cannot mount a tmpfs of its own on " + folder + " (" + strerror(errno) +
                 "): mounting needs root";
    }
  }
  // Lazily: a process the test started may still have a file open there.
  ~SmallDrive() {
    if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
  }
  SmallDrive(const SmallDrive&) = delete;
  SmallDrive& operator=(const SmallDrive&) = delete;

  bool IsThere() const { return m_mounted; }
  const std::string& WhyNot() const { return m_whyNot; }

  // The bytes free to an ordinary user, as the program is told them.
  unsigned long long FreeBytes() const {
    struct statvfs info;
    if (statvfs(m_folder.c_str(), &info) != 0) return 0;
    return (unsigned long long)info.f_bavail * info.f_frsize;
  }
  unsigned long long ClusterBytes() const {
    struct statvfs info;
    return statvfs(m_folder.c_str(), &info) == 0 ? info.f_frsize : 0;
  }

  // Fills the drive with the file `name` below it (its blocks allocated,
  // as written data's are), made anew, so that exactly `bytes` stay free;
  // false when it cannot.
  bool LeaveFree(unsigned long long bytes, const std::string& name = "FILLER") {
    const std::string path = m_folder + "/" + name;
    unlink(path.c_str());
    unsigned long long free = FreeBytes();
    if (free < bytes) return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    bool filled = free == bytes || posix_fallocate(fd, 0, (off_t)(free - bytes)) == 0;
    close(fd);
    return filled && FreeBytes() == bytes;
  }

 private:
  std::string m_folder;
  bool m_mounted = false;
  std::string m_whyNot;
};

}  // namespace qv
