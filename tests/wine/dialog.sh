#!/usr/bin/env bash
# The update dialog of the real quorvane.exe under Wine, read from outside by
# tools/qvinspect.exe: its caption, every control's text, the hidden start
# button, the guidance for an idle and for a running catalog, and the About
# box reached through the system-menu command; and that each label's text
# fits its control's width in the face the prefix draws the templates' font
# with. Screenshots of each state are kept for a person to look at.
#
#   tests/wine/dialog.sh [WIN32_BUILD_DIR]     (default $QV_WIN32_BUILD, build/win32)
#
# Needs quorvane.exe, tools/vorex.exe and tools/qvinspect.exe of a Windows
# build, wine, xvfb-run, xdotool-free X tools (import from imagemagick),
# python3 and a Japanese locale; the idle case also root, for the kernel's
# hold on a read (tests/wine/readhold.py), and is skipped without it. Artifacts go to build/wine-dialog (or $QV_WINE_DIALOG_DIR).
# Exit status 0 when every check passed, 1 otherwise, 77 when it cannot run.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/tests/wine/session.sh"
windows_build "${1:-}" quorvane.exe tools/vorex.exe tools/qvinspect.exe
need_tools wine wineserver xvfb-run import iconv python3
output_folder "${QV_WINE_DIALOG_DIR:-}" dialog "$ROOT/build/wine-dialog"
# A prefix left by an earlier run is used again; the cases start afresh.
rm -rf "$OUT/running" "$OUT/idle"

sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }

# Texts of the translation file, one per key, each different, so that a text
# shown in the wrong control is caught. The guidance texts carry a line break.
CAPTION_FORMAT='更新プログラム %s'
T_LB001='電子カタログのプログラムを更新します。'
T_LB002='現在のバージョン'
T_LB003='新しいバージョン'
T_BT001='は　い'
T_MG='プログラムを更新しています。\nしばらくお待ちください。'
T_MB='電子カタログが起動中です。\n電子カタログを終了してからＯＫを押してください。'
OLD='QRB CATALOG V4.20'
NEW='QRB CATALOG V4.30'
CAPTION="更新プログラム $OLD"
ABOUT_CAPTION='quorvaneのﾊﾞｰｼﾞｮﾝ情報'

# make_case DIR: an installation D:\CAT\APLI and a newer medium Q:\APLI\PGM.
make_case() {
  local dir=$1 app=$1/d/CAT/APLI pgm=$1/q/APLI/PGM
  mkdir -p "$app/translations" "$dir/d/CAT/LOG" "$pgm"
  printf '[ENVSET]\r\nPkgKBN=0\r\nSystemENV=1\r\nCDAreaVer=V7\r\n\r\n[DatasetSAV7]\r\nA1=Q:\\QRBDATA\r\n' >"$app/QRBENV.INI"
  printf '%s\r\n' "$OLD" >"$app/VERSION.INI"
  {
    printf '[TEXT]\r\n'
    printf 'IDC_APLNAME=%s\r\n' "$(sjis "$CAPTION_FORMAT")"
    printf 'IDC_LB001=%s\r\n' "$(sjis "$T_LB001")"
    printf 'IDC_LB002=%s\r\n' "$(sjis "$T_LB002")"
    printf 'IDC_LB003=%s\r\n' "$(sjis "$T_LB003")"
    printf 'IDC_BT001=%s\r\n' "$(sjis "$T_BT001")"
    printf 'MG922001=%s\r\n' "$(sjis "$T_MG")"
    printf 'MB922001=%s\r\n' "$(sjis "$T_MB")"
  } >"$app/translations/quorva_00.ini"
  printf 'parts table 4.20\r\n' >"$app/PARTS.DAT"
  printf '%s\r\n' "$NEW" >"$pgm/VERSION.INI"
  printf 'parts table 4.30\r\n' >"$pgm/PARTS.DAT"
  cp "$BUILD/quorvane.exe" "$BUILD/tools/vorex.exe" "$BUILD/tools/qvinspect.exe" "$app/"
}

# One Wine prefix for both cases, under code page 932, the one of the texts
# read back; each case points D: and Q: at its own folders.
wine_session ja_JP.UTF-8
# settled_screenshot FILE, for the session scripts: the screen once a shot
# equals the one before it, that is once the windows have painted, or the
# last one after two minutes.
settled_screenshot() {
  local file=$1 i
  import -window root -define png:exclude-chunks=date,time "png:$file" || return
  for ((i = 0; i < 240; i++)); do
    sleep 0.5
    import -window root -define png:exclude-chunks=date,time "png:$file.next" || break
    cmp -s "$file" "$file.next" && break
    mv "$file.next" "$file"
  done
  rm -f "$file.next"
}
declare -f settled_screenshot >>"$OUT/session-lib.sh"

