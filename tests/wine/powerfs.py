#!/usr/bin/python3
"""A disk that loses what was never flushed, for the power-cut test.

    powerfs.py [--cut-after OP:PATH[#N]] FOLDER CONTROL

Mounts a FUSE file system over FOLDER that shows FOLDER's own files: what is
in FOLDER is what is on the disk. Changes of names and attributes (create,
mkdir, rename, unlink, chmod, truncate, times, extended attributes) reach the
disk at once and in order, as a journal would keep them. File data written
through the mount reads back at once, but stays unflushed until an fsync of
that file; closing it is no flush.

SIGUSR1 cuts the power: every byte written since its file's last fsync is
overwritten with zeros on the disk, the file keeping its size; every
operation still waiting, and every later one, fails without reaching the
disk; the mount goes away. What FOLDER then holds is what a machine finds
after the reboot.

SIGUSR2 lets the file system go as a killed program leaves it: every
operation still waiting, and every later one, fails without reaching the
disk, and the mount goes away, but every byte written so far stays, flushed
or not, for the system's cache keeps what a killed process wrote. Sent once
the program is killed, it ends the program's operations where it stopped.

--cut-after OP:PATH[#N] stops the file system once the operation OP
(create, rename, write, chmod, ... as listed in CHANGES) has been done on a
path matching the shell pattern PATH, relative to the mount ("*" also spans
"/"; a rename matches by its old name), for the N-th time (default 1): the
second write to a file is the first one after its copy, say. Every later
operation then waits in the kernel until the cut or the release, so
whatever the program does next never reaches the disk: the cut lands
exactly there, whatever the speed of the machine. Or until CONTROL/resume
is made: the file system then goes on as if it had never stopped, and so
does the program, held till then inside the operation after the stop.

CONTROL, a folder outside the mount, gets:
    mounted   once the file system answers
    ops.log   each operation of CHANGES, in the order done
    stopped   once the operation of --cut-after was done: that operation
    resume    made by the caller once stopped: the file system goes on
    cut.txt   after the cut: each file whose unflushed bytes were zeroed
    released  after the release: each file whose unflushed bytes stayed

Mounts as the calling user through fusermount, with default_permissions:
the kernel checks access against the files' owners and modes, so a file
without write permission is read-only for that user, as on a local disk.
Needs Debian's python3-fusepy. Exit status 0 after a cut or a release, 1 when
unmounted without either, 2 on a usage error, 77 when FUSE cannot mount here.
"""
import argparse
import errno
import fnmatch
import os
import signal
import stat
import subprocess
import sys
import threading
import time

import fusepy

# The operations that change something, and fsync, which makes data safe.
CHANGES = ("create", "mkdir", "rmdir", "unlink", "rename", "chmod", "chown", "truncate",
           "utimens", "write", "fsync", "setxattr", "removexattr")
# libfuse gives these times as seconds 0 with these nanoseconds.
UTIME_NOW = (1 << 30) - 1
UTIME_OMIT = (1 << 30) - 2


def add_range(ranges, start, end):
    """ranges, sorted and disjoint [start, end) pairs, with [start, end) added."""
    merged = []
    for low, high in ranges:
        if high < start or low > end:
            merged.append((low, high))
        else:
            start, end = min(start, low), max(end, high)
    merged.append((start, end))
    return sorted(merged)


