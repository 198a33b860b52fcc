#!/usr/bin/env bash
# Requests to end the real quorvane.exe under Wine while its update runs.
# None of them may cut the update off: each case must end as a normal update
# does, with the new release installed whole (the installation and the
# mirror hold the medium's bytes), the announcement and the success line as
# the log's only lines, and one start of the catalog, without parameters
# (none in logoff-at-shell-box, whose catalog cannot be started).
#
#   session-end  a log-off asked for while the update copies: `wineboot
#                --end-session --shutdown` asks every window with
#                WM_QUERYENDSESSION and ends the processes that agree; it
#                gives up, and exits 1, at the first window that refuses.
#                It is asked while the program is held inside the copy of a
#                file of 1 MiB into the installation (see below), and must
#                exit 1.
#   close-at-box the catalog running (the stand-in holds its mutex), so the
#                update shows its box "the catalog is running"; WM_CLOSE and
#                Esc are posted to the update dialog, then the catalog is
#                closed and the box's OK pressed. The dialog must still be
#                there after the close requests, and the update run.
#   box-answers  the catalog running, the box answered by Esc and then by
#                its close button (WM_CLOSE, which is what the button
#                sends): Wine's box answers IDCANCEL to both, Windows' OK-only
#                box IDOK. Each answer must only probe the catalog again:
#                the box comes back while the catalog runs, and once it is
#                closed, one more Esc lets the update run.
#   logoff-at-box  the catalog running and the box up: nothing has changed
#                yet, so a log-off must not wait for the box; wineboot must
#                end the program and exit 0, leaving the installation, the
#                log and the catalog untouched. The next start, the catalog
#                closed, must update as usual.
#   logoff-at-shell-box  an update that succeeds, after which the catalog
#                cannot be started: vorex.exe missing from the installation,
#                or a file of a few text bytes. The shell shows its own box
#                about it, on the thread that starts the catalog; the
#                outcome is logged and nothing changes any more, so a
#                log-off asked while that box is unanswered must go through:
#                wineboot must exit 0 and end the program. What the box
#                says is printed, not checked.
#   quit         WM_QUIT posted to the dialog's thread while the update
#                copies, held inside that copy as in session-end: it ends
#                the modal loop whatever the dialog says, so the dialog goes
#                while the update still runs, which must still end normally
#                before the program does.
#
# In session-end and quit D:\CAT, which holds the installation, its mirror,
# backups and log, is on powerfs (tests/wine/powerfs.py), stopped right
# after the first write of the copy into the installation: the update
# thread waits in the kernel inside that copy, whatever the speed of the
# machine, while the request is made from D:\, off the mount; then the file
# system goes on, and so does the update.
#
#   tests/wine/end-requests.sh [WIN32_BUILD_DIR]   (default $QV_WIN32_BUILD, build/win32)
#
# Needs quorvane.exe, tools/vorex.exe and tools/qvinspect.exe of a Windows
# build, wine, xvfb-run and xdotool; session-end and quit also Debian's
# python3-fusepy and the FUSE device (see powerfs_ready in session.sh), and
# are skipped where FUSE cannot mount. Uses the prefix $QV_WINEPREFIX when
# set (CI stages one), otherwise one kept in the output folder,
# $QV_ARTIFACTS/end-requests (default /tmp/qv-end-requests). Exit status 0
# when every check passed, 1 otherwise, 77 when it cannot run.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/tests/wine/session.sh"
windows_build "${1:-}" quorvane.exe tools/vorex.exe tools/qvinspect.exe
need_tools wine wineserver xvfb-run xdotool iconv truncate cmp
output_folder "" end-requests /tmp/qv-end-requests
rm -rf "$OUT/session-end" "$OUT/close-at-box" "$OUT/box-answers" "$OUT/logoff-at-box" \
  "$OUT/logoff-at-shell-box-missing" "$OUT/logoff-at-shell-box-not-a-program" "$OUT/quit"
sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }

OLD='QRB CATALOG V4.20'
NEW='QRB CATALOG V4.30'
CAPTION="更新プログラム $OLD"
SUCCEEDED='An update of a program succeeded.'

