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
# logs its success. After the rename nothing is due but the outcome, which
# never reached the log: that start finds the record of the completed
# update, logs its success line, and starts the catalog with "-v".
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
#   fail-restoring  inside the rollback's restore of A.DAT: after the old
#                   bytes were written beside it (A.DAT.qvback, renamed over
#                   it once flushed), before their flush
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
# An update of more than one batch writes its record more than once: the
# originals of a batch of files are saved and flushed, then the batch's
# notes are written into the record and flushed, and only then are those
# files overwritten. A cut between a later batch's write and its flush
# leaves the record ending in NUL bytes, which every start reads as the end
# of the record; a start that goes on with it must write its own notes
# where the whole lines end, or no later start reads them and the files
# that start overwrote count as never reached: backed up again, from what
# that start installed, or left alone by a rollback. So the medium of this
# case also replaces 70 files of about 3 KB (P01.DAT to P70.DAT, two of
# them read-only, as A.DAT is), and:
#
#   torn-then-killed  the first start is cut after the record's second
#                     write, before its flush; the second start goes on
#                     with the update and is killed after its third copy
#                     of a file of the second batch into the installation
#                     (the disk keeps every byte written)
#   torn-then-cut     the same, the second start cut there instead
#
# From what the second start left, three next starts, each on a copy of
# it: one with the medium, which must complete the update (checked as an
# update cut before the rename, and the backup folder must hold release 1's
# bytes for every file the medium replaces: none zero-filled, none the
# medium's), one with the folder of the failing update in the way and one
# without the medium, each checked as a rolled back failing update; the
# one without the medium must name the file the second start stopped at,
# the last one the update reached.
#
# What each cut zeroed, and what the backup folder holds after the cut and
# after each next start, is printed, not checked; so is each case's time,
# and the shape of the record a start left.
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

# release_bytes NAME RELEASE: about 3 KB of the file NAME as RELEASE has
# it, no two files or releases alike.
release_bytes() {
  local n revised=
  [ "$2" = 1 ] || revised=", revised"
  for ((n = 1; n <= 96; n++)); do
    printf '%s of release %s, record %03d%s\r\n' "$1" "$2" "$n" "$revised"
  done
}

# put_in_the_way MIRROR: a folder at the mirror's path of VERSION.INI,
# holding a read-only file so that nothing removes it.
put_in_the_way() {
  mkdir "$1/VERSION.INI"
  printf 'in the way\r\n' >"$1/VERSION.INI/KEEP.DAT"
  chmod a-w "$1/VERSION.INI/KEEP.DAT"
}

# take_medium_out DIR: Q: emptied, as when the medium is taken out of the
# drive.
take_medium_out() {
  chmod -R u+w "$1/q"
  rm -rf "$1/q/APLI"
}

# make_case DIR [failing|batches]: an installation D:\CAT\APLI with its
# mirror and an earlier log line, a read-only medium Q:\APLI\PGM, and in
# DIR/release1 a copy of the installation's files as they were, to tell
# what the backup folder holds. A failing case's installed A.DAT, which the
# medium replaces, is read-only, and a folder is in the way of the mirror's
# VERSION.INI. A case of batches has P01.DAT to P70.DAT too, installed,
# mirrored and on the medium, its installed A.DAT, P33.DAT and P63.DAT
# read-only (a file of each batch where the medium is listed by name).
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
  case ${2:-} in
    failing)
      put_in_the_way "$mirror"
      chmod a-w "$app/A.DAT"
      ;;
    batches)
      local i
      for i in $(seq -w 1 70); do
        release_bytes "P$i.DAT" 1 >"$app/P$i.DAT"
        cp "$app/P$i.DAT" "$mirror/P$i.DAT"
        release_bytes "P$i.DAT" 2 >"$pgm/P$i.DAT"
      done
      chmod a-w "$app/A.DAT" "$app/P33.DAT" "$app/P63.DAT"
      ;;
  esac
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

# record_notes DIR: the files the record of the open update notes in the
# whole lines before its first NUL byte, which is what a start reads of it.
record_notes() {
  local rec=$1/d/CAT/APLI_BAK/UPDATE.qvopen
  [ -f "$rec" ] || return 0
  head -z -n 1 "$rec" | tr -d '\0' | sed -n '4,$p' | grep -a $'\r$' | tr -d '\r' |
    sed -E 's/^(saved [0-9A-Fa-f]+|new) //'
}

