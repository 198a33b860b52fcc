# What the Wine test scripts (dialog.sh, busy-update.sh, end-requests.sh,
# faults.sh, powercut.sh) share: their opening (the Windows build, the tools,
# the output folder, the verdicts), the check that an update was installed
# whole, the Wine session they run their cases in (the ordinary user Wine
# runs as, the prefix and its environment, the run of a case's session
# script in a virtual display with the case's folders as the drives D: and
# Q:), and the file system that stops the program where a case says
# (tests/wine/powerfs.py). Sourced with bash by those scripts first of all,
# once they have set ROOT, the clone. Not executable: it is no test of its
# own.
#
#   windows_build DIR FILE...    sets BUILD to DIR, each FILE in it
#   need_tools TOOL...
#   output_folder OWN NAME DEFAULT   sets OUT
#   pass MESSAGE, fail MESSAGE   a check's verdict; FAILED is 1 after a fail,
#                                and each fail's message joins PROBLEMS (which
#                                a script may empty between its cases)
#   skip MESSAGE                 a case that cannot run here, and why
#
# Once a script has given a verdict, it ends with GoogleTest-style lines
# that count each check as a case (passed, failed, skipped), so that a case
# skipped inside a script is counted as skipped, not as passed.
#   expect_medium_installed CASE DIR
#   wine_session LOCALE          sets WINE_USER, RUNAS, PREFIX and WINE_ENV,
#                                makes the prefix where there is none yet,
#                                gives it the settings of prefix-settings.sh
#                                and writes $OUT/session-lib.sh
#   link_drives DIR              D: is DIR/d, Q: is DIR/q
#   run_session DIR SCRIPT [NAME=VALUE...]
#   powerfs_ready                whether powerfs mounts here; after it the
#                                session scripts can run_on_powerfs
#
# A script that cannot run ends with status 77 (skipped), or with 1 when
# it sets CANNOT_RUN=fail first: a script CI must always be able to run.

FAILED=0
PROBLEMS=()
PASSES=0
FAILURES=()
SKIPS=()
pass() {
  echo "ok   $*"
  PASSES=$((PASSES + 1))
}
fail() {
  echo "FAIL $*"
  FAILED=1
  PROBLEMS+=("$*")
  FAILURES+=("$*")
}
skip() {
  echo "SKIP $*"
  SKIPS+=("$*")
}

