#!/usr/bin/python3
"""A slow release medium for bench/run --slow-medium: a read-only view of a
folder, served as a slow optical drive or a busy share serves it.

    throttlefs.py [--bandwidth BYTES_PER_S] [--open-ms MS] FOLDER CONTROL

Mounts a FUSE file system over FOLDER that shows FOLDER's own files, read
only. Every operation, whatever it is, waits for the one before it to end
(one lock around each), as a drive that serves one request at a time. Each
open of a file costs MS milliseconds (default 20: a seek and the file's
entry), and each read its length at BYTES_PER_S (default 10,000,000), both
spent inside the lock, so that nothing else is served meanwhile. Lookups,
attributes and folder listings cost nothing beyond their turn.

The kernel keeps no file's data from one open to the next (no keep_cache),
so every open that reads asks the medium again, and the bytes counted are
the bytes the medium served.

CONTROL, a folder outside the mount, gets:
    mounted   once the file system answers
    counts    on each SIGUSR1: "SEQUENCE BYTES OPENS READS OPERATIONS",
              SEQUENCE the number of SIGUSR1 so far, BYTES the bytes served
              by reads, OPENS the opens of files, READS the reads,
              OPERATIONS every request served (lookups and attributes
              too), all since the mount; written whole (renamed into place)

Mounted by root, with allow_other and default_permissions: other users
reach it as they reach FOLDER, the kernel checking the files' owners and
modes. Needs Debian's python3-fusepy. Ends when unmounted (fusermount -u);
exit status 0 then, 2 on a usage error, 77 when FUSE cannot mount here.
"""
import argparse
import errno
import os
import signal
import sys
import threading
import time

import fusepy


class ThrottleFS(fusepy.Operations):
    use_ns = True

    def __init__(self, folder, control, bandwidth, open_seconds):
        # The mount hides FOLDER; the file system reaches it through this
        # descriptor, opened before the mount.
        self.disk = "/proc/self/fd/%d" % os.open(folder, os.O_PATH | os.O_DIRECTORY)
        self.mountpoint = os.path.abspath(folder)
        self.control = control
        self.bandwidth = bandwidth
        self.open_seconds = open_seconds
        self.turn = threading.Lock()
        self.served = self.opens = self.reads = self.operations = self.sequence = 0

    def __call__(self, op, *args):
        if op in ("init", "destroy"):
            return getattr(self, op)(*args)
        with self.turn:
            self.operations += 1
            return super().__call__(op, *args)

    def write_counts(self):
        """The counts so far into CONTROL/counts, taken between two
        operations."""
        with self.turn:
            self.sequence += 1
            line = "%d %d %d %d %d\n" % (self.sequence, self.served, self.opens, self.reads, self.operations)
        partial = os.path.join(self.control, "counts.partial")
        with open(partial, "w") as out:
            out.write(line)
        os.rename(partial, os.path.join(self.control, "counts"))

    def real(self, path):
        return self.disk + path

    def init(self, path):
        with open(os.path.join(self.control, "mounted"), "w"):
            pass

    def getattr(self, path, fh=None):
        st = os.fstat(fh) if fh is not None else os.lstat(self.real(path))
        attrs = dict((key, getattr(st, key)) for key in (
            "st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_blocks"))
        for key in ("st_atime", "st_mtime", "st_ctime"):
            attrs[key] = getattr(st, key + "_ns")
        return attrs

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        return dict((key, getattr(st, key)) for key in (
            "f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree",
            "f_favail", "f_flag", "f_namemax"))

    def getxattr(self, path, name, position=0):
        try:
            return os.getxattr(self.real(path), name, follow_symlinks=False)
        except OSError as error:
            raise fusepy.FuseOSError(error.errno)

    def listxattr(self, path):
        return os.listxattr(self.real(path), follow_symlinks=False)

    def open(self, path, flags):
        if flags & os.O_ACCMODE != os.O_RDONLY:
            raise fusepy.FuseOSError(errno.EROFS)
        time.sleep(self.open_seconds)
        self.opens += 1
        return os.open(self.real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        data = os.pread(fh, size, offset)
        time.sleep(len(data) / self.bandwidth)
        self.served += len(data)
        self.reads += 1
        return data

    def release(self, path, fh):
        os.close(fh)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bandwidth", type=float, default=10e6, metavar="BYTES_PER_S")
    parser.add_argument("--open-ms", type=float, default=20.0, metavar="MS")
    parser.add_argument("folder")
    parser.add_argument("control")
    args = parser.parse_args(argv[1:])
    if args.bandwidth <= 0 or args.open_ms < 0:
        parser.error("the bandwidth must be above 0 and the cost of an open 0 or more")

    fs = ThrottleFS(args.folder, args.control, args.bandwidth, args.open_ms / 1000)
    # SIGUSR1 is taken by a thread of its own: the FUSE loop holds the main
    # thread, where Python would run a handler only between requests.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})

    def answer_counts():
        while True:
            signal.sigwait({signal.SIGUSR1})
            fs.write_counts()

    threading.Thread(target=answer_counts, daemon=True).start()
    try:
        # use_ino: the folder's inode numbers, by which Wine tells files apart.
        fusepy.FUSE(fs, fs.mountpoint, foreground=True, nothreads=False, ro=True, allow_other=True,
                    default_permissions=True, nonempty=True, use_ino=True, auto_unmount=True,
                    fsname="throttlefs")
    except RuntimeError as error:
        print("throttlefs: cannot mount %s (%s)" % (fs.mountpoint, error), file=sys.stderr)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