# record_counts DIR: of the record, the notes a start reads, its NUL bytes,
# the notes after them (which no start reads), and whether it ends in a NUL
# byte (1) or not (0).
record_counts() {
  local rec=$1/d/CAT/APLI_BAK/UPDATE.qvopen notes nuls all
  notes=$(record_notes "$1" | wc -l)
  nuls=$(tr -dc '\0' <"$rec" | wc -c)
  all=$(tr -d '\0' <"$rec" | grep -ac $'^\(saved \|new \).*\r$')
  echo "$notes $nuls $((all - notes)) $([ "$(tail -c 1 "$rec" | tr -d '\0' | wc -c)" = 0 ] && echo 1 || echo 0)"
}

# record_shape DIR: the record as a start reads it, printed.
record_shape() {
  local notes nuls after
  if [ ! -f "$1/d/CAT/APLI_BAK/UPDATE.qvopen" ]; then
    echo "no record"
    return
  fi
  read -r notes nuls after _ < <(record_counts "$1")
  if [ "$nuls" = 0 ]; then
    echo "$notes notes, no NUL byte"
  else
    echo "$notes notes a start reads, then $nuls NUL bytes, then $after notes that no start reads"
  fi
}

# compress_runs: lines "PATH: WHAT" as they come, with each run of P01.DAT
# to P70.DAT of one folder and one WHAT in a line of its own.
compress_runs() {
  awk '
    function flush() {
      if (first == "") return
      if (last > first) printf "%sP%02d.DAT to P%02d.DAT: %s\n", folder, first, last, what
      else printf "%sP%02d.DAT: %s\n", folder, first, what
      first = ""
    }
    {
      i = index($0, ": ")
      path = substr($0, 1, i - 1)
      rest = substr($0, i + 2)
      base = path
      sub(/.*\//, "", base)
      dir = substr(path, 1, length(path) - length(base))
      if (i == 0 || base !~ /^P[0-9][0-9]\.DAT$/) {
        flush()
        print
        next
      }
      n = substr(base, 2, 2) + 0
      if (first != "" && dir == folder && rest == what && n == last + 1) {
        last = n
        next
      }
      flush()
      first = n
      last = n
      folder = dir
      what = rest
    }
    END { flush() }'
}

# backup_kept DIR: what each file of the backup folder holds; a record
# of many lines by its shape.
backup_kept() {
  local dir=$1 bak=$1/d/CAT/APLI_BAK file what
  [ -d "$bak" ] || { echo "no backup folder"; return; }
  for file in $(cd "$bak" && find . -type f | sed 's|^\./||' | sort); do
    if [ "$file" = UPDATE.qvopen ] && [ "$(stat -c %s "$bak/$file")" -gt 512 ]; then
      what="a record of $(record_shape "$dir")"
    elif [ ! -s "$bak/$file" ]; then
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
  done | compress_runs
}

# show_log FILE: the log indented, a NUL byte shown as ".".
show_log() {
  tr -d '\r' 2>/dev/null <"$1" | tr '\0' '.' | awk '{ print "     " $0 }'
}

# stopped_start CASE DIR TRIGGER ENDING NAME: a start on powerfs stopped
# after TRIGGER (powerfs's OP:PATH[#N]; empty: after its end, the
# catalog's included), then ended by ENDING: "cut" cuts the power,
# "release" lets the file system go as after a kill. Keeps the session's
# output as DIR/NAME-session.log, prints what was unflushed and what the
# backup folder then holds, and sets the catalog's starts so far aside as
# DIR/vorex.log.NAME. Fails when the file system was not ended so.
stopped_start() {
  local name=$1 dir=$2 trigger=$3 ending=$4 label=$5 note=cut.txt what=cut unflushed="now zeros"
  if [ "$ending" = release ]; then
    note=released what=kill unflushed=kept
  fi
  run_session "$dir" "run_on_powerfs '$trigger' $ending"
  mv "$dir/session.log" "$dir/$label-session.log"
  if awk -v m="$dir/d" '$2 == m { found = 1 } END { exit !found }' /proc/mounts; then
    fail "$name: the file system is still mounted after the $what (see $dir/$label-session.log)"
    return 1
  fi
  if [ ! -f "$dir/fs/$note" ]; then
    fail "$name: no $what (see $dir/$label-session.log and $dir/fs/powerfs.log)"
    return 1
  fi
  if [ -z "$trigger" ]; then
    pass "$name: the $what came after the program and the catalog ended"
  elif [ -f "$dir/fs/stopped" ]; then
    pass "$name: the $what came after: $(cat "$dir/fs/stopped")"
  else
    fail "$name: the program ended before $trigger"
  fi
  echo "     unflushed at the $what, $unflushed:"
  compress_runs <"$dir/fs/$note" | sed 's/^/       /'
  echo "     the backup folder after the $what:"
  backup_kept "$dir" | sed 's/^/       /'
  [ -f "$dir/d/CAT/APLI/vorex.log" ] && mv "$dir/d/CAT/APLI/vorex.log" "$dir/vorex.log.$label"
  return 0
}

# cut_first_start CASE DIR TRIGGER: the first start, cut after TRIGGER.
cut_first_start() {
  stopped_start "$1" "$2" "$3" cut cut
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
    echo "     named exception: the mirror's copies made before the cut were never flushed, and no medium is here to copy them again: $(sed 's/$/: /' <<<"$mirror_zeros" | compress_runs | sed 's/: $//' | paste -sd ' ')"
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
    take_medium_out "$gone"
    echo "   $name, the folder still in the way:"
    next_start "$dir"
    check_rolled_back "$name, in the way" "$dir"
    echo "   $name, without the medium:"
    next_start "$gone"
    check_rolled_back "$name, no medium" "$gone" "$mirror_unflushed"
  fi
  echo "     ($name: $((SECONDS - start)) s)"
}

# expect_record_torn CASE DIR: the cut came between a later batch's write
# of its notes and their flush: the record holds the earlier notes whole
# and ends in the zeros of the later ones.
expect_record_torn() {
  local name=$1 dir=$2 notes nuls after ends_in_nul
  if [ ! -f "$dir/d/CAT/APLI_BAK/UPDATE.qvopen" ]; then
    fail "$name: no record of the open update after the cut"
    return
  fi
  read -r notes nuls after ends_in_nul < <(record_counts "$dir")
  if [ "$notes" -gt 0 ] && [ "$nuls" -gt 0 ] && [ "$after" = 0 ] && [ "$ends_in_nul" = 1 ]; then
    pass "$name: the record holds $notes notes whole, then $nuls NUL bytes where the next batch's were"
  else
    fail "$name: the record is not torn after its first batch: $(record_shape "$dir")"
  fi
}

# expect_originals_kept CASE DIR: the backup folder holds release 1's bytes
# for each file the medium replaces but the release line, whose backup is
# the medium's.
expect_originals_kept() {
  local name=$1 dir=$2 bak=$2/d/CAT/APLI_BAK file replaced=0 wrong=()
  for file in $(cd "$dir/q/APLI/PGM" && find . -type f ! -path ./VERSION.INI | sed 's|^\./||' | sort); do
    [ -f "$dir/release1/$file" ] || continue
    replaced=$((replaced + 1))
    if cmp -s "$bak/$file" "$dir/release1/$file"; then
      continue
    elif [ ! -f "$bak/$file" ]; then
      wrong+=("$file (missing)")
    elif [ -s "$bak/$file" ] && [ -z "$(tr -d '\0' <"$bak/$file")" ]; then
      wrong+=("$file (zeros)")
    elif cmp -s "$bak/$file" "$dir/q/APLI/PGM/$file"; then
      wrong+=("$file (the medium's)")
    else
      wrong+=("$file (other bytes)")
    fi
  done
  if [ ${#wrong[@]} -eq 0 ]; then
    pass "$name: the backup folder holds release 1's bytes for each of the $replaced files replaced"
  else
    fail "$name: the backup folder lacks release 1's bytes for ${#wrong[@]} of the $replaced files replaced: ${wrong[*]}"
  fi
}

# resumed_case CASE ENDING [MIRROR]: an update of batches, its first start
# cut after the record's second write, before its flush; the second start
# goes on with it on powerfs, stopped after its third copy of a file of the
# second batch into the installation and ended by ENDING ("release": as a
# kill, "cut"). From what that left, three next starts, each on a copy of
# it: with the medium (checked with check_case and expect_originals_kept),
# with the folder in the way and without the medium (each checked with
# check_rolled_back; MIRROR as for fail_case: the second start's mirror
# copies were never flushed).
resumed_case() {
  local name=$1 ending=$2 mirror_unflushed=${3:-} dir=$OUT/$1 start=$SECONDS
  local full=$OUT/$1-complete way=$OUT/$1-in-the-way gone=$OUT/$1-no-medium stop stopped copy named
  make_case "$dir" batches
  installed_files "$dir" >"$dir/original.txt"
  echo "== $name: an update of batches cut inside its record's second write, then resumed and stopped by a ${ending/release/kill}"
  if ! cut_first_start "$name" "$dir" 'write:CAT/APLI_BAK/UPDATE.qvopen#2'; then
    echo "     ($name: $((SECONDS - start)) s)"
    return
  fi
  expect_record_torn "$name" "$dir"
  record_notes "$dir" >"$dir/first-batch.txt"
  # Each file the record notes is copied anew, once, before the second
  # batch's: the stop counts the copies of the P files past those.
  stop="utimens:CAT/APLI/P*#$(($(grep -c '^P[0-9]*\.DAT$' "$dir/first-batch.txt") + 3))"
  echo "   $name, the second start:"
  if ! stopped_start "$name, second start" "$dir" "$stop" "$ending" second; then
    echo "     ($name: $((SECONDS - start)) s)"
    return
  fi
  stopped=$(sed -n 's|^utimens CAT/APLI/||p' "$dir/fs/stopped" 2>/dev/null)
  if [ -n "$stopped" ] && ! grep -qxF "$stopped" "$dir/first-batch.txt"; then
    pass "$name, second start: stopped at $stopped, of the second batch"
  else
    fail "$name, second start: not stopped in the second batch's copies (at \"$stopped\")"
  fi
  for copy in "$full" "$way" "$gone"; do
    chmod -R u+w "$copy" 2>/dev/null
    rm -rf "$copy"
    cp -a "$dir" "$copy"
  done
  put_in_the_way "$way/d/CAT/QRBDATA/APLI"
  take_medium_out "$gone"
  echo "   $name, with the medium:"
  next_start "$full"
  check_case "$name, complete" "$full" '' "$SUCCESS"
  expect_originals_kept "$name, complete" "$full"
  echo "   $name, the folder in the way:"
  next_start "$way"
  check_rolled_back "$name, in the way" "$way"
  echo "   $name, without the medium:"
  next_start "$gone"
  check_rolled_back "$name, no medium" "$gone" "$mirror_unflushed"
  named=$(tr -d '\r' 2>/dev/null <"$gone/d/CAT/LOG/Lintrosk.log" | tail -n 1 | sed -E 's/^([0-9/]{10} [0-9:]{8} | {20})//')
  if [ -n "$stopped" ] && [ "$named" = "$stopped" ]; then
    pass "$name, no medium: the log names $stopped, the last file the update reached"
  else
    fail "$name, no medium: the log names \"$named\", not $stopped, the last file the update reached"
  fi
  echo "     ($name: $((SECONDS - start)) s)"
}

#        case             cut after                           catalog  the log's last line
cut_case ended            ''                                  -v       "$SUCCESS"
cut_case first-installed  'create:CAT/APLI/*'                 ''       "$SUCCESS"
cut_case replaced         'write:CAT/APLI/A.DAT'              ''       "$SUCCESS"
cut_case mirror           'utimens:CAT/QRBDATA/APLI/NEW.DAT'  ''       "$SUCCESS"
cut_case renamed          'rename:CAT/APLI/VERSION.INI.qvnew' -v       "$SUCCESS"

#         case            cut after                                             in the copies
fail_case fail-ended      ''
fail_case fail-replacing  'write:CAT/APLI/A.DAT'                                 mirror
fail_case fail-copied     'utimens:CAT/QRBDATA/APLI/translations/quorva_01.ini'  mirror
fail_case fail-restoring  'write:CAT/APLI/A.DAT.qvback'

#            case              the second start ends  in the copies
resumed_case torn-then-killed  release
resumed_case torn-then-cut     cut                    mirror

exit $FAILED
