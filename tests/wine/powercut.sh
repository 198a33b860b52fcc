#!/usr/bin/env bash
# Power cuts under the real quorvane.exe under Wine, in an update that
# succeeds and in one that fails. The installation's drive D: is a FUSE
# file system of this test (tests/wine/powerfs.py) over the case's folder,
# which stands for the disk: names, sizes, renames and attributes reach the
# disk at once, file data only when the program flushes that file. The cut
# zeroes every byte written since its file's last flush, the file keeping
# its size, as a power cut does to data still in the cache. Then
# quorvane.exe starts on what the disk kept (the machine after the reboot,
# no FUSE). After a cut in an update that succeeds, that start must leave a
# whole installation: the installation and the mirror hold the medium's
# bytes, nothing there is read-only, the log lost no line (no NUL byte in
# it) and ends as the table says, and the catalog was started once by that
# start, as the table says.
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
#
# The update that fails is the same case with a folder at the mirror's path
# of VERSION.INI, holding a read-only file so that nothing removes it: the
# mirror copy of the release line, which comes after every other file's
# copy, fails at every start, and the update rolls back. The installed
# A.DAT, which the medium replaces, is read-only. Cut:
#
#   fail-ended      no cut in the middle: after the failed update and the
#                   catalog it started have ended
#   fail-replacing  after the new bytes of A.DAT were written into the
#                   installation, while its files are being replaced
#   fail-copied     after the last copy before the one that fails (the
#                   translation file's mirror copy, its times set last),
#                   before any copy is flushed
#   fail-restoring  inside the rollback's restore of A.DAT: after its second
#                   write, the old bytes, before their flush
#
# From what such a cut left, two next starts are tried, each on a copy of
# it: one with the folder still in the way, which fails again, and one
# without the medium (Q: emptied, as when the medium is taken out of the
# drive after the crash). Each must leave the installation as it was before
# the update, byte for byte, read-only bits included, no file of the
# installation or the mirror zero-filled, a log that lost no line and ends
# with the failure line and a line naming a file, and the catalog started
# once by that start, with "-v". One exception, named where it is met: a
# cut in the middle of the copies leaves the mirror copies made so far
# unflushed (they are flushed in one pass after all copies, or when the
# update fails), and a start without the medium has nothing to copy them
# from again; the rollback leaves the mirror as it is, so they stay zeros
# until an update with the medium copies them anew.
#
# What each cut zeroed, and what the backup folder holds after the cut and
# after each next start, is printed, not checked; so is each case's time.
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
FAILURE='An update of a program was failed.'

# make_case DIR [failing]: an installation D:\CAT\APLI with its mirror and an
# earlier log line, a read-only medium Q:\APLI\PGM, and in DIR/release1 a
# copy of the installation's files as they were, to tell what the backup
# folder holds. A failing case's installed A.DAT, which the medium
# replaces, is read-only, and a folder stands at the mirror's path of
# VERSION.INI, holding a read-only file so that nothing removes it.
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
  if [ "${2:-}" = failing ]; then
    mkdir "$mirror/VERSION.INI"
    printf 'in the way\r\n' >"$mirror/VERSION.INI/KEEP.DAT"
    chmod a-w "$mirror/VERSION.INI/KEEP.DAT" "$app/A.DAT"
  fi
  cp -r "$app" "$dir/release1"
  [ "$(id -u)" = 0 ] && chown -R "$WINE_USER" "$dir"
  chmod -R a+rX "$dir"
  chmod -R a-w "$pgm"
}

# installed_files DIR: each file of the installation but the catalog's own
# log, with its checksum and whether it is read-only.
installed_files() {
  local file kind
  (cd "$1/d/CAT/APLI" && find . -type f ! -name vorex.log -printf '%P\n' | sort |
    while read -r file; do
      kind=writable
      [ "$(stat -c %A "$file" | cut -c 3)" = w ] || kind=read-only
      echo "$(md5sum <"$file" | cut -c 1-32) $kind $file"
    done)
}

