#!/usr/bin/env bash
# Power cuts under the real quorvane.exe under Wine. The installation's drive
# D: is a FUSE file system of this test (tests/wine/powerfs.py) over the
# case's folder, which stands for the disk: names, sizes, renames and
# attributes reach the disk at once, file data only when the program flushes
# that file. The cut zeroes every byte written since its file's last flush,
# the file keeping its size, as a power cut does to data still in the
# cache. Then quorvane.exe starts on what the disk kept (the machine after
# the reboot, no FUSE) and must leave a whole installation: the
# installation and the mirror hold the medium's bytes, nothing there is
# read-only, the log lost no line (no NUL byte in it) and ends as the table
# says, and the catalog was started once by that start, as the table says.
#
# The medium is read-only and replaces a file, adds one, adds one in a new
# folder and replaces the translation file; its release line is 20 bytes
# long, so the backup folder's copy gets patched. English log. A cut in the
# middle stops the file system right after the operation named (every
# later one waits in the kernel, so the cut never races the program), kills
# the program and cuts:
#
#   ended            no cut in the middle: after the program and the catalog
#                    it started have ended, nothing in between
#   first-installed  after the first file new to the installation was created
#   replaced         after the replaced file's new bytes were written into
#                    the installation, before its mirror copy
#   mirror           after a mirror copy was made, its times set last (it is
#                    made from the installed copy, whose read-only bit is
#                    already cleared, so it has none to clear)
#   renamed          after VERSION.INI.qvnew was renamed over VERSION.INI,
#                    before the outcome reached the log
#
# A cut before the rename leaves the update due: the next start runs it and
# logs its success. After the rename nothing is due: that start only starts
# the catalog, with "-v", and the log ends with what the first start wrote.
# What each cut zeroed, and what the backup folder holds after the cut and
# after the next start, is printed.
#
#   tests/wine/powercut.sh [WIN32_BUILD_DIR]   (default $QV_WIN32_BUILD, build/win32)
#
# Needs quorvane.exe and tools/vorex.exe of a Windows build, wine, xvfb-run,
# Debian's python3-fusepy and the FUSE device; run as root, it opens
# /dev/fuse to the Wine user as Debian's udev rule does (mode 0666) where no
# udev set it up. Uses the prefix $QV_WINEPREFIX when set (CI stages one),
# otherwise one kept in the output folder, build/wine-powercut (or
# $QV_ARTIFACTS/powercut). Exit status 0 when every check passed, 1
# otherwise, 77 when FUSE cannot mount here.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/tests/wine/session.sh"
# CI installs everything this test needs: what is missing fails it.
CANNOT_RUN=fail
windows_build "${1:-}" quorvane.exe tools/vorex.exe
need_tools wine wineserver xvfb-run fusermount
output_folder "" powercut "$ROOT/build/wine-powercut"

# The sessions run under code page 1252, with the English log.
wine_session C
powerfs_ready
case $? in
  0) ;;
  77) echo "SKIP: $POWERFS_WHY"; exit 77 ;;
  *) fail "$POWERFS_WHY"; exit 1 ;;
esac

OLD='QRB CATALOG V1.00.00'
NEW='QRB CATALOG V2.00.00'
SUCCESS='An update of a program succeeded.'

# make_case DIR: an installation D:\CAT\APLI with its mirror and an earlier
# log line, a read-only medium Q:\APLI\PGM, and in DIR/release1 a copy of the
# installation's files as they were, to tell what the backup folder holds.
make_case() {
  local dir=$1 app=$1/d/CAT/APLI pgm=$1/q/APLI/PGM mirror=$1/d/CAT/QRBDATA/APLI
  chmod -R u+w "$dir" 2>/dev/null
  rm -rf "$dir"
  mkdir -p "$app/translations" "$dir/d/CAT/LOG" "$mirror/translations" "$pgm/translations" "$pgm/HELP"
  printf '[ENVSET]\r\nPkgKBN=1\r\nSystemENV=1\r\nCDAreaVer=V7\r\n\r\n[DatasetSAV7]\r\nA1=Q:\\\r\n' >"$app/QRBENV.INI"
  printf '%s\r\n' "$OLD" >"$app/VERSION.INI"
  printf '%s\r\n' "$NEW" >"$pgm/VERSION.INI"
  printf '2024/04/01 09:00:00 %s\r\n' "$SUCCESS" >"$dir/d/CAT/LOG/Lintrosk.log"
  printf 'A.DAT of release 1\r\n' >"$app/A.DAT"
  printf 'A.DAT of release 1\r\n' >"$mirror/A.DAT"
  printf 'A.DAT of release 2, longer than before\r\n' >"$pgm/A.DAT"
  printf 'added by release 2\r\n' >"$pgm/NEW.DAT"
  printf 'added by release 2 in a new folder\r\n' >"$pgm/HELP/INDEX.DAT"
  printf '[TEXT]\r\nMG922001=Updating.\r\n' >"$app/translations/quorva_01.ini"
  printf '[TEXT]\r\nMG922001=Updating.\r\n' >"$mirror/translations/quorva_01.ini"
  printf '[TEXT]\r\nMG922001=Updating the program.\r\n' >"$pgm/translations/quorva_01.ini"
  cp "$BUILD/quorvane.exe" "$BUILD/tools/vorex.exe" "$app/"
  cp -r "$app" "$dir/release1"
  [ "$(id -u)" = 0 ] && chown -R "$WINE_USER" "$dir"
  chmod -R a+rX "$dir"
  chmod -R a-w "$pgm"
}