# make_case DIR LARGE: an installation D:\CAT\APLI and a medium Q:\APLI\PGM
# of LARGE files of 1 MiB and 200 files of 4 KiB. A copy of 1 MiB takes many
# writes, whatever the buffer of the copy (Wine's is 64 KiB) and the largest
# write FUSE passes on. English log texts (PkgKBN=1), so that the log can be
# read here.
make_case() {
  local dir=$1 large=$2 app=$1/d/CAT/APLI pgm=$1/q/APLI/PGM i
  mkdir -p "$app/translations" "$dir/d/CAT/LOG" "$pgm/DATA"
  printf '[ENVSET]\r\nPkgKBN=1\r\nSystemENV=1\r\nCDAreaVer=V7\r\n\r\n[DatasetSAV7]\r\nA1=Q:\\QRBDATA\r\n' >"$app/QRBENV.INI"
  printf '%s\r\n' "$OLD" >"$app/VERSION.INI"
  printf '[TEXT]\r\nIDC_APLNAME=%s\r\nMG922001=%s\r\n' "$(sjis '更新プログラム %s')" \
    "$(sjis 'プログラムを更新しています。')" >"$app/translations/quorva_01.ini"
  printf '%s\r\n' "$NEW" >"$pgm/VERSION.INI"
  for ((i = 1; i <= large; i++)); do truncate -s 1M "$pgm/BIG$i.DAT"; done
  for i in $(seq 200); do printf "%4096s" "S$i" >"$pgm/DATA/S$i.DAT"; done
  cp "$BUILD/quorvane.exe" "$BUILD/tools/vorex.exe" "$BUILD/tools/qvinspect.exe" "$app/"
}

# The sessions run under code page 932, the one of the systems the program
# is made for. The program runs on Wine's default desktop, not in a virtual
# one: wineboot asks the windows of its own desktop only, and xdotool
# presses keys in X windows.
wine_session ja_JP.UTF-8
cat >>"$OUT/session-lib.sh" <<'EOS'
# inspect ARG...: the inspector on the default desktop.
inspect() { echo "$(date +%T) qvinspect $*" >&2; wine qvinspect.exe "$@" | tr -d '\r'; }
# box: the message box's window, when one is up.
box() { xdotool search --name '^MessageBox$' 2>/dev/null | head -n 1; }
box_shown() { [ -n "$(box)" ]; }
# start_at_box: the catalog held by the stand-in, then quorvane.exe started
# and waited for until its box about the running catalog is up; sets
# holder and program.
start_at_box() {
  wine vorex.exe --hold &
  holder=$!
  wait_for 300 test -e vorex.held || echo "the stand-in never held the catalog's mutex"
  wine quorvane.exe &
  program=$!
  wait_for 300 box_shown || echo "the box never came"
}
# beside_powerfs COMMAND...: COMMAND run in D:\, which stays off powerfs: a
# Wine process started while powerfs is stopped waits there as soon as its
# current directory or its program file is on the mount.
beside_powerfs() { (cd "$QV_CASE/d" && "$@"); }
EOS

powerfs_ready
POWERFS_STATUS=$?
# on_powerfs CASE: whether CASE can run on powerfs here; its skip, or its
# failure, when it cannot.
on_powerfs() {
  case $POWERFS_STATUS in
    0) return 0 ;;
    77) skip "$1: $POWERFS_WHY" ;;
    *) fail "$1: cannot run: $POWERFS_WHY" ;;
  esac
  return 1
}
# The program held right after the first write of the copy of BIG1.DAT into
# the installation.
HOLD_IN_COPY='write:APLI/BIG1.DAT'

# expect_update_succeeded DIR CASE: the new release installed whole, and
# the announcement and the success line the log's only lines.
expect_update_succeeded() {
  local dir=$1 name=$2 log=$1/d/CAT/LOG/Lintrosk.log
  expect_medium_installed "$name" "$dir"
  local lines
  lines=$(tr -d '\r' 2>/dev/null <"$log" | grep -c .)
  if [ "$lines" = 2 ] && grep -q "$OLD -> $NEW" "$log" && grep -q "$SUCCEEDED" "$log"; then
    pass "$name: one outcome in the log, the success"
  else
    fail "$name: the log is not the announcement and one success:"; sed 's/^/     /' "$log" 2>/dev/null
  fi
}

