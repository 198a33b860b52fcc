#!/usr/bin/env python3
"""Times the update against the operating system's own copy of the same bytes,
and under Wine against qvfloor.exe, the update's copies alone, durable and plain.

Builds each scene (installation, medium, mirror, drive links) in a temporary
folder, runs the program and its baselines in turning order after a warm-up,
and prints medians, the median of the per-round ratios and the program's peak
memory as the kernel accounts it (ru_maxrss, through GNU time).
With --start it times only the start with nothing to update, from the
program's start to the catalog's, beside qvlaunch (the shell's start of the
catalog alone) and the catalog stand-in started alone. With --slow-medium
it times only the update through a slow medium (bench/throttlefs.py) beside
one read of the medium and the durable floor on it.
It prints figures only; it judges nothing.
"""
import argparse
import math
import os
import pwd
import random
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import time

OLD_LINE = "V1.00"
NEW_LINE = "V1.01"
ENVIRONMENT_FILE = ("[ENVSET]\r\nPkgKBN=1\r\nSystemENV=1\r\nCDAreaVer=V1\r\n"
                    "[DatasetSAV1]\r\nA1={medium}:\\\r\n")


class Scene:
    """One installation and medium on drives D: and Q: below `root`.

    files: (relative path with "/", size, installed before the update).
    drives: the letters of the installation's and the medium's drives under
    Wine, so that several scenes can be reached at once."""

    def __init__(self, root, files, equal_versions=False, drives=("D", "Q")):
        self.root = root
        self.files = files
        self.equal_versions = equal_versions
        self.drives = drives
        self.prefix = os.path.join(root, "prefix")
        self.drive_d = os.path.join(root, "d")
        self.drive_q = os.path.join(root, "q")
        self.install = os.path.join(self.drive_d, "CAT", "APLI")
        self.backup = os.path.join(self.drive_d, "CAT", "APLI_BAK")
        self.mirror = os.path.join(self.drive_d, "CAT", "QRBDATA", "APLI")
        self.log_dir = os.path.join(self.drive_d, "CAT", "LOG")
        self.medium = os.path.join(self.drive_q, "APLI", "PGM")
        self.baseline_script = os.path.join(root, "baseline.sh")
        self.durable_script = os.path.join(root, "baseline-durable.sh")
        self.owner = None  # (uid, gid) of the user the runs are made as, when not this one

    @property
    def total_bytes(self):
        return sum(size for _, size, _ in self.files)

    def create(self, vorex):
        for folder in (self.install, self.log_dir, self.medium, self.mirror,
                       os.path.join(self.prefix, "dosdevices")):
            os.makedirs(folder, exist_ok=True)
        os.symlink("../../d", os.path.join(self.prefix, "dosdevices", "d:"))
        os.symlink("../../q", os.path.join(self.prefix, "dosdevices", "q:"))
        write(os.path.join(self.install, "QRBENV.INI"),
              ENVIRONMENT_FILE.format(medium=self.drives[1]).encode())
        shutil.copy2(vorex, os.path.join(self.install, "vorex.exe"))
        made = set()
        for relative, size, installed in self.files:
            folder = os.path.dirname(relative)
            if folder not in made:
                os.makedirs(os.path.join(self.medium, folder), exist_ok=True)
                os.makedirs(os.path.join(self.install, folder), exist_ok=True)
                made.add(folder)
            data = os.urandom(size)
            write(os.path.join(self.medium, relative), data)
            if installed:
                # Other content of the same size: the older release.
                write(os.path.join(self.install, relative), data[::-1])
        medium_line = OLD_LINE if self.equal_versions else NEW_LINE
        write(os.path.join(self.medium, "VERSION.INI"), (medium_line + "\r\n").encode())
        self.write_baseline()
        self.reset()

    def write_baseline(self):
        """The same three copies by cp -p, from one shell process: installed
        files to the backup, the medium into the installation and into the
        mirror. --parents makes the missing directories as the program does.

        The durable baseline flushes every copy as the update does, with
        sync FILE..., which flushes each file named (fsync) in the order
        given: the backups before any installed file is overwritten, then,
        after the other copies, the installation's and the mirror's files in
        the order cp made them. Where it cannot keep the update's order: one
        cp copies every backup and one sync then flushes them, so a backup
        reaches the disk once all are copied, not right after its own copy
        (a cp and a sync for each file would time 40,000 process starts at
        20,000 files, not copies); and cp makes every installed copy before
        any mirror copy, not the two of a file one after the other."""
        existing = [r for r, _, installed in self.files if installed] + ["VERSION.INI"]
        every = [r for r, _, _ in self.files] + ["VERSION.INI"]
        q = shlex.quote
        backups = f"cd {q(self.install)} && cp -p --parents -- {' '.join(map(q, existing))} {q(self.backup)}"
        copies = [
            f"cd {q(self.medium)} && cp -p --parents -- {' '.join(map(q, every))} {q(self.install)}",
            f"cd {q(self.medium)} && cp -p --parents -- {' '.join(map(q, every))} {q(self.mirror)}",
        ]
        backups_flushed = f"cd {q(self.backup)} && sync -- {' '.join(map(q, existing))}"
        flushes = [f"cd {q(self.install)} && sync -- {' '.join(map(q, every))}",
                   f"cd {q(self.mirror)} && sync -- {' '.join(map(q, every))}"]
        plain = [backups] + copies
        durable = [backups, backups_flushed] + copies + flushes
        if self.equal_versions:
            plain, durable = [], []
        write(self.baseline_script, ("\n".join(["set -e"] + plain) + "\n").encode())
        write(self.durable_script, ("\n".join(["set -e"] + durable) + "\n").encode())

    def reset(self):
        """Puts the installation back to its state before the update, outside
        the timing, so that every run, program or baseline, does the same work."""
        if os.path.isdir(self.backup):
            shutil.rmtree(self.backup)
        os.makedirs(self.backup)
        if self.owner:
            os.chown(self.backup, *self.owner)
        for relative, _, installed in self.files:
            if not installed:
                try:
                    os.unlink(os.path.join(self.install, relative))
                except FileNotFoundError:
                    pass
        write(os.path.join(self.install, "VERSION.INI"), (OLD_LINE + "\r\n").encode())
        if self.owner:
            os.chown(os.path.join(self.install, "VERSION.INI"), *self.owner)

    def floor_arguments(self):
        """The medium, installation, mirror and backup folders as qvfloor.exe
        takes them: DOS paths ending in a backslash."""
        install, medium = self.drives
        return [f"{medium}:\\APLI\\PGM\\", f"{install}:\\CAT\\APLI\\",
                f"{install}:\\CAT\\QRBDATA\\APLI\\", f"{install}:\\CAT\\APLI_BAK\\"]

    def installed_line(self):
        with open(os.path.join(self.install, "VERSION.INI"), "rb") as f:
            return f.readline().rstrip(b"\r\n").decode()

    def vorex_starts(self):
        try:
            with open(os.path.join(self.install, "vorex.log"), "rb") as f:
                return f.read().count(b"\n")
        except FileNotFoundError:
            return 0

    def chown(self, user):
        entry = pwd.getpwnam(user)
        self.owner = (entry.pw_uid, entry.pw_gid)
        for top, folders, names in os.walk(self.root):
            for name in [top] + [os.path.join(top, n) for n in folders + names]:
                os.lchown(name, entry.pw_uid, entry.pw_gid)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def full_update_files(count, directories, rng):
    """Sizes spread log-uniformly from 100 bytes to 1 MiB, every file installed."""
    files = []
    for i in range(count):
        size = int(math.exp(rng.uniform(math.log(100), math.log(1 << 20))))
        files.append((f"DIR{i % directories:02d}/F{i:05d}.DAT", size, True))
    return files


