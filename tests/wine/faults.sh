#!/usr/bin/env bash
# Faults made for real by the operating system on the real quorvane.exe under
# Wine. In the first three each update fails at one file and must roll back
# to an installation whose files have the bytes they had before, name that
# file in the log and start the catalog once with "-v":
#
#   held         a file of the installation held open without sharing by
#                another Windows process (tools/qvhold.exe)
#   mirror-held  the mirror's copy of a file held open the same way
#   full         the installation's drive full: a small file system of its
#                own, mounted in a user and mount namespace, so no root is
#                needed
#
# In the others quorvane.exe is killed (SIGKILL, as the task manager would
# end it) in the middle of an update from a read-only medium with three
# files of 2 MiB, inside the copy named: D: is powerfs
# (tests/wine/powerfs.py), which stops the file system right after the
# copy's first write, so that every later operation waits in the kernel;
# the program is killed there, and the file system let go with every byte
# written kept, as the system's cache keeps what a killed process wrote.
# The target is left truncated, and a file new to the installation
# read-only too: its copy from the read-only medium gives it the medium's
# attributes from the start. (Wine 8 leaves a file it copies over with its
# own attributes till the copy ends; Windows gives the file it overwrites
# the attributes asked for at once, so there the replaced file is left
# read-only too.) A second start must complete the update: the
# installation and the mirror hold the medium's bytes, nothing there is
# read-only, the log ends with the success line and the catalog was
# started once, without parameters.
#
#   kill-installed  inside the copy of a new file into the installation
#   kill-mirror     inside a mirror copy
#   kill-replaced   inside the copy over an installed file
#
#   tests/wine/faults.sh [WIN32_BUILD_DIR]   (default $QV_WIN32_BUILD, build/win32)
#
# Needs quorvane.exe, tools/vorex.exe and tools/qvhold.exe of a Windows build,
# wine and xvfb-run; the full case also unshare(1) with user namespaces, the
# kill cases Debian's python3-fusepy and the FUSE device (see powerfs_ready
# in session.sh).
# Uses the prefix $QV_WINEPREFIX when set (CI stages one), otherwise one
# kept in the output folder, build/wine-faults (or $QV_WINE_FAULTS_DIR).
# With QV_FAULT_REPORT set, each case appends its outcome to that file for
# tests/faults/report. Exit status 0 when every check passed, 1 otherwise,
# 77 when it cannot run.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/tests/wine/session.sh"
windows_build "${1:-}" quorvane.exe tools/vorex.exe tools/qvhold.exe
need_tools wine wineserver xvfb-run
output_folder "${QV_WINE_FAULTS_DIR:-}" faults "$ROOT/build/wine-faults"

