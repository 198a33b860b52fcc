#!/usr/bin/env bash
# The real quorvane.exe under Wine during an update of about 1 GB (three
# large files and a thousand small ones), read and driven from outside by
# tools/qvinspect.exe:
#   probe  the dialog answers WM_NULL throughout: never 2 s without an answer
#          (Windows calls a window "Not Responding" after 5 s); the probes
#          sent and answered within 200 ms are printed, after each silence
#          with when it began (the local clock, to set beside the program's
#          log and the times of its files). A screenshot of the dialog with
#          its progress bar is kept.
#   keys   Esc, Enter, the close box, WM_CLOSE, a second click of the hidden
#          button and the About box, all during the copy: the update ends
#          normally, with one outcome in the log and one start of the
#          catalog, and its end closes the About box still open, so that the
#          program ends.
#
#   tests/wine/busy-update.sh [WIN32_BUILD_DIR]     (default $QV_WIN32_BUILD, build/win32)
#
# The cases live in $QV_ARTIFACTS/busy-update (default /tmp/qv-busy-update),
# on the local disk; the large files are sparse, so they cost no time to
# make. Exit status 0 when every check passed, 1 otherwise, 77 when it
# cannot run.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/tests/wine/session.sh"
windows_build "${1:-}" quorvane.exe tools/vorex.exe tools/qvinspect.exe
need_tools wine wineserver xvfb-run import iconv truncate
output_folder "" busy-update /tmp/qv-busy-update
rm -rf "$OUT/probe" "$OUT/keys"
sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }

OLD='QRB CATALOG V4.20'
NEW='QRB CATALOG V4.30'
CAPTION="更新プログラム $OLD"
ABOUT_CAPTION='quorvaneのﾊﾞｰｼﾞｮﾝ情報'
SUCCEEDED='An update of a program succeeded.'

# make_case DIR: an installation D:\CAT\APLI and a medium Q:\APLI\PGM of
# three sparse files of 300 MiB and 1,000 files of 4 KiB. English log texts
# (PkgKBN=1), so that the log can be read here.
make_case() {
  local dir=$1 app=$1/d/CAT/APLI pgm=$1/q/APLI/PGM
  mkdir -p "$app/translations" "$dir/d/CAT/LOG" "$pgm/DATA"
  printf '[ENVSET]\r\nPkgKBN=1\r\nSystemENV=1\r\nCDAreaVer=V7\r\n\r\n[DatasetSAV7]\r\nA1=Q:\\QRBDATA\r\n' >"$app/QRBENV.INI"
  printf '%s\r\n' "$OLD" >"$app/VERSION.INI"
  printf '[TEXT]\r\nIDC_APLNAME=%s\r\nMG922001=%s\r\n' "$(sjis '更新プログラム %s')" \
    "$(sjis 'プログラムを更新しています。')" >"$app/translations/quorva_01.ini"
  printf '%s\r\n' "$NEW" >"$pgm/VERSION.INI"
  for i in 1 2 3; do truncate -s 300M "$pgm/BIG$i.DAT"; done
  local block
  block=$(printf '%4096s' '')
  for i in $(seq 1000); do printf '%s' "$block" >"$pgm/DATA/S$i.DAT"; done
  cp "$BUILD/quorvane.exe" "$BUILD/tools/vorex.exe" "$BUILD/tools/qvinspect.exe" "$app/"
}

# The sessions run under code page 932, the one of the systems the program
# is made for.
wine_session ja_JP.UTF-8

# The update ended normally: the new release installed, the log holds the
# announcement and the success line only, the catalog started once.
expect_one_normal_end() {
  local dir=$1 log=$1/d/CAT/LOG/Lintrosk.log
  grep -q "$NEW" "$dir/d/CAT/APLI/VERSION.INI" 2>/dev/null && pass "$2: the new release is installed" ||
    fail "$2: the installed release is not the new one"
  local lines
  lines=$(tr -d '\r' <"$log" 2>/dev/null | grep -c .)
  if [ "$lines" = 2 ] && grep -q "$OLD -> $NEW" "$log" && grep -q "$SUCCEEDED" "$log"; then
    pass "$2: one outcome in the log, the success"
  else
    fail "$2: the log is not the announcement and one success:"; sed 's/^/     /' "$log"
  fi
  local starts
  starts=$(wc -l <"$dir/d/CAT/APLI/vorex.log" 2>/dev/null || echo 0)
  [ "$starts" = 1 ] && pass "$2: the catalog started once" || fail "$2: the catalog started $starts times"
  local big
  big=$(stat -c %s "$dir/d/CAT/QRBDATA/APLI/BIG3.DAT" 2>/dev/null || echo 0)
  [ "$big" = $((300 * 1024 * 1024)) ] && pass "$2: the mirror holds the whole medium" ||
    fail "$2: the mirror's BIG3.DAT has $big bytes"
}