# The dialog's block of the inspector's listing, by its caption.
dialog_block() {
  awk -v want="dialog visible $2" '
    /^dialog / { inside = ($0 == want) }
    inside' "$1"
}

expect_line() {
  local file=$1 line=$2 what=$3
  if grep -qxF -- "$line" "$file"; then pass "$what"; else fail "$what: no line '$line' in $file"; fi
}

expect_controls() {
  local block=$1 guidance=$2 progress=${3:-}
  expect_line "$block" "dialog visible $CAPTION" "caption from IDC_APLNAME with the installed version"
  # Template order: the hidden button first, then the texts.
  local expected
  expected=$(printf '%s\n' \
    "  1007 Button hidden $T_BT001" \
    "  1004 Static visible $T_LB001" \
    "  -1 Button visible " \
    "  1005 Static visible $T_LB002" \
    "  1001 Static visible $OLD" \
    "  1006 Static visible $T_LB003" \
    "  1002 Static visible $NEW" \
    "  -1 Static visible ->" \
    "  1003 Static visible $guidance" \
    ${progress:+"$progress"})
  if [ "$(grep -E '^  -?[0-9]+ ' "$block")" = "$expected" ]; then
    pass "every control's text and visibility, in template order"
  else
    fail "controls differ:"; diff <(printf '%s\n' "$expected") <(grep -E '^  -?[0-9]+ ' "$block") | sed 's/^/     /'
  fi
  # Wine keeps a menu in the process that owns it; read the items if it lets us.
  if grep -q '^  system menu: unreadable' "$block"; then
    echo "note the system menu cannot be read from another process under Wine"
  else
    expect_line "$block" "  menu 0 " "separator appended to the system menu"
    expect_line "$block" "  menu 16 quorvane のﾊﾞｰｼﾞｮﾝ情報(&A)..." "About item appended to the system menu"
    [ "$(grep -c '^  menu 16 ' "$block")" = 1 ] && pass "the About item once" || fail "the About item more than once"
  fi
}

# Each line of each text static fits the control's width, measured by the
# inspector in the font the dialog's template asks for, as the prefix draws
# it: a face Wine stands in for the template's, wider than the one it was
# laid out in, cuts the labels short.
expect_fits() {
  local file=$1 what=$2 font
  font=$(sed -n 's/^font //p' "$file" 2>/dev/null)
  if ! grep -q '^  fits ' "$file" 2>/dev/null; then
    fail "$what: nothing measured (see $file)"
  elif grep -q '^  too-wide ' "$file"; then
    fail "$what, in $font; text width/control width:"; grep '^  too-wide ' "$file" | sed 's/^/     /'
  else
    pass "$what, in $font"
  fi
}

# --- the catalog running when the dialog opens ----------------------------------
# The stand-in holds the catalog's mutex, so the update waits with its message
# box and the dialog stays open and painted behind it.
RUNNING=$OUT/running
make_case "$RUNNING"
cat >"$RUNNING/session.sh" <<'EOS'
wine vorex.exe --hold &
wine qvinspect.exe mutex vorex 300 || echo "the stand-in never took the mutex"
wine explorer /desktop=qv,800x600 quorvane.exe &
q wait MessageBox 300 >"$QV_CASE/dialogs.txt"
q fits "更新プログラム" quorvane.exe 102 >"$QV_CASE/fits.txt"
settled_screenshot "$QV_CASE/dialog.png"
# The About box, through the system-menu command the About item sends.
q post "更新プログラム" 0x0112 0x0010
q wait "のﾊﾞｰｼﾞｮﾝ情報" 300 >"$QV_CASE/about.txt"
q fits "のﾊﾞｰｼﾞｮﾝ情報" quorvane.exe 100 >"$QV_CASE/about-fits.txt"
settled_screenshot "$QV_CASE/about.png"
q post "のﾊﾞｰｼﾞｮﾝ情報" 0x0111 1
# The catalog ends; OK on the box lets the update run to its end.
: >vorex.release
wine qvinspect.exe nomutex vorex 300
q post MessageBox 0x0111 1
echo "$(date +%T) waiting for the program to end"
EOS
echo "== catalog running"
run_session "$RUNNING" ". '$RUNNING/session.sh'"
dialog_block "$RUNNING/dialogs.txt" "$CAPTION" >"$RUNNING/update-dialog.txt"
if [ -s "$RUNNING/update-dialog.txt" ]; then
  expect_controls "$RUNNING/update-dialog.txt" "${T_MB}"
