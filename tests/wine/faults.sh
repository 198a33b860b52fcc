#!/usr/bin/env bash
# Faults made for real by the operating system on the real quorvane.exe under
# Wine: each update fails at one file and must roll back to an installation
# whose files have the bytes they had before, name that file in the log and
# start the catalog once with "-v".
#
#   held      a file of the installation held open without sharing by another
#             Windows process (tools/qvhold.exe)
#   readonly  a read-only file of the mirror in the way of its copy
#   full      the installation's drive full: a small file system of its own,
#             mounted in a user and mount namespace, so no root is needed
#
#   tests/wine/faults.sh [WIN32_BUILD_DIR]   (default $QV_WIN32_BUILD, build/win32)
#
# Needs quorvane.exe, tools/vorex.exe and tools/qvhold.exe of a Windows build,
# wine and xvfb-run; the full case also unshare(1) with user namespaces. Uses
# the prefix $QV_WINEPREFIX when set (CI stages one), otherwise one kept in
# the output folder, build/wine-faults (or $QV_WINE_FAULTS_DIR). With
# QV_FAULT_REPORT set, each case appends its outcome to that file for
# tests/faults/report. Exit status 0 when every check passed, 1 otherwise, 77
# when it cannot run.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_ARG=${1:-${QV_WIN32_BUILD:-$ROOT/build/win32}}
BUILD=$(cd "$BUILD_ARG" 2>/dev/null && pwd) || { echo "SKIP: no build folder $BUILD_ARG"; exit 77; }
for f in quorvane.exe tools/vorex.exe tools/qvhold.exe; do
  [ -f "$BUILD/$f" ] || { echo "SKIP: $BUILD/$f is missing"; exit 77; }
done
for tool in wine wineserver xvfb-run; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

OUT=${QV_WINE_FAULTS_DIR:-${QV_ARTIFACTS:+$QV_ARTIFACTS/faults}}
OUT=${OUT:-$ROOT/build/wine-faults}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
chmod a+rx "$OUT"

FAILED=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; FAILED=1; }
report() {  # report CASE survived|broke WHAT
  [ -n "${QV_FAULT_REPORT:-}" ] && printf 'wine\tcase=%s\tresult=%s\twhat=%s\n' "$1" "$2" "$3" >>"$QV_FAULT_REPORT"
  return 0
}

# Wine run as root copies over read-only files: the cases run as an ordinary
# user, who owns the prefix and the case folders.
WINE_USER=${QV_WINE_USER:-qvtest}
RUNAS=()
if [ "$(id -u)" = 0 ]; then
  id "$WINE_USER" >/dev/null 2>&1 || useradd -m "$WINE_USER"
  RUNAS=(runuser -u "$WINE_USER" --)
fi
PREFIX=${QV_WINEPREFIX:-$OUT/prefix}
mkdir -p "$PREFIX" "$OUT/home"
[ "$(id -u)" = 0 ] && chown "$WINE_USER" "$PREFIX" "$OUT/home"
WINE_ENV=(env HOME="$OUT/home" WINEPREFIX="$PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C)
if [ ! -f "$PREFIX/system.reg" ]; then
  echo "== making the Wine prefix (this takes minutes where Wine runs emulated)"
  start=$SECONDS
  "${RUNAS[@]}" "${WINE_ENV[@]}" sh -c 'wineboot -i; wineserver -w' >"$OUT/wineboot.log" 2>&1
  echo "prefix made in $((SECONDS - start)) s"
fi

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
  local name=$1 dir=$2 file=$3 what=()
  local log=$dir/d/CAT/LOG/Lintrosk.log
  if diff "$dir/before.txt" <(snapshot "$dir/d") >"$dir/difference.txt"; then
    pass "$name: every installed file has its bytes from before"
  else
    fail "$name: the installation differs from before:"; sed 's/^/     /' "$dir/difference.txt"
    what+=("the installation differs from before")
  fi
  # The failure message with a time stamp, then the file without one.
  if tr -d '\r' <"$log" 2>/dev/null | grep -A1 -E '^[0-9/]{10} [0-9:]{8} An update of a program was failed\.$' |
    tail -n 1 | grep -qxF "                    $file"; then
    pass "$name: the log reports the failure and names $file"
  else
    fail "$name: the log does not name $file after the failure:"; sed 's/^/     /' "$log" 2>/dev/null
    what+=("the log does not name $file")
  fi
  if [ "$(tr -d '\r' <"$dir/d/CAT/APLI/vorex.log" 2>/dev/null)" = "-v" ]; then
    pass "$name: the catalog started once, with -v"
  else
    fail "$name: the catalog's starts were: $(tr '\r\n' '  ' <"$dir/d/CAT/APLI/vorex.log" 2>/dev/null)"
    what+=("the catalog was not started once with -v")
  fi
  if [ ${#what[@]} -eq 0 ]; then report "$name" survived ""; else report "$name" broke "$(IFS=';'; echo "${what[*]}")"; fi
}

link_drives() {
  ln -sfn "$1/d" "$PREFIX/dosdevices/d:"
  ln -sfn "$1/q" "$PREFIX/dosdevices/q:"
  [ "$(id -u)" = 0 ] && chown -h "$WINE_USER" "$PREFIX/dosdevices/d:" "$PREFIX/dosdevices/q:"
}

# run_session DIR SCRIPT: SCRIPT runs as the Wine user in a virtual display,
# in D:\CAT\APLI, and waits for every Windows process of the prefix.
run_session() {
  local dir=$1 script=$2 start=$SECONDS
  link_drives "$dir"
  "${RUNAS[@]}" "${WINE_ENV[@]}" timeout -k 10 900 xvfb-run -a -s "-screen 0 800x600x24" \
    bash -c "cd '$dir/d/CAT/APLI' || exit 1; $script
wineserver -w" >"$dir/session.log" 2>&1
  echo "     ($((SECONDS - start)) s)"
}

# --- a file of the installation held open by another process ------------------
HELD=$OUT/held
make_case "$HELD"
snapshot "$HELD/d" >"$HELD/before.txt"
echo "== held: B.DAT of the installation open without sharing"
run_session "$HELD" '
wine qvhold.exe "D:\CAT\APLI\B.DAT" &
for _ in $(seq 3000); do [ -e qvhold.held ] && break; sleep 0.1; done
[ -e qvhold.held ] || echo "the holder never held the file"
wine quorvane.exe
: >qvhold.release'
check_case held "$HELD" B.DAT

# --- a read-only file of the mirror in the way -----------------------------------
READONLY=$OUT/readonly
make_case "$READONLY"
chmod a-w "$READONLY/d/CAT/QRBDATA/APLI/B.DAT"
snapshot "$READONLY/d" >"$READONLY/before.txt"
echo "== readonly: B.DAT of the mirror read-only"
run_session "$READONLY" 'wine quorvane.exe'
check_case readonly "$READONLY" B.DAT

# --- the installation's drive full ------------------------------------------------
# D: is a small file system of its own, filled up to its last 64 KiB: the
# backups and the small files fit, the medium's large file does not.
FULL=$OUT/full
if ! "${RUNAS[@]}" unshare -Urm true 2>/dev/null; then
  echo "SKIP full: no user namespaces here to mount a small file system without root"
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
    fail "full: the case did not run (see $FULL/session.log)"
    report full broke "the case did not run"
  fi
fi

exit $FAILED