def small_files(count, directories):
    """4 KiB each; every other one is new to the installation."""
    return [(f"DIR{i % directories:02d}/S{i:05d}.DAT", 4096, i % 2 == 0)
            for i in range(count)]


class Measured:
    """One run: seconds from start to exit, the peak resident size in KiB and
    the processor seconds (user and system) of the command and the children
    it waited for. Under Wine that is the program's own process; the
    wineserver's share is not in it."""

    def __init__(self, wall, peak, cpu):
        self.wall, self.peak, self.cpu = wall, peak, cpu


class Runner:
    """Starts the program or a baseline and measures it."""

    def __init__(self, args):
        self.args = args
        self.user = None
        if args.wine_exe and os.geteuid() == 0:
            self.user = args.wine_user

    def environment(self, scene, wine):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
        if wine:
            home = pwd.getpwnam(self.user).pw_dir if self.user else os.environ.get("HOME", "/tmp")
            env.update(HOME=home, WINEPREFIX=self.args.wine_prefix, WINEDEBUG="-all",
                       DISPLAY=self.args.display)
            if self.user:
                env["USER"] = self.user
        elif scene:
            env["QUORVANE_PREFIX"] = scene.prefix
        return env

    def measure(self, scene, argv, cwd, env, as_user):
        """The run measured, and its exit status.

        The peak and the processor time come from GNU time, which reports the
        kernel's accounts of the command alone; the ru_maxrss of a child of
        this script would also count this interpreter's pages, which the
        child holds until its exec. Every run passes through it, so its
        start-up cancels out."""
        record = os.path.join(scene.root, "peak.txt")
        started = time.perf_counter()
        process = subprocess.Popen([self.args.time, "-f", "%M %U %S", "-o", record] + argv,
                                   cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   user=as_user, group=as_user and pwd.getpwnam(as_user).pw_gid)
        process.wait()
        elapsed = time.perf_counter() - started
        with open(record) as f:
            peak, user, system = f.read().split()[-3:]
        return Measured(elapsed, int(peak), float(user) + float(system)), process.returncode

    def wait_for_catalog(self, scene, before, wine):
        """The program starts the stand-in and does not wait for it; wait here,
        outside the timing, so that it does not run into the next measurement."""
        deadline = time.monotonic() + 60
        while scene.vorex_starts() <= before:
            if time.monotonic() > deadline:
                sys.exit(f"bench: the catalog stand-in was never started in {scene.root}")
            time.sleep(0.005)
        time.sleep(0.15 if wine else 0.02)

    def program(self, scene, wine):
        scene.reset()
        os.sync()
        before = scene.vorex_starts()
        if wine:
            argv = ["wine", self.args.wine_exe]
            as_user = self.user
        else:
            argv = [self.args.native]
            as_user = None
        run, code = self.measure(scene, argv, scene.install, self.environment(scene, wine), as_user)
        self.wait_for_catalog(scene, before, wine)
        expected = OLD_LINE if scene.equal_versions else NEW_LINE
        if code != 0 or scene.installed_line() != expected:
            sys.exit(f"bench: the program did not update {scene.root} (exit {code}, "
                     f"installed line {scene.installed_line()!r})")
        return run

    def baseline(self, scene, durable=False):
        """The native baseline: the stand-in alone where there is nothing to
        do, else the copies by cp -p, with their flushes when `durable`."""
        scene.reset()
        os.sync()
        if scene.equal_versions:
            before = scene.vorex_starts()
            run, code = self.measure(scene, [os.path.join(scene.install, "vorex.exe"), "-v"],
                                     scene.install, self.environment(scene, False), None)
            self.wait_for_catalog(scene, before, False)
        else:
            script = scene.durable_script if durable else scene.baseline_script
            run, code = self.measure(scene, ["sh", script], scene.root, self.environment(scene, False), None)
        if code != 0:
            sys.exit(f"bench: the baseline failed in {scene.root} (exit {code})")
        return run

    def start(self, scene, argv, wine, limit=60):
        """One start in the scene's installation: seconds from the start of
        `argv` to the catalog's start, the stand-in's line in vorex.log, and
        to the program's exit (None when it was still there at the limit and
        was ended). Both are polled together, a few thousand times a second:
        a launcher may end before the catalog it started writes its line,
        and under Wine without a window manager a program may linger long
        after it. The line must be "-v", and nothing may have been updated."""
        log = os.path.join(scene.install, "vorex.log")
        before = file_size(log)
        as_user = self.user if wine else None
        env = self.environment(scene, wine)
        started = time.perf_counter()
        process = subprocess.Popen(argv, cwd=scene.install, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   user=as_user, group=as_user and pwd.getpwnam(as_user).pw_gid)
        catalog = ended = None
        lingered = False
        while catalog is None or (ended is None and not lingered):
            written = file_size(log) > before
            code = process.poll()
            now = time.perf_counter() - started
            if catalog is None and written:
                catalog = now
            if ended is None and code is not None:
                ended = now
            if now > limit:
                if catalog is None:
                    process.kill()
                    sys.exit(f"bench: {' '.join(argv)} never started the catalog in {scene.root}")
                process.kill()
                process.wait()
                lingered = True
            time.sleep(0.0002)
        with open(log, "rb") as f:
            f.seek(before)
            line = f.read()
        if line != b"-v\r\n" or scene.installed_line() != OLD_LINE or (ended is not None and code != 0):
            sys.exit(f"bench: {' '.join(argv)} in {scene.root}: catalog line {line!r},"
                     f" installed line {scene.installed_line()!r}, exit {code}")
        return catalog, ended

    def floor(self, scene, durable):
        """qvfloor.exe under Wine: the update's copies alone, made durable as
        the update makes them when `durable`."""
        scene.reset()
        os.sync()
        argv = ["wine", self.args.wine_floor] + (["--durable"] if durable else []) + scene.floor_arguments()
        run, code = self.measure(scene, argv, scene.install, self.environment(scene, True), self.user)
        if code != 0 or scene.installed_line() != NEW_LINE:
            sys.exit(f"bench: the floor program did not copy {scene.root} (exit {code})")
        return run