# expect_one_normal_end DIR CASE: the update ended as a normal one does.
expect_one_normal_end() {
  local dir=$1 name=$2 app=$1/d/CAT/APLI
  expect_update_succeeded "$dir" "$name"
  if [ ! -f "$app/vorex.log" ]; then
    fail "$name: the catalog was never started"
  elif [ "$(wc -l <"$app/vorex.log")" = 1 ] && [ -z "$(tr -d '\r\n' <"$app/vorex.log")" ]; then
    pass "$name: the catalog started once, without parameters"
  else
    fail "$name: the catalog's starts were: $(tr '\r\n' '  ' <"$app/vorex.log")"
  fi
  # The case's folder is kept for a look; the large files are not worth it.
  find "$dir" -name 'BIG*.DAT' -delete
}

# --- a log-off asked for while the update copies ---------------------------------
# Wine's wineboot ends a session as Windows does: WM_QUERYENDSESSION to every
# top-level window, process by process; a process whose windows all agree
# gets WM_ENDSESSION and is ended; at the first refusal it stops and exits 1.
SESSION_END=$OUT/session-end
if on_powerfs session-end; then
  make_case "$SESSION_END" 1
  cat >"$SESSION_END/session.sh" <<'EOS'
ask_session_end() {
  beside_powerfs wine wineboot.exe --end-session --shutdown
  echo "wineboot exited $?" >"$QV_CASE/wineboot.txt"
}
run_on_powerfs "$QV_HOLD" release ask_session_end CAT
EOS
  echo "== session-end"
  run_session "$SESSION_END" ". '$SESSION_END/session.sh'" QV_HOLD="$HOLD_IN_COPY"
  if [ ! -e "$SESSION_END/fs/stopped" ]; then
    fail "session-end: the update was never held inside the copy of BIG1.DAT (see $SESSION_END/session.log)"
  elif grep -qx 'wineboot exited 1' "$SESSION_END/wineboot.txt" 2>/dev/null; then
    pass "session-end: the session end was refused during the update"
  else
    fail "session-end: the session end was not refused: $(cat "$SESSION_END/wineboot.txt" 2>/dev/null)"
  fi
  expect_one_normal_end "$SESSION_END" session-end
fi

# --- close requests while the box about the running catalog is up ---------------
# The OK is keyboard input, which a thread takes only after every message
# posted to it before: the close requests have reached the dialog by then.
CLOSE=$OUT/close-at-box
make_case "$CLOSE" 0
cat >"$CLOSE/session.sh" <<'EOS'
start_at_box
id=$(box)
inspect post "$QV_CAPTION" 0x0010 0 0x0100 0x1B
# A round trip through the dialog's thread, and what is on the screen now.
inspect list 30 >"$QV_CASE/after-close.txt"
: >vorex.release
wait "$holder"
# Return until the box is gone, each press given a generous while.
while xdotool search --name '^MessageBox$' 2>/dev/null | grep -qx "$id"; do
  xdotool key --window "$id" Return
  wait_for 20 sh -c "! xdotool search --name '^MessageBox\$' 2>/dev/null | grep -qx '$id'"
done
wait "$program"
EOS
echo "== close-at-box"
run_session "$CLOSE" ". '$CLOSE/session.sh'" QV_CAPTION="$CAPTION"
if grep -qxF "dialog visible $CAPTION" "$CLOSE/after-close.txt" 2>/dev/null &&
  grep -qxF 'dialog visible MessageBox' "$CLOSE/after-close.txt"; then
  pass "close-at-box: the dialog and its box stayed through WM_CLOSE and Esc"
else
  fail "close-at-box: after WM_CLOSE and Esc the windows were:"; sed 's/^/     /' "$CLOSE/after-close.txt" 2>/dev/null
fi
expect_one_normal_end "$CLOSE" close-at-box

