#!/usr/bin/env python3
"""Holds the first read of a file in the kernel until the test lets it go.

    readhold.py FILE FOLDER [SECONDS]

A fanotify permission mark on FILE: the first process that reads it stops
inside read() until FOLDER/readhold.release exists; every later read passes.
Only the reading thread waits: under Wine the server opens files and the
program's own thread reads them, so Wine itself goes on (a hold on open
would stop the server instead).

FOLDER/readhold.ready appears once the mark is set, FOLDER/readhold.held
(with the reader's process id) once a read is held. SECONDS (default 900)
bounds the whole hold: a test that never releases cannot hang the program.

Needs root (CAP_SYS_ADMIN) and a kernel with fanotify permission events.
Exit status 0 when released, 1 when the limit struck first, 2 on a usage
error, 77 when no hold can be set here.
"""
import ctypes
import os
import select
import struct
import sys
import time

FAN_CLASS_CONTENT = 0x4
FAN_ACCESS_PERM = 0x20000
FAN_MARK_ADD = 0x1
FAN_ALLOW = 0x1
AT_FDCWD = -100
# struct fanotify_event_metadata: event_len, vers, reserved, metadata_len,
# mask, fd, pid.
EVENT = struct.Struct("IBBHQii")


def mark(path):
    """A fanotify group with a read-permission mark on path, or None."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fanotify_init.argtypes = [ctypes.c_uint, ctypes.c_uint]
    libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
    group = libc.fanotify_init(FAN_CLASS_CONTENT, os.O_RDONLY)
    if group < 0:
        print("readhold: fanotify_init: %s" % os.strerror(ctypes.get_errno()), file=sys.stderr)
        return None
    if libc.fanotify_mark(group, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, os.fsencode(path)) != 0:
        print("readhold: fanotify_mark %s: %s" % (path, os.strerror(ctypes.get_errno())), file=sys.stderr)
        os.close(group)
        return None
    return group


def answer(group, fd):
    os.write(group, struct.pack("iI", fd, FAN_ALLOW))
    os.close(fd)


def touch(path, text=""):
    with open(path, "w") as out:
        out.write(text)


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    path, folder = argv[1], argv[2]
    limit = float(argv[3]) if len(argv) == 4 else 900.0
    group = mark(path)
    if group is None:
        return 77
    release = os.path.join(folder, "readhold.release")
    touch(os.path.join(folder, "readhold.ready"))
    deadline = time.monotonic() + limit
    held = None
    while not os.path.exists(release):
        if time.monotonic() > deadline:
            print("readhold: not released within %g s" % limit, file=sys.stderr)
            os.close(group)
            return 1
        if not select.select([group], [], [], 0.1)[0]:
            continue
        events = os.read(group, 4096)
        offset = 0
        while offset + EVENT.size <= len(events):
            length, _, _, _, _, fd, pid = EVENT.unpack_from(events, offset)
            offset += length
            if held is not None:
                answer(group, fd)
            else:
                held = fd
                touch(os.path.join(folder, "readhold.held"), "%d\n" % pid)
    if held is not None:
        answer(group, held)
    # Closing the group lets every later read pass, and any still pending.
    os.close(group)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
