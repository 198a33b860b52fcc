#!/usr/bin/env bash
# The update dialog of the real quorvane.exe under Wine, read from outside by
# tools/qvinspect.exe: its caption, every control's text, the hidden start
# button, the guidance for an idle and for a running catalog, and the About
# box reached through the system-menu command. Screenshots of each state are
# kept for a person to look at.
#
#   tests/wine/dialog.sh [WIN32_BUILD_DIR]     (default build/win32)
#
# Needs quorvane.exe, tools/vorex.exe and tools/qvinspect.exe of a Windows
# build, wine, xvfb-run, xdotool-free X tools (import from imagemagick) and a
# Japanese locale. Artifacts go to build/wine-dialog (or $QV_WINE_DIALOG_DIR).
# Exit status 0 when every check passed, 1 otherwise, 77 when it cannot run.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/win32}" 2>/dev/null && pwd) || { echo "SKIP: no build folder ${1:-$ROOT/build/win32}"; exit 77; }
OUT=${QV_WINE_DIALOG_DIR:-$ROOT/build/wine-dialog}
for f in quorvane.exe tools/vorex.exe tools/qvinspect.exe; do
  [ -f "$BUILD/$f" ] || { echo "SKIP: $BUILD/$f is missing"; exit 77; }
done
for tool in wine wineserver xvfb-run import iconv; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

# A prefix left by an earlier run is used again; the cases start afresh.
mkdir -p "$OUT"
rm -rf "$OUT/running" "$OUT/idle"
OUT=$(cd "$OUT" && pwd)

FAILED=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; FAILED=1; }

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

# Wine run as root ignores read-only files and refuses a prefix it does not
# own: the sessions run as an ordinary user.
RUNAS=()
if [ "$(id -u)" = 0 ]; then
  id qvtest >/dev/null 2>&1 || useradd -m qvtest
  RUNAS=(runuser -u qvtest --)
fi

# One Wine prefix for both cases; each case points D: and Q: at its own
# folders. Making a prefix takes minutes where Wine runs emulated, so the
# one CI has made already (QV_WINEPREFIX) serves when given.
PREFIX=${QV_WINEPREFIX:-$OUT/prefix}
mkdir -p "$PREFIX" "$OUT/home"
chmod a+rx "$OUT"
[ "$(id -u)" = 0 ] && chown -R qvtest "$PREFIX" "$OUT/home"
WINE_ENV=(env HOME="$OUT/home" WINEPREFIX="$PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=ja_JP.UTF-8)
if [ ! -f "$PREFIX/system.reg" ]; then
  echo "== making the Wine prefix (this takes a while)"
  "${RUNAS[@]}" "${WINE_ENV[@]}" wineboot -i >"$OUT/wineboot.log" 2>&1
  "${RUNAS[@]}" "${WINE_ENV[@]}" wineserver -w
fi

# run_session DIR SCRIPT: SCRIPT runs in a fresh X display, in the program
# directory D:\CAT\APLI, with code page 932.
run_session() {
  local dir=$1 script=$2
  ln -sfn "$dir/d" "$PREFIX/dosdevices/d:"
  ln -sfn "$dir/q" "$PREFIX/dosdevices/q:"
  [ "$(id -u)" = 0 ] && chown -R qvtest "$dir" && chown -h qvtest "$PREFIX/dosdevices/d:" "$PREFIX/dosdevices/q:"
  "${RUNAS[@]}" "${WINE_ENV[@]}" QV_CASE="$dir" xvfb-run -a -s "-screen 0 800x600x24" \
    bash -c "cd '$dir/d/CAT/APLI' && $script" >"$dir/session.log" 2>&1
}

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
  local block=$1 guidance=$2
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
    "  1003 Static visible $guidance")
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