# backup_kept DIR: what each file of the backup folder holds.
backup_kept() {
  local dir=$1 bak=$1/d/CAT/APLI_BAK file what
  [ -d "$bak" ] || { echo "no backup folder"; return; }
  for file in $(cd "$bak" && find . -type f | sed 's|^\./||' | sort); do
    if [ ! -s "$bak/$file" ]; then
      what="empty"
    elif [ -z "$(tr -d '\0' <"$bak/$file")" ]; then
      what="zeros ($(stat -c %s "$bak/$file") bytes)"
    elif cmp -s "$bak/$file" "$dir/release1/$file"; then
      what="release 1's bytes"
    elif cmp -s "$bak/$file" "$dir/q/APLI/PGM/$file"; then
      what="the medium's bytes"
    else
      what="\"$(tr '\0\r\n' '.  ' <"$bak/$file")\""
    fi
    echo "$file: $what"
  done
}

# show_log FILE: the log indented, a NUL byte shown as ".".
show_log() {
  tr -d '\r' 2>/dev/null <"$1" | tr '\0' '.' | awk '{ print "     " $0 }'
}

# check_case CASE DIR CATALOG LAST: after the start on what the disk kept.
# CATALOG is that start's parameters for the catalog, LAST the log's last
# line without its time stamp.
check_case() {
  local name=$1 dir=$2 catalog=$3 last=$4
  local app=$dir/d/CAT/APLI log=$dir/d/CAT/LOG/Lintrosk.log
  expect_medium_installed "$name" "$dir"
  local nuls line
  nuls=$(tr -dc '\0' 2>/dev/null <"$log" | wc -c)
  if [ -f "$log" ] && [ "$nuls" = 0 ]; then
    pass "$name: the log lost no line"
  else
    fail "$name: the log holds $nuls NUL bytes where lines were:"
    show_log "$log"
  fi
  line=$(tr -d '\r' 2>/dev/null <"$log" | tr '\0' '.' | tail -n 1)
  if [[ $line =~ ^[0-9/]{10}\ [0-9:]{8}\ (.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$last" ]; then
    pass "$name: the log ends with \"$last\""
  else
    fail "$name: the log does not end with \"$last\":"
    show_log "$log"
  fi
  if [ "$(wc -l 2>/dev/null <"$app/vorex.log")" = 1 ] && [ "$(tr -d '\r\n' <"$app/vorex.log")" = "$catalog" ]; then
    pass "$name: the next start started the catalog once, with \"$catalog\""
  else
    fail "$name: the next start's catalog starts were: \"$(tr '\r\n' '  ' 2>/dev/null <"$app/vorex.log")\" (wanted once \"$catalog\")"
  fi
}

# cut_case CASE TRIGGER CATALOG LAST: the first start cut after TRIGGER
# (powerfs's OP:PATH; empty: after its end), then a start on what the disk
# kept, checked with check_case.
cut_case() {
  local name=$1 trigger=$2 catalog=$3 last=$4 dir=$OUT/$1
  make_case "$dir"
  echo "== $name: cut after ${trigger:-the program ended}, then started again"
  run_session "$dir" "run_on_powerfs '$trigger' cut"
  mv "$dir/session.log" "$dir/cut-session.log"
  if awk -v m="$dir/d" '$2 == m { found = 1 } END { exit !found }' /proc/mounts; then
    fail "$name: the file system is still mounted after the cut (see $dir/cut-session.log)"
    return
  fi
  if [ ! -f "$dir/fs/cut.txt" ]; then
    fail "$name: no cut (see $dir/cut-session.log and $dir/fs/powerfs.log)"
    return
  fi
  if [ -z "$trigger" ]; then
    pass "$name: the cut came after the program and the catalog ended"
  elif [ -f "$dir/fs/stopped" ]; then
    pass "$name: the cut came after: $(cat "$dir/fs/stopped")"
  else
    fail "$name: the program ended before $trigger"
  fi
  echo "     unflushed at the cut, now zeros:"
  sed 's/^/       /' "$dir/fs/cut.txt"
  echo "     the backup folder after the cut:"
  backup_kept "$dir" | sed 's/^/       /'
  # The catalog's starts by the next start only.
  [ -f "$dir/d/CAT/APLI/vorex.log" ] && mv "$dir/d/CAT/APLI/vorex.log" "$dir/vorex.log.cut"
  run_session "$dir" "wine quorvane.exe"
  echo "     the backup folder after the next start:"
  backup_kept "$dir" | sed 's/^/       /'
  check_case "$name" "$dir" "$catalog" "$last"
}

#        case             cut after                           catalog  the log's last line
cut_case ended            ''                                  -v       "$SUCCESS"
cut_case first-installed  'create:CAT/APLI/*'                 ''       "$SUCCESS"
cut_case replaced         'write:CAT/APLI/A.DAT'              ''       "$SUCCESS"
cut_case mirror           'utimens:CAT/QRBDATA/APLI/NEW.DAT'  ''       "$SUCCESS"
cut_case renamed          'rename:CAT/APLI/VERSION.INI.qvnew' -v       "$OLD -> $NEW"

exit $FAILED