class PowerFS(fusepy.Operations):
    use_ns = True

    def __init__(self, folder, control, cut_after):
        # The mount hides FOLDER; the file system reaches it through this
        # descriptor, opened before the mount.
        self.disk = "/proc/self/fd/%d" % os.open(folder, os.O_PATH | os.O_DIRECTORY)
        self.mountpoint = os.path.abspath(folder)
        self.control = control
        self.cut_after = cut_after
        self.matched = 0
        self.ops_log = open(os.path.join(control, "ops.log"), "w", buffering=1)
        # Unflushed bytes by the disk file's inode, not its name: files are
        # renamed. The inode of each open handle.
        self.dirty = {}
        self.inode_of = {}
        # One operation at a time: the FUSE loop runs single-threaded, and
        # the cut takes this lock too, so no operation is half done then.
        self.state = "running"
        self.turn = threading.Condition()

    # --- the order of operations: stop, then cut or release --------------------
    def __call__(self, op, *args):
        if op in ("init", "destroy"):
            return getattr(self, op)(*args)
        with self.turn:
            while self.state == "stopped" and not self.resumed():
                self.turn.wait(0.1)
            if self.state in ("cut", "released"):
                raise fusepy.FuseOSError(errno.EIO)
            result = getattr(self, op)(*args)
            if op in CHANGES:
                line = self.describe(op, args)
                self.ops_log.write(line + "\n")
                if self.cut_after and self.matches(op, args[0]):
                    self.state = "stopped"
                    self.note("stopped", line + "\n")
            return result

    def resumed(self):
        """Whether the caller has asked a stopped file system to go on; from
        then on it runs as before the stop."""
        if os.path.exists(os.path.join(self.control, "resume")):
            self.state = "running"
        return self.state == "running"

    def matches(self, op, path):
        wanted_op, pattern, count = self.cut_after
        if op != wanted_op or not fnmatch.fnmatchcase(path.lstrip("/"), pattern):
            return False
        self.matched += 1
        return self.matched == count

    @staticmethod
    def describe(op, args):
        path = args[0].lstrip("/")
        if op == "rename":
            return "rename %s -> %s" % (path, args[1].lstrip("/"))
        if op == "write":
            return "write %s %d+%d" % (path, args[2], len(args[1]))
        if op in ("chmod", "create", "mkdir"):
            return "%s %s %o" % (op, path, args[1])
        if op == "truncate":
            return "truncate %s %d" % (path, args[1])
        return "%s %s" % (op, path)

    def note(self, name, text):
        with open(os.path.join(self.control, name), "w") as out:
            out.write(text)

    def cut(self):
        """Zeroes every unflushed byte on the disk, fails every operation from
        now on, and unmounts."""
        self.end("cut", "cut.txt", self.zero, "now zeros")

    def let_go(self):
        """Fails every operation from now on and unmounts; the disk keeps
        every byte written."""
        self.end("released", "released", self.count_unflushed, "kept")

    def end(self, state, note, unflushed, what):
        with self.turn:
            self.state = state
            report = self.each_unflushed(unflushed, what)
            self.note(note, "".join(line + "\n" for line in report))
            self.turn.notify_all()
        # Lazy: the killed processes may still hold files open here.
        subprocess.run(["fusermount", "-u", "-z", "--", self.mountpoint], check=False)

    def each_unflushed(self, unflushed, what):
        """unflushed(path, st, ranges) for each file with unflushed bytes; a
        line for each file it gives a number of bytes for: they are `what`."""
        report = []
        done = set()
        for folder, _, names in os.walk(self.disk):
            for name in sorted(names):
                path = os.path.join(folder, name)
                st = os.lstat(path)
                ranges = self.dirty.get(st.st_ino)
                if not ranges or st.st_ino in done or not stat.S_ISREG(st.st_mode):
                    continue
                done.add(st.st_ino)
                found = unflushed(path, st, ranges)
                if found:
                    report.append("%s: %d of %d bytes unflushed, %s" %
                                  (os.path.relpath(path, self.disk), found, st.st_size, what))
        return sorted(report) or ["nothing was unflushed"]

    @staticmethod
    def count_unflushed(path, st, ranges):
        """The number of bytes of ranges within the file's size."""
        return sum(max(0, min(end, st.st_size) - start) for start, end in ranges)

    @staticmethod
    def zero(path, st, ranges):
        """Overwrites ranges, clipped to the file's size, keeping its mode and
        times; the number of bytes zeroed."""
        if not st.st_mode & 0o200:
            os.chmod(path, st.st_mode | 0o200)
        fd = os.open(path, os.O_WRONLY)
        zeroed = 0
        for start, end in ranges:
            end = min(end, st.st_size)
            if start < end:
                os.pwrite(fd, bytes(end - start), start)
                zeroed += end - start
        os.close(fd)
        os.chmod(path, st.st_mode & 0o7777)
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
        return zeroed

    def real(self, path):
        return self.disk + path

    # --- the file system: FOLDER's files ---------------------------------------
    def init(self, path):
        self.note("mounted", "")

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

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid, follow_symlinks=False)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self.real(path), length)

    def utimens(self, path, times=None):
        st = os.lstat(self.real(path))
        now = time.time_ns()
        asked = times or (UTIME_NOW, UTIME_NOW)
        kept = (st.st_atime_ns, st.st_mtime_ns)
        times = tuple(now if t == UTIME_NOW else old if t == UTIME_OMIT else t
                      for t, old in zip(asked, kept))
        os.utime(self.real(path), ns=times)

    def getxattr(self, path, name, position=0):
        return os.getxattr(self.real(path), name, follow_symlinks=False)

    def listxattr(self, path):
        return os.listxattr(self.real(path), follow_symlinks=False)

    def setxattr(self, path, name, value, options, position=0):
        os.setxattr(self.real(path), name, value, options, follow_symlinks=False)

    def removexattr(self, path, name):
        os.removexattr(self.real(path), name, follow_symlinks=False)

    def open(self, path, flags):
        return self.track(os.open(self.real(path), flags))

    def create(self, path, mode, fi=None):
        fh = self.track(os.open(self.real(path), os.O_RDWR | os.O_CREAT | os.O_TRUNC, mode))
        # A new file may get the inode of one deleted before: not its ranges.
        self.dirty.pop(self.inode_of[fh], None)
        return fh

    def track(self, fh):
        self.inode_of[fh] = os.fstat(fh).st_ino
        return fh

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        written = os.pwrite(fh, data, offset)
        inode = self.inode_of[fh]
        self.dirty[inode] = add_range(self.dirty.get(inode, []), offset, offset + written)
        return written

    def fsync(self, path, datasync, fh):
        self.dirty.pop(self.inode_of[fh], None)

    def release(self, path, fh):
        del self.inode_of[fh]
        os.close(fh)


