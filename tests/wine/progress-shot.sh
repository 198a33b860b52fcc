# A screenshot of the update dialog in the middle of an update, with its
# progress bar. Run with bash from the installation folder (D:\CAT\APLI,
# beside qvinspect.exe), in the X session of the update, while the update
# copies a medium whose large files are named BIG*.DAT:
#
#   bash progress-shot.sh CASE PNG DESKTOP
#
# CASE holds the drive D: as CASE/d; PNG is the shot to write; DESKTOP names
# the Wine desktop the dialog runs in. The shot is taken once the first large
# file is in the mirror: it is installed by then, so the bar has moved. It is
# kept only when the bar is still there after it: the dialog makes the bar
# once, before the first copy, and destroys it once, as the update ends, so
# the shot shows the update in its middle. No fixed wait: a slow machine
# only makes the update longer. Not executable: it is no test of its own.
case_dir=$1 png=$2 desktop=$3
for _ in $(seq 6000); do
  ls "$case_dir"/d/CAT/QRBDATA/APLI/BIG*.DAT >/dev/null 2>&1 && break
  sleep 0.1
done
import -window root "$png"
if wine qvinspect.exe --desktop="$desktop" list 30 | tr -d '\r' | grep -q '^  1008 msctls_progress32 visible'; then
  echo "progress-shot: taken in the middle of the update"
else
  rm -f "$png"
  echo "progress-shot: the update had ended before the shot; none kept"
fi
