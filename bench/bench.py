#!/usr/bin/env python3
"""Times the update against the operating system's own copy of the same bytes.

Builds each scene (installation, medium, mirror, drive links) in a temporary
folder, runs the program and its baseline alternately after a warm-up, and
prints medians, the median of the per-pair ratios and the program's peak
memory as the kernel accounts it (ru_maxrss, through GNU time).
It prints figures only; it judges nothing.
"""
import argparse
import math
import os
import pwd
import random
import shlex
import shutil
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
        mirror. --parents makes the missing directories as the program does."""
        existing = [r for r, _, installed in self.files if installed] + ["VERSION.INI"]
        every = [r for r, _, _ in self.files] + ["VERSION.INI"]
        q = shlex.quote
        lines = [
            "set -e",
            f"cd {q(self.install)} && cp -p --parents -- {' '.join(map(q, existing))} {q(self.backup)}",
            f"cd {q(self.medium)} && cp -p --parents -- {' '.join(map(q, every))} {q(self.install)}",
            f"cd {q(self.medium)} && cp -p --parents -- {' '.join(map(q, every))} {q(self.mirror)}",
        ]
        if self.equal_versions:
            lines = ["set -e"]
        write(self.baseline_script, ("\n".join(lines) + "\n").encode())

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
        """Seconds from start to exit, and the peak resident size in KiB.

        The peak comes from GNU time, which reports the kernel's ru_maxrss of
        the command alone; the ru_maxrss of a child of this script would also
        count this interpreter's pages, which the child holds until its exec.
        Both sides of a pair pass through it, so its start-up cancels out."""
        record = os.path.join(scene.root, "peak.txt")
        started = time.perf_counter()
        process = subprocess.Popen([self.args.time, "-f", "%M", "-o", record] + argv,
                                   cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   user=as_user, group=as_user and pwd.getpwnam(as_user).pw_gid)
        process.wait()
        elapsed = time.perf_counter() - started
        with open(record) as f:
            peak = int(f.read().split()[-1])
        return elapsed, peak, process.returncode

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
        elapsed, peak, code = self.measure(scene, argv, scene.install, self.environment(scene, wine), as_user)
        self.wait_for_catalog(scene, before, wine)
        expected = OLD_LINE if scene.equal_versions else NEW_LINE
        if code != 0 or scene.installed_line() != expected:
            sys.exit(f"bench: the program did not update {scene.root} (exit {code}, "
                     f"installed line {scene.installed_line()!r})")
        return elapsed, peak

    def baseline(self, scene, wine):
        scene.reset()
        os.sync()
        as_user = self.user if wine else None
        if scene.equal_versions:
            before = scene.vorex_starts()
            argv = (["wine", os.path.join(scene.install, "vorex.exe"), "-v"] if wine
                    else [os.path.join(scene.install, "vorex.exe"), "-v"])
            elapsed, peak, code = self.measure(scene, argv, scene.install,
                                               self.environment(scene, wine), as_user)
            self.wait_for_catalog(scene, before, wine)
        else:
            elapsed, peak, code = self.measure(scene, ["sh", scene.baseline_script], scene.root,
                                               self.environment(scene, False), as_user)
        if code != 0:
            sys.exit(f"bench: the baseline failed in {scene.root} (exit {code})")
        return elapsed, peak


    def floor(self, scene):
        """qvfloor.exe under Wine: the update's copies alone."""
        scene.reset()
        os.sync()
        argv = ["wine", self.args.wine_floor] + scene.floor_arguments()
        elapsed, _, code = self.measure(scene, argv, scene.install, self.environment(scene, True), self.user)
        if code != 0 or scene.installed_line() != NEW_LINE:
            sys.exit(f"bench: the floor program did not copy {scene.root} (exit {code})")
        return elapsed


def compare(runner, scene, wine, pairs):
    """A warm-up of each, then pairs in alternating order."""
    runner.program(scene, wine)
    runner.baseline(scene, wine)
    programs, baselines, ratios, peaks = [], [], [], []
    for i in range(pairs):
        if i % 2 == 0:
            p, peak = runner.program(scene, wine)
            b, _ = runner.baseline(scene, wine)
        else:
            b, _ = runner.baseline(scene, wine)
            p, peak = runner.program(scene, wine)
        programs.append(p)
        baselines.append(b)
        ratios.append(p / b)
        peaks.append(peak)
    return {"program": statistics.median(programs), "baseline": statistics.median(baselines),
            "ratio": statistics.median(ratios), "peak": max(peaks),
            "spread": (min(ratios), max(ratios))}