# The verdicts counted, as GoogleTest ends a run; nothing when the script
# gave none (it could not run at all, and its status says so).
report_verdicts() {
  local one
  [ $((PASSES + ${#FAILURES[@]} + ${#SKIPS[@]})) -gt 0 ] || return 0
  echo "[  PASSED  ] $PASSES tests."
  if [ ${#SKIPS[@]} -gt 0 ]; then
    echo "[  SKIPPED ] ${#SKIPS[@]} tests, listed below:"
    for one in "${SKIPS[@]}"; do echo "[  SKIPPED ] $one"; done
  fi
  if [ ${#FAILURES[@]} -gt 0 ]; then
    echo "[  FAILED  ] ${#FAILURES[@]} tests, listed below:"
    for one in "${FAILURES[@]}"; do echo "[  FAILED  ] $one"; done
  fi
}
trap report_verdicts EXIT

cannot_run() {
  if [ "${CANNOT_RUN:-skip}" = fail ]; then
    echo "FAIL $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

# windows_build DIR FILE...: DIR (default $QV_WIN32_BUILD, else build/win32
# of the clone) holds a Windows build with each FILE; BUILD is its absolute
# path.
windows_build() {
  local dir=${1:-${QV_WIN32_BUILD:-$ROOT/build/win32}} file
  shift
  BUILD=$(cd "$dir" 2>/dev/null && pwd) || cannot_run "no build folder $dir"
  for file in "$@"; do
    [ -f "$BUILD/$file" ] || cannot_run "$BUILD/$file is missing"
  done
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || cannot_run "$tool is not installed (tools/install-deps.sh installs it)"
  done
}

# output_folder OWN NAME DEFAULT: OUT is OWN, the folder the script's own
# variable names, else NAME in CI's artifacts ($QV_ARTIFACTS), else
# DEFAULT; made, and made absolute.
output_folder() {
  OUT=${1:-${QV_ARTIFACTS:+$QV_ARTIFACTS/$2}}
  OUT=${OUT:-$3}
  mkdir -p "$OUT"
  OUT=$(cd "$OUT" && pwd)
}

# expect_medium_installed CASE DIR: the installation DIR/d/CAT/APLI and its
# mirror DIR/d/CAT/QRBDATA/APLI hold each file of the medium DIR/q/APLI/PGM
# with the medium's bytes, and no file of theirs is read-only: an update
# installed whole.
expect_medium_installed() {
  local name=$1 dir=$2 file differ=() copies=0 stuck
  local pgm=$2/q/APLI/PGM app=$2/d/CAT/APLI mirror=$2/d/CAT/QRBDATA/APLI
  for file in $(cd "$pgm" && find . -type f | sed 's|^\./||' | sort); do
    cmp -s "$pgm/$file" "$app/$file" || differ+=("installed $file")
    cmp -s "$pgm/$file" "$mirror/$file" || differ+=("mirrored $file")
    copies=$((copies + 2))
  done
  if [ ${#differ[@]} -eq 0 ]; then
    pass "$name: the installation and the mirror hold the medium's bytes"
  elif [ ${#differ[@]} -le 8 ]; then
    fail "$name: not the medium's bytes: ${differ[*]}"
  else
    fail "$name: ${#differ[@]} of $copies copies lack the medium's bytes, such as: ${differ[*]:0:8}"
  fi
  stuck=$(find "$app" "$mirror" -type f ! -perm -u=w | sed "s|^$dir/||")
  if [ -z "$stuck" ]; then
    pass "$name: nothing read-only in the installation or the mirror"
  else
    fail "$name: read-only in the installation or the mirror: $(echo $stuck)"
  fi
}

# Helpers for the session scripts, which run as the Wine user and read them
# from $OUT/session-lib.sh (the clone itself may be unreadable to that user).
# q ARG...: the inspector on the program's desktop.
q() { echo "$(date +%T) qvinspect $*" >&2; wine qvinspect.exe --desktop=qv "$@" | tr -d '\r'; }
# wait_for SECONDS COMMAND...: runs COMMAND every tenth of a second until it
# succeeds; fails when it has not after SECONDS.
wait_for() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
# run_on_powerfs STOP ENDING [AT_STOP [FOLDER]]: quorvane.exe started in
# D:\CAT\APLI with D: on powerfs (the command POWERFS, which powerfs_ready
# gives the session scripts), whose notes go to $QV_CASE/fs. With a STOP
# (powerfs's --cut-after OP:PATH[#N]) it is stopped right after that
# operation and killed there ($QV_CASE/fs/killed then names the process
# killed), or, given the command AT_STOP, held there while AT_STOP runs and
# then let go on (powerfs's resume) to its end; without a STOP it runs to
# its end. Its end includes the catalog it starts. Then ENDING ends
# powerfs: "cut" cuts the power (cut.txt: what it zeroed), "release" lets
# the disk keep every byte, as after a kill (released: what was unflushed).
# FOLDER, a folder of D: such as CAT, puts only that folder on powerfs
# (OP:PATH then relative to it): every Wine process stats each drive's root
# as it starts, and one that AT_STOP starts would wait on a root there.
# Returns once the mount is gone, every Windows process of the prefix ended.
run_on_powerfs() {
  local stop=$1 ending=$2 at_stop=${3:-} mount=$QV_CASE/d${4:+/$4} fs=$QV_CASE/fs powerfs program
  rm -rf "$fs"
  mkdir "$fs"
  "${POWERFS[@]}" ${stop:+--cut-after "$stop"} "$mount" "$fs" 2>"$fs/powerfs.log" &
  powerfs=$!
  mounted() { [ -e "$fs/mounted" ] || ! kill -0 "$powerfs" 2>/dev/null; }
  wait_for 300 mounted
  [ -e "$fs/mounted" ] || { echo "powerfs did not mount: $(cat "$fs/powerfs.log")"; return 1; }
  # The program's current directory is on the mount; this shell's stays below it.
  (cd "$QV_CASE/d/CAT/APLI" && exec wine quorvane.exe) &
  program=$!
  if [ -n "$stop" ]; then
    stopped_or_ended() { [ -e "$fs/stopped" ] || ! kill -0 "$program" 2>/dev/null; }
    wait_for 900 stopped_or_ended
    if [ -e "$fs/stopped" ] && [ -n "$at_stop" ]; then
      "$at_stop"
      : >"$fs/resume"
    elif [ -e "$fs/stopped" ]; then
      tr '\0' ' ' <"/proc/$program/cmdline" >"$fs/killed"
      kill -KILL "$program"
    fi
  fi
  if [ -z "$stop" ] || [ -n "$at_stop" ]; then
    wait "$program"
    wineserver -w
  fi
  if [ "$ending" = cut ]; then
    kill -USR1 "$powerfs"
    wait_for 300 test -e "$fs/cut.txt"
  else
    kill -USR2 "$powerfs"
    wait_for 300 test -e "$fs/released"
  fi
  # The program's other processes end too; the mount goes with the last of
  # them, and powerfs with it.
  wineserver -k
  powerfs_gone() { ! kill -0 "$powerfs" 2>/dev/null; }
  wait_for 300 powerfs_gone
  wait "$powerfs"
  echo "powerfs ended with status $?"
}

# wine_session LOCALE: Wine run as root ignores read-only files (it copies
# over them, which Windows refuses) and refuses a prefix it does not own: the
# sessions run as an ordinary user, who owns the prefix and the case folders.
# The prefix is the one CI has made already (QV_WINEPREFIX) when given, since
# making one takes minutes where Wine runs emulated; otherwise one kept in
# $OUT for the next run. LOCALE becomes LC_ALL: ja_JP.UTF-8 gives the
# programs code page 932, C gives 1252.
wine_session() {
  local locale=$1
  WINE_USER=${QV_WINE_USER:-qvtest}
  RUNAS=()
  if [ "$(id -u)" = 0 ]; then
    id "$WINE_USER" >/dev/null 2>&1 || useradd -m "$WINE_USER"
    RUNAS=(runuser -u "$WINE_USER" --)
  fi
  PREFIX=${QV_WINEPREFIX:-$OUT/prefix}
  mkdir -p "$PREFIX" "$OUT/home"
  chmod a+rx "$OUT"
  [ "$(id -u)" = 0 ] && chown -R "$WINE_USER" "$PREFIX" "$OUT/home"
  # No Mono or Gecko installers at prefix creation, no menu entries.
  WINE_ENV=(env HOME="$OUT/home" WINEPREFIX="$PREFIX" WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL="$locale")
  if [ ! -f "$PREFIX/system.reg" ]; then
    echo "== making the Wine prefix (this takes minutes where Wine runs emulated)"
    local start=$SECONDS
    "${RUNAS[@]}" "${WINE_ENV[@]}" sh -c 'wineboot -i; wineserver -w' >"$OUT/wineboot.log" 2>&1
    echo "prefix made in $((SECONDS - start)) s"
  fi
  # Also into a prefix that an earlier run made.
  "${RUNAS[@]}" "${WINE_ENV[@]}" bash -s <"$(dirname "${BASH_SOURCE[0]}")/prefix-settings.sh" >>"$OUT/wineboot.log" 2>&1 ||
    echo "the Wine prefix's settings could not be applied (see $OUT/wineboot.log)"
  declare -f q wait_for run_on_powerfs >"$OUT/session-lib.sh"
}

link_drives() {
  ln -sfn "$1/d" "$PREFIX/dosdevices/d:"
  ln -sfn "$1/q" "$PREFIX/dosdevices/q:"
  [ "$(id -u)" = 0 ] && chown -h "$WINE_USER" "$PREFIX/dosdevices/d:" "$PREFIX/dosdevices/q:"
}

# run_session DIR SCRIPT [NAME=VALUE...]: SCRIPT runs as the Wine user in a
# fresh virtual display, in the program folder D:\CAT\APLI, with the helpers
# of $OUT/session-lib.sh, and QV_CASE=DIR and the NAME=VALUEs in its
# environment; then the session waits for every Windows process of the
# prefix. It may take 15 minutes at most; its output goes to DIR/session.log.
run_session() {
  local dir=$1 script=$2 start=$SECONDS
  shift 2
  link_drives "$dir"
  [ "$(id -u)" = 0 ] && chown -R "$WINE_USER" "$dir"
  "${RUNAS[@]}" "${WINE_ENV[@]}" QV_CASE="$dir" "$@" timeout -k 10 900 xvfb-run -a -s "-screen 0 800x600x24" \
    bash -c "cd '$dir/d/CAT/APLI' || exit 1; . '$OUT/session-lib.sh'; $script
wineserver -w" >"$dir/session.log" 2>&1
  echo "     ($((SECONDS - start)) s)"
}

# powerfs_ready, after wine_session: whether powerfs can mount here as the
# Wine user, tried with a mount cut at once. It needs Debian's python3-fusepy
# (a module of Debian's own Python) and the FUSE device, which fusermount
# opens with the user's own rights: as root, it opens the device to every
# user (mode 0666) as Debian's udev rule does, where no udev set it up (a
# container, a minimal machine). Copies powerfs.py into $OUT and gives the
# session scripts POWERFS, the command that runs it. 0 when it mounts, 77
# when FUSE cannot mount here, 1 when it cannot run; POWERFS_WHY says why
# when not 0.
powerfs_ready() {
  local python=/usr/bin/python3 probe=$OUT/probe status
  POWERFS_WHY="python3-fusepy is not installed (tools/install-deps.sh installs it)"
  "$python" -c 'import fusepy' 2>/dev/null || return 1
  POWERFS_WHY="no FUSE device /dev/fuse here"
  [ -c /dev/fuse ] || return 77
  if [ "$(id -u)" = 0 ] && ! "${RUNAS[@]}" test -r /dev/fuse -a -w /dev/fuse; then
    echo "== /dev/fuse opened to every user (mode 0666), as udev sets it up"
    chmod 0666 /dev/fuse
  fi
  cp "$(dirname "${BASH_SOURCE[0]}")/powerfs.py" "$OUT/"
  chmod a+r "$OUT/powerfs.py"
  POWERFS=("$python" "$OUT/powerfs.py")
  declare -p POWERFS >>"$OUT/session-lib.sh"
  rm -rf "$probe"
  mkdir -p "$probe/d" "$probe/fs"
  [ "$(id -u)" = 0 ] && chown -R "$WINE_USER" "$probe"
  "${RUNAS[@]}" bash -c '
probe=$1
. "$2/session-lib.sh"
"${POWERFS[@]}" "$probe/d" "$probe/fs" 2>"$probe/powerfs.log" &
fs=$!
mounted() { [ -e "$probe/fs/mounted" ] || ! kill -0 "$fs" 2>/dev/null; }
wait_for 300 mounted
kill -USR1 "$fs" 2>/dev/null
wait "$fs"' probe "$probe" "$OUT"
  status=$?
  case $status in
    0) return 0 ;;
    77) POWERFS_WHY="FUSE cannot mount here: $(tr '\n' ' ' <"$probe/powerfs.log")"; return 77 ;;
    *) POWERFS_WHY="the probe mount ended with status $status: $(tr '\n' ' ' <"$probe/powerfs.log")"; return 1 ;;
  esac
}
