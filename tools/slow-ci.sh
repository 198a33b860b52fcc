#!/usr/bin/env bash
# The whole of .ci/run as the slowest machine of this project's kind runs
# it: two processors, and 32-bit code through qemu's user-mode emulator, here
# even where this machine runs it natively. As root, from a clean clone of
# this repository's HEAD:
#
#   bash tools/slow-ci.sh [LOG]
#
# prints .ci/run's output (kept in LOG, default /tmp/qv-slow-ci.log, each
# run's own log in LOG.d) and
# last one line "slow CI: N s". The emulator stays registered only while it
# runs when it was not registered before: every i386 program of the machine
# runs through it meanwhile.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
LOG=${1:-/tmp/qv-slow-ci.log}
BINFMT=/proc/sys/fs/binfmt_misc
WORK=$(mktemp -d /tmp/qv-slow-ci.XXXXXX)
# The tests run programs of the clone as other users too, as a clone of
# CI's own is readable.
chmod 755 "$WORK"

emulated_before=no
if compgen -G "$BINFMT/qemu-i386*" >/dev/null; then emulated_before=yes; fi
restore() {
  if [ "$emulated_before" = no ]; then
    for entry in "$BINFMT"/qemu-i386*; do
      [ ! -e "$entry" ] || echo -1 > "$entry"
    done
  fi
  rm -rf "$WORK"
}
trap restore EXIT

git clone -q "$ROOT" "$WORK/repo"
QV_FORCE_EMULATOR=1 bash "$ROOT/tools/install-deps.sh"
compgen -G "$BINFMT/qemu-i386*" >/dev/null || { echo "slow-ci: the emulator is not registered" >&2; exit 1; }

start=$SECONDS
status=0
(cd "$WORK/repo" && CI=true taskset -c 0,1 bash .ci/run) > "$LOG" 2>&1 || status=$?
cp -r "$WORK/repo/build/ci-logs" "$LOG.d" 2>/dev/null || true
tail -n 30 "$LOG"
echo "slow CI: $((SECONDS - start)) s, status $status ($(date -u +%F), $(nproc) processors here, run on 2, i386 emulated)"
exit "$status"