# zero_filled DIR: the files of the installation and the mirror that have
# bytes, every one of them zero.
zero_filled() {
  local file
  for file in $(cd "$1/d/CAT" && find APLI QRBDATA/APLI -type f -size +0 | sort); do
    [ "$(tr -d '\0' <"$1/d/CAT/$file" | head -c 1 | wc -c)" = 0 ] && echo "$file"
  done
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

# cut_first_start CASE DIR TRIGGER: the first start, cut after TRIGGER
# (powerfs's OP:PATH[#N]; empty: after its end, the catalog's included).
# Prints what the cut zeroed and what the backup folder then holds, and
# sets the catalog's starts so far aside. Fails when there was no cut.
cut_first_start() {
  local name=$1 dir=$2 trigger=$3
  run_session "$dir" "run_on_powerfs '$trigger' cut"
  mv "$dir/session.log" "$dir/cut-session.log"
  if awk -v m="$dir/d" '$2 == m { found = 1 } END { exit !found }' /proc/mounts; then
    fail "$name: the file system is still mounted after the cut (see $dir/cut-session.log)"
    return 1
  fi
  if [ ! -f "$dir/fs/cut.txt" ]; then
    fail "$name: no cut (see $dir/cut-session.log and $dir/fs/powerfs.log)"
    return 1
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
  [ -f "$dir/d/CAT/APLI/vorex.log" ] && mv "$dir/d/CAT/APLI/vorex.log" "$dir/vorex.log.cut"
  return 0
}

# next_start DIR: a start on what the disk kept (the machine after the
# reboot, no FUSE).
next_start() {
  run_session "$1" "wine quorvane.exe"
  echo "     the backup folder after the next start:"
  backup_kept "$1" | sed 's/^/       /'
}

# expect_log_whole CASE DIR: the log lost no line.
expect_log_whole() {
  local name=$1 log=$2/d/CAT/LOG/Lintrosk.log nuls
  nuls=$(tr -dc '\0' 2>/dev/null <"$log" | wc -c)
  if [ -f "$log" ] && [ "$nuls" = 0 ]; then
    pass "$name: the log lost no line"
  else
    fail "$name: the log holds $nuls NUL bytes where lines were:"
    show_log "$log"
  fi
}

# expect_catalog_started CASE DIR PARAMETERS: the next start started the
# catalog once, with PARAMETERS.
expect_catalog_started() {
  local name=$1 vorex=$2/d/CAT/APLI/vorex.log catalog=$3
  if [ "$(wc -l 2>/dev/null <"$vorex")" = 1 ] && [ "$(tr -d '\r\n' <"$vorex")" = "$catalog" ]; then
    pass "$name: the next start started the catalog once, with \"$catalog\""
  else
    fail "$name: the next start's catalog starts were: \"$(tr '\r\n' '  ' 2>/dev/null <"$vorex")\" (wanted once \"$catalog\")"
  fi
}

# check_case CASE DIR CATALOG LAST: after the start on what the disk kept,
# the update completed. CATALOG is that start's parameters for the catalog,
# LAST the log's last line without its time stamp.
check_case() {
  local name=$1 dir=$2 catalog=$3 last=$4 line
  local log=$dir/d/CAT/LOG/Lintrosk.log
  expect_medium_installed "$name" "$dir"
  expect_log_whole "$name" "$dir"
  line=$(tr -d '\r' 2>/dev/null <"$log" | tr '\0' '.' | tail -n 1)
  if [[ $line =~ ^[0-9/]{10}\ [0-9:]{8}\ (.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$last" ]; then
    pass "$name: the log ends with \"$last\""
  else
    fail "$name: the log does not end with \"$last\":"
    show_log "$log"
  fi
  expect_catalog_started "$name" "$dir" "$catalog"
}

# check_rolled_back CASE DIR [MIRROR]: after the start on what the disk kept,
# the installation is the one from before the update. With MIRROR set, zeros
# in the mirror are the named exception above, printed and not failed.
check_rolled_back() {
  local name=$1 dir=$2 mirror_unflushed=${3:-} zeros mirror_zeros failure named
  local log=$dir/d/CAT/LOG/Lintrosk.log
  if diff "$dir/original.txt" <(installed_files "$dir") >"$dir/difference.txt"; then
    pass "$name: the installation is the original, byte for byte, read-only bits included"
  else
    fail "$name: the installation is not the original (< before, > now: checksum, read-only or not, file):"
    grep '^[<>]' "$dir/difference.txt" | sed 's/^/     /'
  fi
  zeros=$(zero_filled "$dir" | grep -v '^QRBDATA/')
  mirror_zeros=$(zero_filled "$dir" | grep '^QRBDATA/')
  if [ -n "$mirror_zeros" ] && [ -n "$mirror_unflushed" ]; then
    echo "     named exception: the mirror's copies made before the cut were never flushed, and no medium is here to copy them again: $(echo $mirror_zeros)"
    mirror_zeros=
  fi
  if [ -z "$zeros$mirror_zeros" ]; then
    pass "$name: no file of the installation or the mirror is zero-filled"
  else
    fail "$name: zero-filled: $(echo $zeros $mirror_zeros)"
  fi
  expect_log_whole "$name" "$dir"
  # The failure line with its time stamp, then the file it names: without
  # one, or with one where the failure was the backup's release line.
  failure=$(tr -d '\r' 2>/dev/null <"$log" | tr '\0' '.' | tail -n 2 | head -n 1)
  named=$(tr -d '\r' 2>/dev/null <"$log" | tr '\0' '.' | tail -n 1)
  if [[ $failure =~ ^[0-9/]{10}\ [0-9:]{8}\ (.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$FAILURE" ] &&
    [[ $named =~ ^(\ {20}|[0-9/]{10}\ [0-9:]{8}\ )([^ ].*)$ ]] && [[ ${BASH_REMATCH[2]} != *" -> "* ]] &&
    [[ ${BASH_REMATCH[2]} != "An update of a program"* ]]; then
    pass "$name: the log ends with the failure line and \"${BASH_REMATCH[2]}\""
  else
    fail "$name: the log does not end with the failure line and a file:"
    show_log "$log"
  fi
  expect_catalog_started "$name" "$dir" -v
}

# cut_case CASE TRIGGER CATALOG LAST: the first start cut after TRIGGER
# (powerfs's OP:PATH[#N]; empty: after its end), then a start on what the
# disk kept, checked with check_case.
cut_case() {
  local name=$1 trigger=$2 catalog=$3 last=$4 dir=$OUT/$1 start=$SECONDS
  make_case "$dir"
  echo "== $name: cut after ${trigger:-the program ended}, then started again"
  if cut_first_start "$name" "$dir" "$trigger"; then
    next_start "$dir"
    check_case "$name" "$dir" "$catalog" "$last"
  fi
  echo "     ($name: $((SECONDS - start)) s)"
}

# fail_case CASE TRIGGER [MIRROR]: a failing update, its first start cut
# after TRIGGER (as cut_case), then from what the disk kept two next starts,
# each checked with check_rolled_back: one with the folder still in the way,
# in the case's folder, and one without the medium (Q: emptied, a medium
# taken out of the drive after the crash), in a copy of it made first.
# MIRROR: the cut comes in the middle of the copies, before the mirror's
# were flushed.
fail_case() {
  local name=$1 trigger=$2 mirror_unflushed=${3:-} dir=$OUT/$1 start=$SECONDS
  local gone=$OUT/$1-no-medium
  make_case "$dir" failing
  installed_files "$dir" >"$dir/original.txt"
  echo "== $name: a failing update cut after ${trigger:-the program ended}, then started again"
  if cut_first_start "$name" "$dir" "$trigger"; then
    chmod -R u+w "$gone" 2>/dev/null
    rm -rf "$gone"
    cp -a "$dir" "$gone"
    chmod -R u+w "$gone/q"
    rm -rf "$gone/q/APLI"
    echo "   $name, the folder still in the way:"
    next_start "$dir"
    check_rolled_back "$name, in the way" "$dir"
    echo "   $name, without the medium:"
    next_start "$gone"
    check_rolled_back "$name, no medium" "$gone" "$mirror_unflushed"
  fi
  echo "     ($name: $((SECONDS - start)) s)"
}

#        case             cut after                           catalog  the log's last line
cut_case ended            ''                                  -v       "$SUCCESS"
cut_case first-installed  'create:CAT/APLI/*'                 ''       "$SUCCESS"
cut_case replaced         'write:CAT/APLI/A.DAT'              ''       "$SUCCESS"
cut_case mirror           'utimens:CAT/QRBDATA/APLI/NEW.DAT'  ''       "$SUCCESS"
cut_case renamed          'rename:CAT/APLI/VERSION.INI.qvnew' -v       "$OLD -> $NEW"

#         case            cut after                                             in the copies
fail_case fail-ended      ''
fail_case fail-replacing  'write:CAT/APLI/A.DAT'                                 mirror
fail_case fail-copied     'utimens:CAT/QRBDATA/APLI/translations/quorva_01.ini'  mirror
fail_case fail-restoring  'write:CAT/APLI/A.DAT#2'

exit $FAILED