# --- the box answered otherwise than by its OK -------------------------------------
ANSWERS=$OUT/box-answers
make_case "$ANSWERS" 0
cat >"$ANSWERS/session.sh" <<'EOS'
# box_again ID: a box is up, and not the window ID (gone since).
box_again() { local now; now=$(box); [ -n "$now" ] && [ "$now" != "$1" ]; }
gone() { ! xdotool search --name '^MessageBox$' 2>/dev/null | grep -qx "$1"; }
start_at_box
first=$(box)
xdotool key --window "$first" Escape
if wait_for 120 box_again "$first"; then
  : >"$QV_CASE/back-after-escape"
  second=$(box)
  # The close button sends the box WM_CLOSE.
  inspect post MessageBox 0x0010 0
  if wait_for 120 box_again "$second"; then
    : >"$QV_CASE/back-after-close"
    third=$(box)
    : >vorex.release
    wait "$holder"
    xdotool key --window "$third" Escape
    wait_for 120 gone "$third"
  fi
fi
# A program whose box never came back has given up the update: it ends now.
wait_for 600 sh -c "! kill -0 $program 2>/dev/null" || wineserver -k
: >vorex.release
wait "$program"
EOS
echo "== box-answers"
run_session "$ANSWERS" ". '$ANSWERS/session.sh'"
if [ -e "$ANSWERS/back-after-escape" ]; then
  pass "box-answers: after Esc the catalog was probed again and the box came back"
else
  fail "box-answers: after Esc the box never came back: the update was given up"
fi
if [ -e "$ANSWERS/back-after-close" ]; then
  pass "box-answers: after the close button the box came back"
else
  fail "box-answers: after the close button the box never came back"
fi
expect_one_normal_end "$ANSWERS" box-answers

# --- a log-off while the box about the running catalog is up ----------------------
LOGOFF=$OUT/logoff-at-box
make_case "$LOGOFF" 0
cat >"$LOGOFF/session.sh" <<'EOS'
start_at_box
wine wineboot.exe --end-session --shutdown
echo "wineboot exited $?" >"$QV_CASE/wineboot.txt"
wait_for 300 sh -c "! kill -0 $program 2>/dev/null" && : >"$QV_CASE/program-ended"
wineserver -k
wait "$program" "$holder"
EOS
echo "== logoff-at-box"
run_session "$LOGOFF" ". '$LOGOFF/session.sh'"
if grep -qx 'wineboot exited 0' "$LOGOFF/wineboot.txt" 2>/dev/null && [ -e "$LOGOFF/program-ended" ]; then
  pass "logoff-at-box: the session end was let through and ended the program"
else
  fail "logoff-at-box: the session end was not let through: $(cat "$LOGOFF/wineboot.txt" 2>/dev/null)"
fi
if [ -s "$LOGOFF/d/CAT/LOG/Lintrosk.log" ] || [ -e "$LOGOFF/d/CAT/APLI/vorex.log" ] ||
  [ -e "$LOGOFF/d/CAT/APLI_BAK" ] || ! grep -q "$OLD" "$LOGOFF/d/CAT/APLI/VERSION.INI"; then
  fail "logoff-at-box: the ended start left something behind (a log line, a catalog start, a backup, a new release line)"
else
  pass "logoff-at-box: the ended start changed nothing"
fi
rm -f "$LOGOFF/d/CAT/APLI/vorex.held"
echo "== logoff-at-box, the next start"
run_session "$LOGOFF" "wine quorvane.exe"
expect_one_normal_end "$LOGOFF" logoff-at-box

# --- a log-off while the shell's box says the catalog cannot be started ----------
# The update succeeds, then the catalog cannot be started: the shell, asked
# without SEE_MASK_FLAG_NO_UI, shows its own box about it on the thread that
# starts the catalog, and that start returns only once the box is answered.
# The box is seen as a visible dialog other than the update dialog once the
# log ends with the success line. Wine 8 shows it for both rows, captioned
# "エラー"; for a file that is not a program its text is a couple of stray
# characters, not a message. Only a log-off let through ends the program:
# the box waits for an answer for ever, so after a refused one nothing is
# waited for.
for row in missing not-a-program; do
  SHELL_BOX=$OUT/logoff-at-shell-box-$row
  name="logoff-at-shell-box (vorex.exe ${row//-/ })"
  make_case "$SHELL_BOX" 0
  if [ "$row" = missing ]; then
    rm "$SHELL_BOX/d/CAT/APLI/vorex.exe"
  else
    printf 'not a program\r\n' >"$SHELL_BOX/d/CAT/APLI/vorex.exe"
  fi
  cat >"$SHELL_BOX/session.sh" <<'EOS'