def parse_cut_after(text):
    op, colon, pattern = text.partition(":")
    count = "1"
    if "#" in pattern:
        pattern, _, count = pattern.rpartition("#")
    if not colon or op not in CHANGES or not pattern or not count.isdigit() or int(count) < 1:
        raise argparse.ArgumentTypeError("OP:PATH[#N] with OP one of %s and N from 1" %
                                         ", ".join(CHANGES))
    return op, pattern, int(count)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cut-after", type=parse_cut_after, metavar="OP:PATH[#N]")
    parser.add_argument("folder")
    parser.add_argument("control")
    args = parser.parse_args(argv[1:])

    fs = PowerFS(args.folder, args.control, args.cut_after)
    # SIGUSR1 and SIGUSR2 are taken by a thread of its own: the FUSE loop
    # holds the main thread, where Python would run a handler only between
    # requests. The first of them ends the file system.
    endings = {signal.SIGUSR1: fs.cut, signal.SIGUSR2: fs.let_go}
    signal.pthread_sigmask(signal.SIG_BLOCK, set(endings))

    def wait_for_ending():
        endings[signal.sigwait(set(endings))]()

    threading.Thread(target=wait_for_ending, daemon=True).start()
    try:
        # hard_remove: a file deleted or renamed over while open goes at once,
        # not under a hidden name; use_ino: the disk's inode numbers, by which
        # Wine tells files apart.
        fusepy.FUSE(fs, fs.mountpoint, foreground=True, nothreads=True, default_permissions=True,
                    nonempty=True, hard_remove=True, use_ino=True, auto_unmount=True,
                    fsname="powerfs")
    except RuntimeError as error:
        print("powerfs: cannot mount %s (%s)" % (fs.mountpoint, error), file=sys.stderr)
        return 77
    return 0 if fs.state in ("cut", "released") else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