def compare(runner, scene, rounds, durable):
    """The twin against its baselines: a warm-up of each, then rounds in
    turning order of the program, cp -p and, when `durable`, cp -p with its
    flushes."""
    runs = [("program", lambda: runner.program(scene, False)),
            ("baseline", lambda: runner.baseline(scene))]
    if durable:
        runs.append(("durable", lambda: runner.baseline(scene, durable=True)))
    for _, run in runs:
        run()
    times = {name: [] for name, _ in runs}
    ratios = {name: [] for name, _ in runs[1:]}
    peaks = []
    for i in range(rounds):
        this_round = {}
        for name, run in (runs if i % 2 == 0 else runs[::-1]):
            measured = run()
            this_round[name] = measured.wall
            times[name].append(measured.wall)
            if name == "program":
                peaks.append(measured.peak)
        for name in ratios:
            ratios[name].append(this_round["program"] / this_round[name])
    result = {name: statistics.median(values) for name, values in times.items()}
    result["peak"] = max(peaks)
    result["ratios"] = {name: (statistics.median(r), min(r), max(r)) for name, r in ratios.items()}
    return result


def report(label, result, files=None):
    """One line: the program's median, then each baseline's median beside the
    median of the per-round ratios program/baseline, then the peak."""
    line = f"{label:<44} {result['program'] * 1000:10.1f} ms"
    for name, (ratio, low, high) in result["ratios"].items():
        line += f" {result[name] * 1000:10.1f} ms {ratio:7.3f} [{low:.3f}..{high:.3f}]"
    print(f"{line} {result['peak'] / 1024:8.1f} MiB", flush=True)
    if files:
        line = f"{'  per file':<44} {result['program'] / files * 1e6:10.1f} us"
        for name in result["ratios"]:
            line += f" {result[name] / files * 1e6:10.1f} us{'':<23}"
        print(line.rstrip(), flush=True)


def machine():
    cores = os.cpu_count()
    with open("/proc/meminfo") as f:
        total = int(f.readline().split()[1]) / (1024 * 1024)
    return f"{cores} cores, {total:.0f} GiB"


def file_system(path):
    """The type of the file system that holds `path`, from the longest mount
    point above it."""
    found = ""
    with open("/proc/mounts") as f:
        best = -1
        for line in f:
            _, point, kind = line.split()[:3]
            above = point == "/" or path == point or path.startswith(point + "/")
            if above and len(point) > best:
                best, found = len(point), kind
    return found


def i386_code():
    """How this machine runs 32-bit x86 programs, Wine among them: an enabled
    binfmt_misc entry for qemu-i386 takes them before the kernel's own loader."""
    folder = "/proc/sys/fs/binfmt_misc"
    try:
        with open(os.path.join(folder, "status")) as f:
            names = os.listdir(folder) if f.read().startswith("enabled") else []
    except OSError:
        names = []
    for name in names:
        if "i386" not in name:
            continue
        with open(os.path.join(folder, name)) as f:
            entry = f.read()
        if entry.startswith("enabled"):
            interpreter = [line.split()[1] for line in entry.splitlines() if line.startswith("interpreter")]
            return f"through {' '.join(interpreter) or name} (binfmt_misc {name})"
    return "natively"