succeeded_last() {
  tr -d '\r' 2>/dev/null <"$QV_CASE/d/CAT/LOG/Lintrosk.log" | grep . | tail -n 1 | grep -qF "$QV_SUCCEEDED"
}
other_dialog() { inspect list 1 | grep '^dialog visible ' | grep -qvxF "dialog visible $QV_CAPTION"; }
shell_box_shown() { succeeded_last && other_dialog; }
wine quorvane.exe &
program=$!
if wait_for 300 shell_box_shown; then
  inspect list 1 >"$QV_CASE/windows.txt"
  wine wineboot.exe --end-session --shutdown
  echo "wineboot exited $?" >"$QV_CASE/wineboot.txt"
  if grep -qx 'wineboot exited 0' "$QV_CASE/wineboot.txt"; then
    wait_for 300 sh -c "! kill -0 $program 2>/dev/null" && : >"$QV_CASE/program-ended"
  fi
else
  echo "the shell's box never came"
fi
wineserver -k
wait "$program"
EOS
  echo "== $name"
  run_session "$SHELL_BOX" ". '$SHELL_BOX/session.sh'" QV_CAPTION="$CAPTION" QV_SUCCEEDED="$SUCCEEDED"
  if [ ! -e "$SHELL_BOX/windows.txt" ]; then
    fail "$name: the shell's box never came after the success line (see $SHELL_BOX/session.log)"
  else
    echo "     what the shell's box said (not checked):"
    awk -v ours="dialog visible $CAPTION" '/^dialog /{show = $0 != ours} show && !/system menu/' \
      "$SHELL_BOX/windows.txt" | sed 's/^/       /'
    if grep -qx 'wineboot exited 0' "$SHELL_BOX/wineboot.txt" 2>/dev/null; then
      pass "$name: the session end was let through while the shell's box was unanswered"
    else
      fail "$name: the session end was refused while the shell's box was up: $(cat "$SHELL_BOX/wineboot.txt" 2>/dev/null)"
    fi
    if [ -e "$SHELL_BOX/program-ended" ]; then
      pass "$name: the session end ended the program"
    else
      fail "$name: the program was still there after the session end"
    fi
  fi
  expect_update_succeeded "$SHELL_BOX" "$name"
done

# --- WM_QUIT while the update copies ---------------------------------------------
QUIT=$OUT/quit
if on_powerfs quit; then
  make_case "$QUIT" 1
  cp "$BUILD/tools/qvinspect.exe" "$QUIT/d/"
  cat >"$QUIT/session.sh" <<'EOS'
dialog_gone() { ! beside_powerfs inspect list 1 | grep -qxF "dialog visible $QV_CAPTION"; }
post_quit() {
  beside_powerfs inspect post-quit "$QV_CAPTION" || echo "WM_QUIT could not be posted"
  wait_for 600 dialog_gone && : >"$QV_CASE/gone-while-updating"
}
run_on_powerfs "$QV_HOLD" release post_quit CAT
EOS
  echo "== quit"
  run_session "$QUIT" ". '$QUIT/session.sh'" QV_CAPTION="$CAPTION" QV_HOLD="$HOLD_IN_COPY"
  if [ ! -e "$QUIT/fs/stopped" ]; then
    fail "quit: the update was never held inside the copy of BIG1.DAT (see $QUIT/session.log)"
  elif [ -e "$QUIT/gone-while-updating" ]; then
    pass "quit: WM_QUIT ended the dialog while the update ran"
  else
    fail "quit: the dialog did not go after WM_QUIT (see $QUIT/session.log)"
  fi
  expect_one_normal_end "$QUIT" quit
fi

exit $FAILED