else
  fail "no update dialog with caption '$CAPTION' (see $RUNNING/dialogs.txt, $RUNNING/session.log)"
fi
expect_fits "$RUNNING/fits.txt" "every text of the update dialog fits its control"
expect_line "$RUNNING/dialogs.txt" "  -1 Static visible ${T_MB}" "message box shows the catalog-running text"
expect_line "$RUNNING/about.txt" "dialog visible $ABOUT_CAPTION" "About box opened by system command 0x0010"
expect_line "$RUNNING/about.txt" "  -1 Static visible quorvane Version 1.0" "About box names the program and version"
expect_line "$RUNNING/about.txt" "  1 Button visible OK" "About box has its OK button"
expect_fits "$RUNNING/about-fits.txt" "every text of the About box fits its control"
grep -q "$NEW" "$RUNNING/d/CAT/APLI/VERSION.INI" 2>/dev/null && pass "the update ran once the catalog ended" ||
  fail "the update did not complete after the catalog ended"

# --- the catalog idle when the dialog opens -----------------------------------
# With the catalog idle the update starts at once and closes the dialog. To
# read the dialog, the program's first read of the medium's PARTS.DAT is held
# in the kernel (tests/wine/readhold.py, a fanotify permission mark set as
# root): the update reads it in its copy step, after the dialog is complete
# and the first log line written, and waits there until the dialog has been
# read. Wine keeps window texts in its server, so they can be read while the
# program's thread waits. A medium file that blocks the copy by itself (a
# FIFO) does not serve: Wine's CopyFile refuses a FIFO at once
# (ERROR_INVALID_PARAMETER).
IDLE=$OUT/idle
make_case "$IDLE"
cat >"$IDLE/session.sh" <<'EOS'
wine explorer /desktop=qv,800x600 quorvane.exe &
if wait_for 300 test -e "$QV_CASE/readhold.held"; then
  echo "$(date +%T) the copy of PARTS.DAT waits in process $(cat "$QV_CASE/readhold.held")"
  q wait "更新プログラム" 300 >"$QV_CASE/dialogs.txt"
  settled_screenshot "$QV_CASE/dialog.png"
else
  echo "$(date +%T) the program never read the medium's PARTS.DAT"
fi
: >"$QV_CASE/readhold.release"
echo "$(date +%T) waiting for the program to end"
EOS
echo "== catalog idle"
python3 "$ROOT/tests/wine/readhold.py" "$IDLE/q/APLI/PGM/PARTS.DAT" "$IDLE" 900 >"$IDLE/readhold.log" 2>&1 &
HOLDER=$!
holder_settled() { [ -e "$IDLE/readhold.ready" ] || ! kill -0 "$HOLDER" 2>/dev/null; }
wait_for 60 holder_settled
IDLE_RAN=0
if [ -e "$IDLE/readhold.ready" ]; then
  run_session "$IDLE" ". '$IDLE/session.sh'"
  IDLE_RAN=1
  wait "$HOLDER" || fail "the hold on the medium's PARTS.DAT ended at its limit (see $IDLE/readhold.log)"
else
  kill "$HOLDER" 2>/dev/null
  wait "$HOLDER"
  skip "catalog idle: no read can be held here (needs root and fanotify): $(cat "$IDLE/readhold.log")"
fi
if [ "$IDLE_RAN" = 1 ]; then
  dialog_block "$IDLE/dialogs.txt" "$CAPTION" >"$IDLE/update-dialog.txt"
  if [ -s "$IDLE/update-dialog.txt" ]; then
    # Held in its first copy: the progress bar the dialog makes for the copies
    # follows the template's controls.
    expect_controls "$IDLE/update-dialog.txt" "${T_MG}" "  1008 msctls_progress32 visible "
  else
    fail "no update dialog with caption '$CAPTION' (see $IDLE/dialogs.txt, $IDLE/session.log)"
  fi
  grep -q "$NEW" "$IDLE/d/CAT/APLI/VERSION.INI" 2>/dev/null && pass "the update ran to its end" ||
    fail "the update did not complete"
fi

echo "screenshots: $RUNNING/dialog.png $RUNNING/about.png $IDLE/dialog.png"
exit $FAILED