def run_cases(runner, base, sizes, rng):
    """The twin against cp -p, and against cp -p with its flushes."""
    scenes = {}
    print("\nnative: generating data ...", flush=True)
    scenes["full"] = Scene(os.path.join(base, "native-full"),
                           full_update_files(sizes.full_files, 50, rng))
    scenes["large"] = Scene(os.path.join(base, "native-many"), small_files(sizes.many, 50))
    scenes["small"] = Scene(os.path.join(base, "native-few"), small_files(sizes.many // 10, 50))
    scenes["idle"] = Scene(os.path.join(base, "native-idle"), small_files(4, 2), equal_versions=True)
    for scene in scenes.values():
        scene.create(runner.args.vorex)
    full = scenes["full"]
    print("cp -p, sync: the same copies, each flushed (sync FILE...): the backups once all are copied,"
          " before the installation is\n  overwritten; after the other copies, the installation's and the"
          " mirror's files in the order of the copies", flush=True)
    print(f"{'case (native, ' + str(sizes.rounds) + ' rounds)':<44} {'program':>13} {'cp -p':>13}"
          f" {'ratio':>7} {'[min..max]':<13} {'cp -p, sync':>13} {'ratio':>7} {'[min..max]':<13}"
          f" {'peak':>8}", flush=True)
    results = {}
    results["full"] = compare(runner, full, sizes.rounds, durable=True)
    report(f"1 full update, {len(full.files)} files, {full.total_bytes / 2**20:.0f} MiB",
           results["full"])
    for key in ("large", "small"):
        scene = scenes[key]
        results[key] = compare(runner, scene, sizes.rounds, durable=True)
        report(f"2 small files, {len(scene.files)} x 4 KiB, half new", results[key],
               len(scene.files))
    growth_program = ((results["large"]["program"] / len(scenes["large"].files)) /
                      (results["small"]["program"] / len(scenes["small"].files)))
    growth_baseline = ((results["large"]["baseline"] / len(scenes["large"].files)) /
                       (results["small"]["baseline"] / len(scenes["small"].files)))
    print(f"2 time per file, {len(scenes['large'].files)} against {len(scenes['small'].files)} files:"
          f" program {growth_program:.3f}, cp -p {growth_baseline:.3f}", flush=True)
    idle = scenes["idle"]
    results["idle"] = compare(runner, idle, sizes.rounds_idle, durable=False)
    report("3 nothing to do, against the stand-in alone", results["idle"])
    print(f"3 start to exit, program minus stand-in: "
          f"{(results['idle']['program'] - results['idle']['baseline']) * 1000:.2f} ms", flush=True)
    if not runner.args.keep:
        for scene in scenes.values():
            shutil.rmtree(scene.root)


def against_floor(runner, scene, one, rounds):
    """The update, the durable floor and the plain floor, each on the scene
    and on the one-file scene, once each as a warm-up, then in rounds of six
    runs whose order turns around from one round to the next. A run's own
    work is its time minus its time for one file, so that the start-ups,
    which differ between a program with a dialog and a console program and
    dwarf small cases, cancel out of the ratios. A round in which an own
    work comes out at or below zero had more noise than work: its ratios
    mean nothing, and the case is counted as such. Each round gives the
    update's own work over the durable floor's, and the durable floor's over
    the plain floor's: the price of durability. The processor time of the
    runs' own work is kept beside it (the program's process alone): under a
    load it grows far less than the wall time does."""
    runs = [("update", lambda: runner.program(scene, True)),
            ("durable", lambda: runner.floor(scene, durable=True)),
            ("plain", lambda: runner.floor(scene, durable=False)),
            ("update one", lambda: runner.program(one, True)),
            ("durable one", lambda: runner.floor(one, durable=True)),
            ("plain one", lambda: runner.floor(one, durable=False))]
    for _, run in runs:
        run()
    times = {name: [] for name, _ in runs}
    own = {name: [] for name in ("update", "durable", "plain")}
    own_cpu = {name: [] for name in own}
    for i in range(rounds):
        this_round = {}
        for name, run in (runs if i % 2 == 0 else runs[::-1]):
            this_round[name] = run()
            times[name].append(this_round[name].wall)
        for name in own:
            own[name].append(this_round[name].wall - this_round[name + " one"].wall)
            own_cpu[name].append(this_round[name].cpu - this_round[name + " one"].cpu)
    result = {name: statistics.median(values) for name, values in times.items()}
    result["own"] = {name: statistics.median(values) for name, values in own.items()}
    result["own cpu"] = {name: statistics.median(values) for name, values in own_cpu.items()}
    result["noise rounds"] = sum(min(values) <= 0 for values in zip(*own.values()))
    for ratio, (over, under) in {"update/durable": ("update", "durable"),
                                 "durable/plain": ("durable", "plain"),
                                 "update/plain": ("update", "plain")}.items():
        per_round = [a / b if b else math.inf for a, b in zip(own[over], own[under])]
        result[ratio] = (statistics.median(per_round), min(per_round), max(per_round))
    return result


def run_floor_cases(runner, base, sizes, rng):
    """quorvane.exe against qvfloor.exe, durable and plain, under Wine, every
    scene on drives of its own so that one wineserver serves the whole
    section."""
    print(f"\nwine against the floor program: generating data{sizes.note} ...", flush=True)
    cases = [
        ("full update, {n} files, {mib:.0f} MiB",
         Scene(os.path.join(base, "floor-full"), full_update_files(sizes.full_files, 50, rng),
               drives=("D", "Q"))),
        ("small files, {n} x 4 KiB, half new",
         Scene(os.path.join(base, "floor-few"), small_files(sizes.many // 10, 50), drives=("E", "R"))),
        ("small files, {n} x 4 KiB, half new",
         Scene(os.path.join(base, "floor-many"), small_files(sizes.many, 50), drives=("F", "S"))),
    ]
    one = Scene(os.path.join(base, "floor-one"), [("DIR00/ONE.DAT", 4096, True)], drives=("G", "T"))
    scenes = [scene for _, scene in cases] + [one]
    for scene in scenes:
        scene.create(runner.args.wine_vorex)
        if runner.user:
            scene.chown(runner.user)
    point_drives(runner, *scenes)
    print("durable floor: qvfloor.exe --durable, the update's copies, each backup flushed right after"
          " its copy, before the\n  installed file is overwritten, then one pass flushing the installation's"
          " and the mirror's files in the order of the copies;\nplain floor: the copies alone;"
          " one file: an update of one installed file of 4 KiB, the fixed cost of a run;\nown work: a"
          " run's time minus that; ratios: medians over the rounds of one own work over another,"
          " [smallest..largest]", flush=True)
    print(f"{'case (wine, ' + str(sizes.floor_rounds) + ' rounds)':<36} {'update own':>10}"
          f" {'durable own':>11} {'plain own':>10}   {'update/durable':<22}   {'durable/plain':<22}"
          f" {'update/plain':>12}", flush=True)
    met = noisy = 0
    for label, scene in cases:
        r = against_floor(runner, scene, one, sizes.floor_rounds)
        noisy += r["noise rounds"] > 0
        met += r["noise rounds"] == 0 and r["update/durable"][0] <= 1.05
        name = label.format(n=len(scene.files), mib=scene.total_bytes / 2**20)
        print(f"{name:<36} {ms(r['own']['update']):>10} {ms(r['own']['durable']):>11}"
              f" {ms(r['own']['plain']):>10}   {spread(r['update/durable']):<22}"
              f"   {spread(r['durable/plain']):<22} {r['update/plain'][0]:12.3f}", flush=True)
        print(f"{'':<4}runs, case / one file: update {ms(r['update'])} / {ms(r['update one'])},"
              f" durable floor {ms(r['durable'])} / {ms(r['durable one'])},"
              f" plain floor {ms(r['plain'])} / {ms(r['plain one'])}", flush=True)
        cpu = r["own cpu"]
        print(f"{'':<4}processor time of the own work: update {ms(cpu['update'])},"
              f" durable floor {ms(cpu['durable'])}, plain floor {ms(cpu['plain'])}", flush=True)
        if r["noise rounds"]:
            print(f"{'':<4}an own work at or below zero in {r['noise rounds']} of {sizes.floor_rounds} rounds:"
                  f" the noise outweighs this case, whose ratios support no claim", flush=True)
    print(f"goal: the update's own work within 1.05 times the durable floor's on every case;"
          f" met on {met} of {len(cases)}" + (f" ({noisy} too noisy to tell)" if noisy else ""), flush=True)
    if not runner.args.keep:
        for scene in scenes:
            shutil.rmtree(scene.root)


def start_programs(args, scene, wine):
    """The starts to compare, keyed, labelled, as argv from the installation:
    the stand-in started as the shell starts it, the plain launcher, the
    program and, when given, an earlier build of it."""
    if wine:
        runs = [("catalog", "catalog stand-in alone: wine vorex.exe -v", ["wine", "vorex.exe", "-v"]),
                ("launcher", "plain launcher: wine qvlaunch.exe", ["wine", args.wine_launcher]),
                ("quorvane", "wine quorvane.exe", ["wine", args.wine_exe])]
        if args.wine_before:
            runs.append(("before", "wine quorvane.exe, earlier build", ["wine", args.wine_before]))
    else:
        runs = [("catalog", "catalog stand-in alone: vorex.exe -v",
                 [os.path.join(scene.install, "vorex.exe"), "-v"]),
                ("launcher", "plain launcher: qvlaunch", [args.launcher]),
                ("quorvane", "quorvane", [args.native])]
        if args.before:
            runs.append(("before", "quorvane, earlier build", [args.before]))
    return runs


def compare_starts(runner, scene, wine, rounds, gap):
    """Rounds of one start of each, always in the same order, after a
    warm-up start of each. Every start begins `gap` seconds after the last
    one ended, as a user's starts are apart; the pause lies between starts,
    in no measured interval. Each round gives the program's time over the
    launcher's and over the stand-in's alone."""
    runs = start_programs(runner.args, scene, wine)
    for _, _, argv in runs:
        runner.start(scene, argv, wine)
        time.sleep(gap)
    catalog = {key: [] for key, _, _ in runs}
    ended = {key: [] for key, _, _ in runs}
    for _ in range(rounds):
        for key, _, argv in runs:
            to_catalog, to_exit = runner.start(scene, argv, wine)
            catalog[key].append(to_catalog)
            ended[key].append(to_exit)
            time.sleep(gap)
    programs = [key for key, _, _ in runs if key in ("quorvane", "before")]
    ratios = {}
    for program in programs:
        for under in ("launcher", "catalog"):
            ratios[(program, under)] = [a / b for a, b in zip(catalog[program], catalog[under])]
    if len(programs) == 2:
        ratios[("quorvane", "before")] = [a / b for a, b in zip(catalog["quorvane"], catalog["before"])]
    return runs, catalog, ended, ratios


def run_start_cases(runner, base, rounds, gap):
    """The start with nothing to update, on the twin and, with Wine, under it:
    from the program's start to the catalog's, beside the launcher that only
    starts the catalog through the shell and the stand-in started alone."""
    platforms = [(False, Scene(os.path.join(base, "start-native"), small_files(4, 2), equal_versions=True))]
    if runner.args.wine_exe:
        platforms.append((True, Scene(os.path.join(base, "start-wine"), small_files(4, 2), equal_versions=True)))
    for wine, scene in platforms:
        scene.create(runner.args.wine_vorex if wine else runner.args.vorex)
        if wine:
            if runner.user:
                scene.chown(runner.user)
            point_drives(runner, scene)
            version = subprocess.run(["wine", "--version"], env=runner.environment(scene, True),
                                     user=runner.user, capture_output=True, text=True).stdout.strip()
            print(f"\nwine: {version}, a running wineserver (persistent) and a display without a window"
                  f" manager; {start_imports(runner.args)}", flush=True)
        where = "wine" if wine else "twin"
        built = runner.args.build_name
        if runner.args.wine_before if wine else runner.args.before:
            built += f"; earlier build: {runner.args.before_name}"
        print(f"\nstart with nothing to update ({where}, {rounds} rounds of one start each in this order,"
              f" each start {gap:g} s after the last one ended):\nfrom the program's start to the catalog's"
              f" (the stand-in's line in vorex.log); the exit is the program's own;\nquorvane: {built}", flush=True)
        runs, catalog, ended, ratios = compare_starts(runner, scene, wine, rounds, gap)
        width = max(len(label) for _, label, _ in runs)
        print(f"{'program':<{width}} {'median':>9} {'smallest':>9} {'largest':>9}   {'to exit, median':>15}")
        for key, label, _ in runs:
            exits = [t for t in ended[key] if t is not None]
            lingered = len(ended[key]) - len(exits)
            exit_text = ms1(statistics.median(exits)) if exits else "-"
            if lingered:
                exit_text += f" ({lingered} still there after 60 s, ended)"
            print(f"{label:<{width}} {ms1(statistics.median(catalog[key])):>9} {ms1(min(catalog[key])):>9}"
                  f" {ms1(max(catalog[key])):>9}   {exit_text:>15}", flush=True)
        names = {"quorvane": "quorvane", "before": "earlier build", "launcher": "launcher",
                 "catalog": "stand-in alone"}
        print("per round, median [smallest..largest]:")
        for (over, under), values in ratios.items():
            ratio = (statistics.median(values), min(values), max(values))
            print(f"  {names[over] + ' / ' + names[under]:<36} {spread(ratio)}", flush=True)
        goal = statistics.median(ratios[("quorvane", "launcher")])
        print(f"goal: quorvane within 1.1 of the plain shell launcher: {'met' if goal <= 1.1 else 'not met'}"
              f" ({where}, {goal:.3f})", flush=True)
        if not runner.args.keep:
            shutil.rmtree(scene.root)


class SlowMedium:
    """The scene's medium drive seen through bench/throttlefs.py: one
    request at a time, each open and each byte read at the given cost."""

    def __init__(self, scene, bandwidth, open_ms):
        self.scene = scene
        self.control = os.path.join(scene.root, "throttle")
        self.point = scene.drive_q
        os.makedirs(self.control)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "throttlefs.py")
        self.log = open(os.path.join(self.control, "stderr"), "w+")
        self.process = subprocess.Popen([script, "--bandwidth", str(bandwidth), "--open-ms", str(open_ms),
                                         self.point, self.control], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.sequence = 0

    def mounted(self):
        """Whether the file system answers, within 30 s; when not, why on stderr."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.process.poll() is None:
            if os.path.exists(os.path.join(self.control, "mounted")):
                return True
            time.sleep(0.01)
        self.log.seek(0)
        why = self.log.read().strip() or f"exit {self.process.poll()}"
        print(f"bench: cannot mount the slow medium over {self.point}: {why}", file=sys.stderr)
        self.unmount()
        return False

    def served(self):
        """Bytes the medium has served since the mount, its opens of files and
        every request it served."""
        self.sequence += 1
        self.process.send_signal(signal.SIGUSR1)
        counts = os.path.join(self.control, "counts")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                with open(counts) as f:
                    fields = f.read().split()
                if len(fields) == 5 and int(fields[0]) == self.sequence:
                    return int(fields[1]), int(fields[2]), int(fields[4])
            except FileNotFoundError:
                pass
            time.sleep(0.005)
        sys.exit(f"bench: the slow medium over {self.point} gave no counts")

    def unmount(self):
        if self.process.poll() is None:
            subprocess.run(["fusermount", "-u", "-z", "--", self.point], stderr=subprocess.DEVNULL)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def slow_medium_files(kind, rng):
    """Half of the files installed already, as the update finds them after
    an earlier release: 1 MiB each, or 4 to 64 KiB."""
    if kind == "large":
        return [(f"DIR{i % 10:02d}/B{i:05d}.DAT", 1 << 20, i % 2 == 0) for i in range(200)]
    return [(f"DIR{i % 50:02d}/S{i:05d}.DAT", rng.randint(4096, 65536), i % 2 == 0) for i in range(2000)]


def timed_to_exit(runner, scene, argv, wine, as_user):
    """Seconds from the start of argv in the installation to its exit, its
    exit status and the last of what it wrote on stderr."""
    env = runner.environment(scene, wine)
    # A file, not a pipe: the Wine services a run starts keep its stderr
    # open long after it ended.
    with open(os.path.join(scene.root, "stderr.txt"), "w+b") as errors:
        started = time.perf_counter()
        code = subprocess.run(argv, cwd=scene.install, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=errors, user=as_user,
                              group=as_user and pwd.getpwnam(as_user).pw_gid).returncode
        seconds = time.perf_counter() - started
        errors.seek(0)
        return seconds, code, errors.read()[-2000:].decode(errors="replace")


def update_to_catalog(runner, scene, wine, as_user, limit=600):
    """One update: seconds from the program's start to the catalog's, the
    stand-in's line in vorex.log, polled as the start section polls it.
    The program must then end, the installation updated."""
    log = os.path.join(scene.install, "vorex.log")
    before = file_size(log)
    argv = ["wine", runner.args.wine_exe] if wine else [runner.args.native]
    started = time.perf_counter()
    process = subprocess.Popen(argv, cwd=scene.install, env=runner.environment(scene, wine),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, user=as_user,
                               group=as_user and pwd.getpwnam(as_user).pw_gid)
    while file_size(log) <= before:
        if time.perf_counter() - started > limit or process.poll() not in (None, 0):
            process.kill()
            sys.exit(f"bench: {' '.join(argv)} never started the catalog in {scene.root}"
                     f" (exit {process.poll()})")
        time.sleep(0.0002)
    catalog = time.perf_counter() - started
    try:
        code = process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        sys.exit(f"bench: {' '.join(argv)} did not end in {scene.root}")
    time.sleep(0.15 if wine else 0.02)
    if code != 0 or scene.installed_line() != NEW_LINE:
        sys.exit(f"bench: {' '.join(argv)} did not update {scene.root} (exit {code},"
                 f" installed line {scene.installed_line()!r})")
    return catalog


def slow_medium_runs(runner, scene):
    """The runs of a round, keyed, labelled, each giving its seconds: one
    read of the medium, then on each platform the durable floor and the
    update. Every run but the one read starts from the installation as
    it was before the update."""
    user = runner.user
    medium = shlex.quote(scene.medium)
    reader = ["sh", "-c", f"find {medium} -type f -exec cat -- {{}} + >/dev/null"]

    def one_read():
        os.sync()
        seconds, code, errors = timed_to_exit(runner, scene, reader, False, None)
        if code != 0:
            sys.exit(f"bench: the one read of {scene.medium} failed (exit {code}): {errors}")
        return seconds

    def floor(wine):
        def run():
            scene.reset()
            os.sync()
            program = runner.args.wine_floor if wine else runner.args.native_floor
            argv = (["wine"] if wine else []) + [program, "--durable"] + scene.floor_arguments()
            seconds, code, errors = timed_to_exit(runner, scene, argv, wine, user)
            if code != 0 or scene.installed_line() != NEW_LINE:
                sys.exit(f"bench: the floor program did not copy {scene.root} (exit {code}): {errors}")
            return seconds
        return run

    def update(wine):
        def run():
            scene.reset()
            # The twin and Wine share the scene, each starting its own build
            # of the stand-in.
            stand_in = os.path.join(scene.install, "vorex.exe")
            shutil.copy2(runner.args.wine_vorex if wine else runner.args.vorex, stand_in)
            if scene.owner:
                os.chown(stand_in, *scene.owner)
            os.sync()
            return update_to_catalog(runner, scene, wine, user)
        return run

    def wine_read():
        os.sync()
        argv = ["wine", runner.args.wine_floor, "--read", scene.floor_arguments()[0]]
        seconds, code, errors = timed_to_exit(runner, scene, argv, True, user)
        if code != 0:
            sys.exit(f"bench: the one read of {scene.medium} under Wine failed (exit {code}): {errors}")
        return seconds

    runs = [("read", "one read of the medium (find | cat)", one_read),
            ("floor twin", "durable floor, twin: qvfloor --durable", floor(False)),
            ("update twin", "update, twin: quorvane", update(False))]
    if runner.args.wine_exe:
        runs += [("read wine", "one read, wine: qvfloor.exe --read", wine_read),
                 ("floor wine", "durable floor, wine: qvfloor.exe --durable", floor(True)),
                 ("update wine", "update, wine: quorvane.exe", update(True))]
    return runs


def compare_on_slow_medium(runner, scene, medium, rounds):
    """A warm-up of each run, then rounds in turning order; the seconds, and
    the bytes the medium served, its opens and all its requests, per run."""
    runs = slow_medium_runs(runner, scene)
    for _, _, run in runs:
        run()
    seconds = {key: [] for key, _, _ in runs}
    served = {key: [] for key, _, _ in runs}
    opens = {key: [] for key, _, _ in runs}
    requests = {key: [] for key, _, _ in runs}
    for i in range(rounds):
        for key, _, run in (runs if i % 2 == 0 else runs[::-1]):
            bytes_before, opens_before, requests_before = medium.served()
            seconds[key].append(run())
            bytes_after, opens_after, requests_after = medium.served()
            served[key].append(bytes_after - bytes_before)
            opens[key].append(opens_after - opens_before)
            requests[key].append(requests_after - requests_before)
    return runs, seconds, served, opens, requests


LOCAL_OPENS = 20000


def opens_beside_medium(runner, scene, wine, count=LOCAL_OPENS):
    """qvopens: milliseconds for `count` opens of the installed release line
    alone and beside a thread opening the medium's files, and that thread's
    opens meanwhile; None where the program is not given."""
    program = runner.args.wine_opens if wine else runner.args.native_opens
    if not program:
        return None
    install, medium = scene.drives
    argv = (["wine"] if wine else []) + [program, f"{medium}:\\APLI\\PGM\\", f"{install}:\\CAT\\APLI\\VERSION.INI",
                                         str(count)]
    user = runner.user if wine else None
    result = subprocess.run(argv, cwd=scene.install, env=runner.environment(scene, wine), stdin=subprocess.DEVNULL,
                            capture_output=True, user=user, group=user and pwd.getpwnam(user).pw_gid)
    match = re.search(rb"(\d+) ms alone, (\d+) ms beside (\d+) opens", result.stdout)
    if result.returncode != 0 or not match:
        sys.exit(f"bench: {' '.join(argv)} failed (exit {result.returncode}):"
                 f" {result.stderr.decode(errors='replace')[-500:]}")
    return tuple(int(field) for field in match.groups())


def report_opens_beside_medium(runner, scene):
    """What the medium's opens cost another thread's opens of a local file,
    on each platform: on Windows only a shared device makes them wait."""
    for where, wine in (("twin", False), ("wine", True)):
        if wine and not runner.args.wine_exe:
            continue
        figures = opens_beside_medium(runner, scene, wine)
        if figures is None:
            continue
        alone, beside, medium_opens = figures
        print(f"  local opens beside the medium's opens / alone ({where}): {beside / max(alone, 1):.2f}"
              f" ({LOCAL_OPENS} opens of the installed VERSION.INI: {alone} ms alone, {beside} ms beside"
              f" {medium_opens} opens of the medium)", flush=True)


def run_slow_medium_cases(runner, base, quick, rng):
    """The update, the durable floor and one read of the medium, all through
    a slow medium: one request at a time, a cost per open and a bandwidth."""
    bandwidth, open_ms = (40e6, 5) if quick else (10e6, 20)
    rounds = 2 if quick else 3
    if os.geteuid() != 0:
        print("\nslow medium: skipped: mounting it for every user wants root", flush=True)
        return
    cases = [("200 files of 1 MiB, half installed",
              Scene(os.path.join(base, "slow-large"), slow_medium_files("large", rng), drives=("D", "Q"))),
             ("2,000 files of 4-64 KiB, half installed",
              Scene(os.path.join(base, "slow-small"), slow_medium_files("small", rng), drives=("E", "R")))]
    print(f"\nslow medium: generating data ...", flush=True)
    for _, scene in cases:
        scene.create(runner.args.wine_vorex if runner.args.wine_exe else runner.args.vorex)
        # The twin too finds the drives by the scene's own letters.
        for letter, target in zip(scene.drives, ("../../d", "../../q")):
            link = os.path.join(scene.prefix, "dosdevices", letter.lower() + ":")
            if not os.path.lexists(link):
                os.symlink(target, link)
        if runner.user:
            scene.chown(runner.user)
    if runner.args.wine_exe:
        point_drives(runner, *(scene for _, scene in cases))
    media = []
    for _, scene in cases:
        medium = SlowMedium(scene, bandwidth, open_ms)
        if not medium.mounted():
            for other in media:
                other.unmount()
            print("slow medium: skipped: FUSE cannot mount here (bench/throttlefs.py, above)", flush=True)
            return
        media.append(medium)
    try:
        print(f"slow medium: bench/throttlefs.py over the medium's drive, {bandwidth / 1e6:g} MB/s,"
              f" {open_ms:g} ms per open, one operation at a time; {rounds} rounds after a warm-up of each,"
              f" in turning order;\none read: find MEDIUM -type f -exec cat {{}} + >/dev/null, every medium file"
              f" opened and read once; under Wine also qvfloor.exe --read, each file opened and read once by a"
              f" Windows program;\ndurable floor: qvfloor --durable, the update's copies alone; update:"
              f" from the program's start to the catalog's (the stand-in's line in vorex.log); read/listed:"
              f" bytes the medium served over the bytes of its files;\nopens/file: the medium's opens of"
              f" files over its files; requests/file: every request the medium served (lookups and"
              f" attributes too) over its files", flush=True)
        for (label, scene), medium in zip(cases, media):
            listed = sum(os.path.getsize(os.path.join(top, name))
                         for top, _, names in os.walk(scene.medium) for name in names)
            files = sum(len(names) for _, _, names in os.walk(scene.medium))
            runs, seconds, served, opens, requests = compare_on_slow_medium(runner, scene, medium, rounds)
            print(f"\n{label}, {files} files with the release line, {listed / 2**20:.1f} MiB listed")
            width = max(len(text) for _, text, _ in runs)
            print(f"{'run':<{width}} {'median':>10} {'smallest':>10} {'largest':>10}   read/listed"
                  f"  opens/file  requests/file")
            for key, text, _ in runs:
                values = seconds[key]
                print(f"{text:<{width}} {ms(statistics.median(values)):>10} {ms(min(values)):>10}"
                      f" {ms(max(values)):>10}   {statistics.median(served[key]) / listed:11.3f}"
                      f"  {statistics.median(opens[key]) / files:10.2f}"
                      f"  {statistics.median(requests[key]) / files:13.2f}", flush=True)
            for where in ("twin", "wine"):
                if f"update {where}" not in seconds:
                    continue
                update = seconds[f"update {where}"]
                unders = [("read", "one read"), (f"floor {where}", "durable floor")]
                if where == "wine":
                    unders.insert(1, ("read wine", "one read through Wine"))
                for under, name in unders:
                    per_round = [a / b for a, b in zip(update, seconds[under])]
                    ratio = (statistics.median(per_round), min(per_round), max(per_round))
                    print(f"  update / {name} ({where}): {spread(ratio)}", flush=True)
            for where in ("twin", "wine"):
                if f"update {where}" not in seconds:
                    continue
                ratio = statistics.median([a / b for a, b in zip(seconds[f"update {where}"], seconds["read"])])
                print(f"goal: the update within 1.05 of one read of the medium:"
                      f" {'met' if ratio <= 1.05 else 'not met'} ({where}, {ratio:.3f})", flush=True)
            report_opens_beside_medium(runner, scene)
    finally:
        for medium in media:
            medium.unmount()
    if not runner.args.keep:
        for _, scene in cases:
            shutil.rmtree(scene.root)


def start_imports(args):
    """The DLLs each Windows program of the start imports, as the loader
    reads them, where the mingw objdump is at hand."""
    objdump = shutil.which("i686-w64-mingw32-objdump")
    if not objdump:
        return "imports not read (no i686-w64-mingw32-objdump)"
    programs = [("qvlaunch.exe", args.wine_launcher), ("quorvane.exe", args.wine_exe)]
    if args.wine_before:
        programs.append(("earlier quorvane.exe", args.wine_before))
    parts = []
    for name, path in programs:
        headers = subprocess.run([objdump, "-p", path], capture_output=True, text=True).stdout
        dlls = [line.split(":", 1)[1].strip().upper() for line in headers.splitlines()
                if line.strip().startswith("DLL Name:")]
        parts.append(f"{name} imports {' '.join(sorted(dlls))}")
    return "; ".join(parts)


def file_size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return 0


def ms1(seconds):
    return f"{seconds * 1000:.1f} ms"


def spread(ratio):
    return f"{ratio[0]:.3f} [{ratio[1]:.3f}..{ratio[2]:.3f}]"


def ms(seconds):
    return f"{seconds * 1000:.0f} ms"


def point_drives(runner, *scenes):
    """The Wine prefix's drives at these scenes (D: and Q: unless a scene
    names others), with a fresh wineserver kept alive between the runs, so
    that every run pays the same start-up."""
    devices = os.path.join(runner.args.wine_prefix, "dosdevices")
    env = runner.environment(scenes[0], True)
    subprocess.run(["wineserver", "-k"], env=env, user=runner.user, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, user=runner.user)
    for scene in scenes:
        for letter, target in zip(scene.drives, (scene.drive_d, scene.drive_q)):
            link = os.path.join(devices, letter.lower() + ":")
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(target, link)
    # The server outlives this call: it must not hold this script's output open.
    subprocess.run(["wineserver", "-p"], env=env, user=runner.user, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--native", required=True, help="the native program")
    parser.add_argument("--vorex", required=True, help="the native catalog stand-in")
    parser.add_argument("--wine-exe", help="quorvane.exe; Wine cases only with it")
    parser.add_argument("--wine-vorex", help="the Windows catalog stand-in")
    parser.add_argument("--wine-floor", help="qvfloor.exe, the update's copies alone; with --wine-exe")
    parser.add_argument("--wine-prefix", help="an initialised Wine prefix")
    parser.add_argument("--wine-user", default="qvtest")
    parser.add_argument("--display", default="")
    parser.add_argument("--dir", required=True, help="folder for the generated data")
    parser.add_argument("--time", default="/usr/bin/time", help="GNU time")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--wine-full", action="store_true",
                        help="the full sizes under Wine even where it runs emulated (an hour or more)")
    parser.add_argument("--keep", action="store_true", help="keep the generated data")
    parser.add_argument("--start", action="store_true",
                        help="only the start with nothing to update, to the catalog's start")
    parser.add_argument("--launcher", help="the native qvlaunch; with --start")
    parser.add_argument("--wine-launcher", help="qvlaunch.exe; with --start and --wine-exe")
    parser.add_argument("--before", help="the native program of an earlier build, beside it; with --start")
    parser.add_argument("--wine-before", help="quorvane.exe of an earlier build, beside it; with --start")
    parser.add_argument("--build-name", default="this build", help="what the program is built from")
    parser.add_argument("--before-name", default="earlier build", help="what the earlier build is built from")
    parser.add_argument("--slow-medium", action="store_true",
                        help="only the update beside one read of a slow medium and the durable floor on it")
    parser.add_argument("--native-floor", help="the native qvfloor; with --slow-medium")
    parser.add_argument("--native-opens", help="the native qvopens; with --slow-medium")
    parser.add_argument("--wine-opens", help="qvopens.exe; with --slow-medium and --wine-exe")
    parser.add_argument("--gap", type=float, default=2.0,
                        help="seconds from the end of one start to the next; with --start")
    args = parser.parse_args()
    if args.wine_exe and not (args.wine_vorex and args.wine_prefix):
        parser.error("--wine-exe wants --wine-vorex and --wine-prefix")
    if args.start and not (args.launcher and (args.wine_launcher or not args.wine_exe)):
        parser.error("--start wants --launcher, and --wine-launcher with --wine-exe")
    if args.wine_exe and not args.start and not args.wine_floor:
        parser.error("--wine-exe wants --wine-floor")
    if args.slow_medium and not args.native_floor:
        parser.error("--slow-medium wants --native-floor")

    started = time.monotonic()
    how = i386_code()

    # Three runs a round (the program, cp -p, cp -p with its flushes).
    class Native:
        full_files = 400 if args.quick else 2000
        many = 4000 if args.quick else 20000
        rounds = 3
        rounds_idle = 7 if args.quick else 21

    # Against the floor program the cases have the update's own sizes where
    # Wine runs the 32-bit program natively: the update's own work must be
    # seconds for the difference of two runs to mean much. Through an
    # emulator a file costs ten times as much or more, and 20,000 files would
    # take hours a run: a tenth of the sizes there, and half of that for a
    # quick look (smaller, the floor's own work drowns in the noise of a
    # Wine start); the ratio of 10 between the two small-file counts stays.
    class Floor:
        if how == "natively" or args.wine_full:
            full_files, many = (200, 2000) if args.quick else (2000, 20000)
            note = ""
        else:
            full_files, many = (100, 1000) if args.quick else (200, 2000)
            note = "; Wine runs emulated here: the cases are scaled down"
        floor_rounds = 2 if args.quick else 3

    runner = Runner(args)
    kind = file_system(os.path.realpath(args.dir))
    print(f"machine: {machine()}, {os.uname().machine}, i386 code runs {how};"
          f" data on {kind} ({args.dir}); load {os.getloadavg()[0]:.2f}")
    if kind in ("tmpfs", "ramfs") and not args.start:
        print("the data is in memory: a flush costs nothing there, so the durable figures"
              " show no price of durability", flush=True)
    if args.slow_medium:
        run_slow_medium_cases(runner, args.dir, args.quick, random.Random(5))
    elif args.start:
        run_start_cases(runner, args.dir, 7 if args.quick else 21, args.gap)
    else:
        print("times are medians; ratio is the median of program/baseline per round;"
              " peak is the program's maximum resident set")
        run_cases(runner, args.dir, Native, random.Random(5))
        if args.wine_exe:
            run_floor_cases(runner, args.dir, Floor, random.Random(5))
    if args.wine_exe:
        subprocess.run(["wineserver", "-k"], env=runner.environment(None, True),
                       user=runner.user, stderr=subprocess.DEVNULL)
    print(f"\nload at the end {os.getloadavg()[0]:.2f}; the run took"
          f" {(time.monotonic() - started) / 60:.1f} minutes")


if __name__ == "__main__":
    main()