# report CASE: the case's outcome for tests/faults/report, the problems
# being the failures since PROBLEMS was last emptied.
report() {
  [ -n "${QV_FAULT_REPORT:-}" ] || return 0
  local name=$1 problem what=()
  for problem in "${PROBLEMS[@]}"; do
    problem=${problem#"$name: "}
    what+=("${problem%:}")
  done
  if [ ${#what[@]} -eq 0 ]; then
    printf 'wine\tcase=%s\tresult=survived\twhat=\n' "$name" >>"$QV_FAULT_REPORT"
  else
    printf 'wine\tcase=%s\tresult=broke\twhat=%s\n' "$name" "$(IFS=';'; echo "${what[*]}")" >>"$QV_FAULT_REPORT"
  fi
}

# The sessions run under code page 1252, with the English log.
wine_session C

# make_case DIR: an installation D:\CAT\APLI with its mirror, and a newer
# medium Q:\APLI\PGM that replaces three files and adds one. English log.
make_case() {
  local dir=$1 app=$1/d/CAT/APLI pgm=$1/q/APLI/PGM mirror=$1/d/CAT/QRBDATA/APLI
  rm -rf "$dir"
  mkdir -p "$app/translations" "$dir/d/CAT/LOG" "$mirror/translations" "$pgm"
  printf '[ENVSET]\r\nPkgKBN=1\r\nSystemENV=1\r\nCDAreaVer=V7\r\n\r\n[DatasetSAV7]\r\nA1=Q:\\\r\n' >"$app/QRBENV.INI"
  printf 'QRB CATALOG V1.00\r\n' >"$app/VERSION.INI"
  printf 'QRB CATALOG V2.00\r\n' >"$pgm/VERSION.INI"
  local name
  for name in A.DAT B.DAT C.DAT; do
    printf '%s of release 1\r\n' "$name" >"$app/$name"
    printf '%s of release 2, longer than before\r\n' "$name" >"$pgm/$name"
    printf '%s mirrored from release 1\r\n' "$name" >"$mirror/$name"
  done
  printf 'added by release 2\r\n' >"$pgm/NEW.DAT"
  cp "$BUILD/quorvane.exe" "$BUILD/tools/vorex.exe" "$BUILD/tools/qvhold.exe" "$app/"
  [ "$(id -u)" = 0 ] && chown -R "$WINE_USER" "$dir"
  chmod -R a+rX "$dir"
}

# The installation's files and their checksums, without what the run itself
# leaves beside the program.
snapshot() {  # snapshot DRIVE_D_FOLDER
  (cd "$1/CAT/APLI" && find . -type f ! -name vorex.log ! -name 'qvhold.*' ! -name '*.qvcopy' | sort |
    xargs md5sum)
}

# check_case CASE DIR FILE: the run failed at FILE and rolled back.
check_case() {
  local name=$1 dir=$2 file=$3
  local log=$dir/d/CAT/LOG/Lintrosk.log
  PROBLEMS=()
  if diff "$dir/before.txt" <(snapshot "$dir/d") >"$dir/difference.txt"; then
    pass "$name: every installed file has its bytes from before"
  else
    fail "$name: the installation differs from before:"; sed 's/^/     /' "$dir/difference.txt"
  fi
  # The failure message with a time stamp, then the file without one.
  if tr -d '\r' <"$log" 2>/dev/null | grep -A1 -E '^[0-9/]{10} [0-9:]{8} An update of a program was failed\.$' |
    tail -n 1 | grep -qxF "                    $file"; then
    pass "$name: the log reports the failure and names $file"
  else
    fail "$name: the log does not name $file after the failure:"; sed 's/^/     /' "$log" 2>/dev/null
  fi
  if [ "$(tr -d '\r' <"$dir/d/CAT/APLI/vorex.log" 2>/dev/null)" = "-v" ]; then
    pass "$name: the catalog started once, with -v"
  else
    fail "$name: the catalog's starts were: $(tr '\r\n' '  ' <"$dir/d/CAT/APLI/vorex.log" 2>/dev/null)"
  fi
  report "$name"
}

# held_case CASE FOLDER WHOSE: B.DAT of D:\CAT\FOLDER held open without
# sharing by another Windows process (tools/qvhold.exe) while the update
# runs: the update fails at it and rolls back.
held_case() {
  local name=$1 dir=$OUT/$1 file="D:\\CAT\\$2\\B.DAT"
  make_case "$dir"
  snapshot "$dir/d" >"$dir/before.txt"
  echo "== $name: B.DAT of $3 open without sharing"
  run_session "$dir" "
wine qvhold.exe '$file' &
wait_for 300 test -e qvhold.held || echo 'the holder never held the file'
wine quorvane.exe
: >qvhold.release"
  check_case "$name" "$dir" B.DAT
}

# --- a file of the installation held open by another process ------------------
held_case held 'APLI' 'the installation'

# --- the mirror's copy of a file held open by another process -----------------
held_case mirror-held 'QRBDATA\APLI' 'the mirror'

# --- the installation's drive full ------------------------------------------------
# D: is a small file system of its own, filled up to its last 64 KiB: the
# backups and the small files fit, the medium's large file does not.
FULL=$OUT/full
if ! "${RUNAS[@]}" unshare -Urm true 2>/dev/null; then
  skip "full: no user namespaces here to mount a small file system without root"
else
  make_case "$FULL"
  head -c 100000 /dev/urandom >"$FULL/q/APLI/PGM/LARGE.DAT"
  [ "$(id -u)" = 0 ] && chown "$WINE_USER" "$FULL/q/APLI/PGM/LARGE.DAT"
  chmod a+r "$FULL/q/APLI/PGM/LARGE.DAT"
  mv "$FULL/d" "$FULL/d.files"
  mkdir "$FULL/d"
  [ "$(id -u)" = 0 ] && chown "$WINE_USER" "$FULL/d"
  link_drives "$FULL"
  echo "== full: D: a small file system with no room for LARGE.DAT"
  cat >"$FULL/session.sh" <<'EOS'
# Runs in the new namespaces: mounts the small D:, copies the installation
# onto it, fills it, then runs the program as the user again (not as the
# namespace's root, for which nothing would be read-only), and copies the
# outcome back out before the mount goes away with the namespace.
set -u
case=$1
mount -t tmpfs -o size=4m,mode=0755 tmpfs "$case/d" || exit 3
cp -a "$case/d.files/." "$case/d/"
free=$(df -k --output=avail "$case/d" | tail -n 1)
head -c $(((free - 64) * 1024)) /dev/zero >"$case/d/filler"
df -k "$case/d" >"$case/df-before.txt"
unshare --map-user="$WINE_UID" --map-group="$WINE_GID" \
  timeout -k 10 900 xvfb-run -a -s "-screen 0 800x600x24" \
  bash -c "cd '$case/d/CAT/APLI' || exit 1; wine quorvane.exe; wineserver -w"
df -k "$case/d" >"$case/df-after.txt"
rm -f "$case/d/filler"
rm -rf "$case/d.after"
cp -a "$case/d/." "$case/d.after/"
EOS
  chmod a+rx "$FULL/session.sh"
  snapshot "$FULL/d.files" >"$FULL/before.txt"
  # A server left running outside the namespaces would not see the new D:.
  "${RUNAS[@]}" "${WINE_ENV[@]}" wineserver -k 2>/dev/null
  start=$SECONDS
  "${RUNAS[@]}" "${WINE_ENV[@]}" WINE_UID="$(id -u "$WINE_USER")" WINE_GID="$(id -g "$WINE_USER")" \
    unshare -Urm bash "$FULL/session.sh" "$FULL" >"$FULL/session.log" 2>&1
  echo "     ($((SECONDS - start)) s)"
  if [ -d "$FULL/d.after" ]; then
    rm -rf "$FULL/d"
    mv "$FULL/d.after" "$FULL/d"
    check_case full "$FULL" LARGE.DAT
  else
    PROBLEMS=()
    fail "full: the case did not run (see $FULL/session.log)"
    report full
  fi
fi

# --- killed in the middle of an update, then started again -----------------------
# make_large_case DIR: make_case, the medium read-only, with three files of
# 2 MiB, each copied in many writes: two new, one replacing an installed
# file of another size.
make_large_case() {
  local dir=$1 pgm=$1/q/APLI/PGM app=$1/d/CAT/APLI
  make_case "$dir"
  [ -f "$OUT/large.bin" ] || head -c $((2 * 1024 * 1024)) /dev/urandom >"$OUT/large.bin"
  local name
  for name in LARGE1.DAT LARGE2.DAT LARGE3.DAT; do
    { cat "$OUT/large.bin"; echo "$name"; } >"$pgm/$name"
  done
  head -c 1000000 "$OUT/large.bin" >"$app/LARGE3.DAT"
  [ "$(id -u)" = 0 ] && chown -R "$WINE_USER" "$dir"
  chmod -R a+rX "$dir"
  chmod -R a-w "$pgm"
}

# check_completed CASE DIR TARGET: the kill landed inside the copy to
# TARGET (relative to D:\CAT), and the second start completed the update.
check_completed() {
  local name=$1 dir=$2 target=$3 left size
  local app=$dir/d/CAT/APLI
  PROBLEMS=()
  size=$(stat -c %s "$dir/q/APLI/PGM/$(basename "$target")")
  read -r left _ 2>/dev/null <"$dir/fs/left"
  if [ ! -f "$dir/fs/killed" ]; then
    fail "$name: the program ended before the stop (see $dir/session.log)"
  elif [ "${left:-0}" -gt 0 ] && [ "$left" -lt "$size" ]; then
    pass "$name: $(cat "$dir/fs/killed")killed after $(cat "$dir/fs/stopped"); $target left with $(cat "$dir/fs/left")"
  else
    fail "$name: the kill did not land inside the copy: $target left with $(cat "$dir/fs/left" 2>/dev/null) of $size bytes"
  fi
  expect_medium_installed "$name" "$dir"
  if tr -d '\r' <"$dir/d/CAT/LOG/Lintrosk.log" 2>/dev/null | tail -n 1 |
    grep -qE '^[0-9/]{10} [0-9:]{8} An update of a program succeeded\.$'; then
    pass "$name: the log ends with the success line"
  else
    fail "$name: the log does not end with the success line:"; sed 's/^/     /' "$dir/d/CAT/LOG/Lintrosk.log" 2>/dev/null
  fi
  if [ "$(wc -l <"$app/vorex.log" 2>/dev/null)" = 1 ] && [ -z "$(tr -d '\r\n' <"$app/vorex.log")" ]; then
    pass "$name: the catalog started once, without parameters"
  else
    fail "$name: the catalog's starts were: $(tr '\r\n' '  ' <"$app/vorex.log" 2>/dev/null)"
  fi
  report "$name"
}

# kill_case CASE TARGET STOP: the program killed right after powerfs's
# operation STOP, inside the copy to TARGET (relative to D:\CAT), then
# started again.
kill_case() {
  local name=$1 target=$2 stop=$3 dir=$OUT/$1
  make_large_case "$dir"
  echo "== $name: killed inside the copy to $target, after $stop, then started again"
  run_session "$dir" "run_on_powerfs '$stop' release
stat -c '%s bytes, %A' '$dir/d/CAT/$target' >'$dir/fs/left'
wine quorvane.exe"
  check_completed "$name" "$dir" "$target"
  # The output folder is kept for a look; the large files are not worth it.
  chmod -R u+w "$dir/q"
  find "$dir" -name 'LARGE?.DAT' -delete
}

powerfs_ready
case $? in
  0)
    # The first write of each copy: a copy of 2 MiB takes many.
    kill_case kill-installed APLI/LARGE1.DAT 'write:CAT/APLI/LARGE1.DAT'
    kill_case kill-mirror QRBDATA/APLI/LARGE2.DAT 'write:CAT/QRBDATA/APLI/LARGE2.DAT'
    kill_case kill-replaced APLI/LARGE3.DAT 'write:CAT/APLI/LARGE3.DAT'
    rm -f "$OUT/large.bin"
    ;;
  77)
    for name in kill-installed kill-mirror kill-replaced; do skip "$name: $POWERFS_WHY"; done
    ;;
  *) fail "the kill cases cannot run: $POWERFS_WHY" ;;
esac

exit $FAILED