# --- the catalog running when the dialog opens ----------------------------------
# The stand-in holds the catalog's mutex, so the update waits with its message
# box and the dialog stays open and painted behind it.
RUNNING=$OUT/running
make_case "$RUNNING"
cat >"$RUNNING/session.sh" <<'EOS'
q() { echo "$(date +%T) qvinspect $*" >&2; wine qvinspect.exe --desktop=qv "$@" | tr -d '\r'; }
wine vorex.exe --hold &
wine qvinspect.exe mutex vorex 300 || echo "the stand-in never took the mutex"
wine explorer /desktop=qv,800x600 quorvane.exe &
q wait MessageBox 300 >"$QV_CASE/dialogs.txt"
sleep 3
import -window root "$QV_CASE/dialog.png"
# The About box, through the system-menu command the About item sends.
q post "更新プログラム" 0x0112 0x0010
q wait "のﾊﾞｰｼﾞｮﾝ情報" 300 >"$QV_CASE/about.txt"
sleep 3
import -window root "$QV_CASE/about.png"
q post "のﾊﾞｰｼﾞｮﾝ情報" 0x0111 1
# The catalog ends; OK on the box lets the update run to its end.
: >vorex.release
wine qvinspect.exe nomutex vorex 300
q post MessageBox 0x0111 1
echo "$(date +%T) waiting for the program to end"
wineserver -w
EOS
echo "== catalog running"
run_session "$RUNNING" "bash '$RUNNING/session.sh'"
dialog_block "$RUNNING/dialogs.txt" "$CAPTION" >"$RUNNING/update-dialog.txt"
if [ -s "$RUNNING/update-dialog.txt" ]; then
  expect_controls "$RUNNING/update-dialog.txt" "${T_MB}"
else
  fail "no update dialog with caption '$CAPTION' (see $RUNNING/dialogs.txt, $RUNNING/session.log)"
fi
expect_line "$RUNNING/dialogs.txt" "  -1 Static visible ${T_MB}" "message box shows the catalog-running text"
expect_line "$RUNNING/about.txt" "dialog visible $ABOUT_CAPTION" "About box opened by system command 0x0010"
expect_line "$RUNNING/about.txt" "  -1 Static visible quorvane Version 1.0" "About box names the program and version"
expect_line "$RUNNING/about.txt" "  1 Button visible OK" "About box has its OK button"
grep -q "$NEW" "$RUNNING/d/CAT/APLI/VERSION.INI" 2>/dev/null && pass "the update ran once the catalog ended" ||
  fail "the update did not complete after the catalog ended"

# --- the catalog idle when the dialog opens -----------------------------------
# With the catalog idle the update starts at once and closes the dialog. To
# read the dialog, the program is stopped (SIGSTOP) as soon as the update
# writes its first log line, which it does after the dialog is complete; Wine
# keeps window texts in its server, so they can be read while the program is
# stopped. A medium file that blocks the copy (a FIFO) does not serve: Wine's
# CopyFile refuses a FIFO at once (ERROR_INVALID_PARAMETER).
IDLE=$OUT/idle
make_case "$IDLE"
cat >"$IDLE/session.sh" <<'EOS'
q() { echo "$(date +%T) qvinspect $*" >&2; wine qvinspect.exe --desktop=qv "$@" | tr -d '\r'; }
# The Windows program's own process: its command line names quorvane.exe and
# its environment this case's prefix.
program_pid() {
  local p
  for p in $(pgrep -u "$(id -u)" -f 'quorvane\.exe'); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q explorer && continue
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && { echo "$p"; return; }
  done
}
LOG="$QV_CASE/d/CAT/LOG/Lintrosk.log"
wine explorer /desktop=qv,800x600 quorvane.exe &
for _ in $(seq 60000); do [ -e "$LOG" ] && break; sleep 0.01; done
PID=$(program_pid)
[ -n "$PID" ] && kill -STOP "$PID"
echo "stopped: ${PID:-none}"
q wait "更新プログラム" 300 >"$QV_CASE/dialogs.txt"
import -window root "$QV_CASE/dialog.png"
[ -n "$PID" ] && kill -CONT "$PID"
wineserver -w
EOS
echo "== catalog idle"
run_session "$IDLE" "bash '$IDLE/session.sh'"
dialog_block "$IDLE/dialogs.txt" "$CAPTION" >"$IDLE/update-dialog.txt"
if [ -s "$IDLE/update-dialog.txt" ]; then
  expect_controls "$IDLE/update-dialog.txt" "${T_MG}"
else
  fail "no update dialog with caption '$CAPTION' (see $IDLE/dialogs.txt, $IDLE/session.log)"
fi
grep -q "$NEW" "$IDLE/d/CAT/APLI/VERSION.INI" 2>/dev/null && pass "the update ran to its end" ||
  fail "the update did not complete"

echo "screenshots: $RUNNING/dialog.png $RUNNING/about.png $IDLE/dialog.png"
exit $FAILED