# --- probe --------------------------------------------------------------------
PROBE=$OUT/probe
make_case "$PROBE"
cat >"$PROBE/session.sh" <<'EOS'
wine explorer /desktop=qv,800x600 quorvane.exe &
q probe "$QV_CAPTION" 300 >"$QV_CASE/probe.txt"
echo "status $?" >>"$QV_CASE/probe.txt"
EOS
# The screenshot, from a second session script run beside the probe (the one
# demo/run takes too).
cp "$ROOT/tests/wine/progress-shot.sh" "$PROBE/shot.sh"
echo "== probe"
run_session "$PROBE" "(bash '$PROBE/shot.sh' '$PROBE' '$PROBE/dialog-progress.png' qv &) ; . '$PROBE/session.sh'" \
  QV_CAPTION="$CAPTION"
cat "$PROBE/probe.txt" 2>/dev/null
if grep -qE '^probes [0-9]+ answered [0-9]+ longest-silence-ms [0-9]+$' "$PROBE/probe.txt" 2>/dev/null; then
  grep -qx 'status 0' "$PROBE/probe.txt" && pass "the dialog never went 2 s without an answer" ||
    fail "the dialog went 2 s or more without an answer"
else
  fail "no probe figures (see $PROBE/session.log)"
fi
expect_one_normal_end "$PROBE" "probe"

# --- keys ---------------------------------------------------------------------
KEYS=$OUT/keys
make_case "$KEYS"
cat >"$KEYS/session.sh" <<'EOS'
LOG="$QV_CASE/d/CAT/LOG/Lintrosk.log"
wine explorer /desktop=qv,800x600 quorvane.exe &
q wait "$QV_CAPTION" 300 >/dev/null
# Esc, Enter, the close box, WM_CLOSE, the hidden button once more, then the
# About item: all posted at once, while the update copies.
q post "$QV_CAPTION" 0x0100 0x1B 0x0100 0x0D 0x0112 0xF060 0x0010 0 0x0111 1007 0x0112 0x0010
q wait "$QV_ABOUT" 300 >"$QV_CASE/about.txt"
grep -q "An update of a program" "$LOG" && echo "the update had ended before the About box" >"$QV_CASE/too-fast"
q list 30 >"$QV_CASE/during.txt"
# The update goes on behind the About box, to its end, which closes the box
# and the dialog: no dialog of the program is left.
wait_for 600 grep -q "An update of a program" "$LOG"
no_dialog() { q list 1 >"$QV_CASE/ended.txt"; ! grep -q '^dialog visible' "$QV_CASE/ended.txt"; }
wait_for 300 no_dialog
EOS
echo "== keys"
run_session "$KEYS" ". '$KEYS/session.sh'" QV_CAPTION="$CAPTION" QV_ABOUT="$ABOUT_CAPTION"
if [ -e "$KEYS/too-fast" ]; then
  fail "the update ended before the keys could reach it: make the medium larger"
fi
grep -qxF "dialog visible $CAPTION" "$KEYS/during.txt" 2>/dev/null && pass "the dialog stayed open through the keys" ||
  fail "the dialog did not stay open (see $KEYS/during.txt, $KEYS/session.log)"
grep -qxF "dialog visible $ABOUT_CAPTION" "$KEYS/during.txt" 2>/dev/null &&
  pass "the About box was open while the update copied" || fail "the About box was not open during the update"
if grep -q '^dialog visible' "$KEYS/ended.txt" 2>/dev/null; then
  fail "a dialog stayed open after the update had ended:"; sed 's/^/     /' "$KEYS/ended.txt"
else
  pass "the update's end closed the About box with the dialog"
fi
expect_one_normal_end "$KEYS" "keys"

echo "screenshot: $PROBE/dialog-progress.png"
exit $FAILED