def report(label, result, files=None):
    line = (f"{label:<44} {result['program'] * 1000:10.1f} ms {result['baseline'] * 1000:10.1f} ms"
            f" {result['ratio']:7.3f}  [{result['spread'][0]:.3f}..{result['spread'][1]:.3f}]"
            f" {result['peak'] / 1024:8.1f} MiB")
    print(line, flush=True)
    if files:
        print(f"{'':<44} {result['program'] / files * 1e6:10.1f} us/file"
              f" {result['baseline'] / files * 1e6:7.1f} us/file", flush=True)


def machine():
    cores = os.cpu_count()
    with open("/proc/meminfo") as f:
        total = int(f.readline().split()[1]) / (1024 * 1024)
    return f"{cores} cores, {total:.0f} GiB"


def file_system(path):
    found = ""
    with open("/proc/mounts") as f:
        best = -1
        for line in f:
            _, point, kind = line.split()[:3]
            if path.startswith(point) and len(point) > best:
                best, found = len(point), kind
    return found


def run_cases(runner, base, tag, wine, sizes, rng):
    scenes = {}
    print(f"\n{tag}: generating data ...", flush=True)
    scenes["full"] = Scene(os.path.join(base, f"{tag}-full"),
                           full_update_files(sizes.full_files, 50, rng))
    scenes["large"] = Scene(os.path.join(base, f"{tag}-many"), small_files(sizes.many, 50))
    scenes["small"] = Scene(os.path.join(base, f"{tag}-few"), small_files(sizes.many // 10, 50))
    scenes["idle"] = Scene(os.path.join(base, f"{tag}-idle"), small_files(4, 2), equal_versions=True)
    vorex = runner.args.wine_vorex if wine else runner.args.vorex
    for scene in scenes.values():
        scene.create(vorex)
        if wine and runner.user:
            scene.chown(runner.user)
    full = scenes["full"]
    print(f"{'case (' + tag + ')':<44} {'program':>13} {'baseline':>13} {'ratio':>7}"
          f"  {'[min..max]':<13} {'peak':>8}", flush=True)
    pairs = sizes.pairs
    results = {}
    if wine:
        point_drives(runner, full)
    results["full"] = compare(runner, full, wine, pairs)
    report(f"1 full update, {len(full.files)} files, {full.total_bytes / 2**20:.0f} MiB",
           results["full"])
    for key in ("large", "small"):
        scene = scenes[key]
        if wine:
            point_drives(runner, scene)
        results[key] = compare(runner, scene, wine, pairs)
        report(f"2 small files, {len(scene.files)} x 4 KiB, half new", results[key],
               len(scene.files))
    growth_program = ((results["large"]["program"] / len(scenes["large"].files)) /
                      (results["small"]["program"] / len(scenes["small"].files)))
    growth_baseline = ((results["large"]["baseline"] / len(scenes["large"].files)) /
                       (results["small"]["baseline"] / len(scenes["small"].files)))
    print(f"2 time per file, {len(scenes['large'].files)} against {len(scenes['small'].files)} files:"
          f" program {growth_program:.3f}, baseline {growth_baseline:.3f}", flush=True)
    idle = scenes["idle"]
    if wine:
        point_drives(runner, idle)
    results["idle"] = compare(runner, idle, wine, sizes.pairs_idle)
    report("3 nothing to do, against the stand-in alone", results["idle"])
    print(f"3 start to exit, program minus stand-in: "
          f"{(results['idle']['program'] - results['idle']['baseline']) * 1000:.2f} ms", flush=True)
    if not runner.args.keep:
        for scene in scenes.values():
            shutil.rmtree(scene.root)


def against_floor(runner, scene, one, rounds):
    """The update and the floor program on the scene and on the one-file
    scene, once each as a warm-up, then in rounds of four runs whose order
    turns around from one round to the next. Each round gives the update's
    own work (its time minus its time for one file) over the floor's own
    work (the same for the floor), so that the start-ups, which differ
    between a program with a dialog and a console program and dwarf small
    cases, cancel out of the ratio."""
    runs = [("program", lambda: runner.program(scene, True)[0]),
            ("floor", lambda: runner.floor(scene)),
            ("program one", lambda: runner.program(one, True)[0]),
            ("floor one", lambda: runner.floor(one))]
    for _, run in runs:
        run()
    times = {name: [] for name, _ in runs}
    ratios = []
    for i in range(rounds):
        this_round = {}
        for name, run in (runs if i % 2 == 0 else runs[::-1]):
            this_round[name] = run()
            times[name].append(this_round[name])
        ratios.append((this_round["program"] - this_round["program one"]) /
                      (this_round["floor"] - this_round["floor one"]))
    result = {name: statistics.median(values) for name, values in times.items()}
    result.update(ratio=statistics.median(ratios), spread=(min(ratios), max(ratios)))
    return result


def run_floor_cases(runner, base, sizes, rng):
    """quorvane.exe against qvfloor.exe under Wine, every scene on drives of
    its own so that one wineserver serves the whole section."""
    print("\nwine against the floor program: generating data ...", flush=True)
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
    print("one file: an update of one installed file of 4 KiB, the fixed cost of a run;"
          " own work: a run's time minus that;\nratio: the median over the rounds of"
          " the update's own work / the floor's own work", flush=True)
    print(f"{'case (wine, ' + str(sizes.floor_rounds) + ' rounds)':<40} {'update':>9} {'one file':>9}"
          f" {'floor':>9} {'one file':>9} {'update own':>11} {'floor own':>10} {'ratio':>7}  [min..max]",
          flush=True)
    met = 0
    for label, scene in cases:
        r = against_floor(runner, scene, one, sizes.floor_rounds)
        own_program = r["program"] - r["program one"]
        own_floor = r["floor"] - r["floor one"]
        met += r["ratio"] <= 1.1
        name = label.format(n=len(scene.files), mib=scene.total_bytes / 2**20)
        print(f"{name:<40} {ms(r['program']):>9} {ms(r['program one']):>9} {ms(r['floor']):>9}"
              f" {ms(r['floor one']):>9} {ms(own_program):>11} {ms(own_floor):>10} {r['ratio']:7.3f}"
              f"  [{r['spread'][0]:.3f}..{r['spread'][1]:.3f}]", flush=True)
    print(f"goal: the update's own work within 1.1 times the floor's on every case;"
          f" met on {met} of {len(cases)}", flush=True)
    if not runner.args.keep:
        for scene in scenes:
            shutil.rmtree(scene.root)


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
    parser.add_argument("--wine-floor", help="qvfloor.exe, the update's copies alone")
    parser.add_argument("--wine-prefix", help="an initialised Wine prefix")
    parser.add_argument("--wine-user", default="qvtest")
    parser.add_argument("--display", default="")
    parser.add_argument("--dir", required=True, help="folder for the generated data")
    parser.add_argument("--time", default="/usr/bin/time", help="GNU time")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the generated data")
    args = parser.parse_args()

    class Native:
        full_files = 400 if args.quick else 2000
        many = 4000 if args.quick else 20000
        pairs = 3 if args.quick else 5
        pairs_idle = 7 if args.quick else 21

    # Wine is far slower per file (on some hosts it runs the 32-bit program
    # through an emulator), so its cases are scaled down to stay in minutes;
    # the ratio of 10 between the two small-file counts stays.
    class Wine:
        full_files = 100 if args.quick else 200
        many = 400 if args.quick else 1000
        pairs = 2 if args.quick else 3
        pairs_idle = 3 if args.quick else 5

    # Against the floor program the cases keep their full size: the update's
    # own work must be seconds for the difference of two runs to mean much.
    class Floor:
        full_files = 200 if args.quick else 2000
        many = 2000 if args.quick else 20000
        floor_rounds = 2 if args.quick else 3

    runner = Runner(args)
    print(f"machine: {machine()}, {os.uname().machine}; data on {file_system(os.path.realpath(args.dir))}"
          f" ({args.dir}); load {os.getloadavg()[0]:.2f}")
    print("times are medians; ratio is the median of program/baseline per pair;"
          " peak is the program's maximum resident set")
    run_cases(runner, args.dir, "native", False, Native, random.Random(5))
    if args.wine_exe:
        run_cases(runner, args.dir, "wine", True, Wine, random.Random(5))
        if args.wine_floor:
            run_floor_cases(runner, args.dir, Floor, random.Random(5))
        subprocess.run(["wineserver", "-k"], env=runner.environment(None, True),
                       user=runner.user, stderr=subprocess.DEVNULL)
    print(f"\nload at the end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
