#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a Debian
# machine, as root, without asking anything. Run it as often as you like: when
# everything is already there it only checks, in a second or two.
#
#   bash tools/install-deps.sh
#
# What it sees to:
#   - the native toolchain (cmake, g++, Debian's googletest sources);
#   - the mingw-w64 i686 cross compilers and binutils (posix threads flavour);
#   - 32-bit Wine (wine32 from the i386 architecture) and Wine's own fonts
#     (fonts-wine: Marlett draws the caption buttons; only recommended by
#     Wine's packages), Xvfb and xauth, a Japanese font, xdotool, x11-utils
#     and ImageMagick for the window tests;
#   - FUSE for Python (python3-fusepy, over libfuse2) and fusermount (fuse3)
#     for the power-cut test's file system;
#   - the locales ja_JP.UTF-8 (code page 932 under Wine) and en_US.UTF-8;
#   - 32-bit programs actually running: some virtual machines run a 64-bit
#     kernel that cannot execute i386 code; there Wine's 32-bit loader runs
#     through qemu's user-mode emulator, registered with binfmt_misc. qemu
#     before 8 ignores Wine's fixed-address reservations and leaves Wine
#     spinning at start-up, so a newer one comes from backports if needed;
#     with QV_FORCE_EMULATOR=1 the emulator is registered even where i386
#     code runs natively, as tools/slow-ci.sh does to stand in for a
#     machine that emulates;
#   - the unprivileged user qvtest that runs Wine (Wine run as root copies
#     over read-only files, which Windows refuses to do).
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-y -q -o DPkg::Lock::Timeout=600)
WINE_USER=qvtest

PACKAGES=(
  cmake g++ make googletest
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 fonts-wine
  xvfb xauth fonts-ipafont-gothic xdotool x11-utils imagemagick
  python3-fusepy fuse3
  locales python3 file procps util-linux coreutils
)
LOCALES=(ja_JP.UTF-8 en_US.UTF-8)

say() { echo "install-deps: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  say "must run as root (it installs packages and creates the user $WINE_USER)" >&2
  exit 1
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

updated=no
apt_update() {
  if [ "$updated" = no ]; then
    say "apt-get update"
    apt-get update -q -o DPkg::Lock::Timeout=600 >/dev/null
    updated=yes
  fi
}

# --- packages -----------------------------------------------------------------
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture"
  dpkg --add-architecture i386
fi

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt_update
  say "installing ${missing[*]}"
  apt-get install "${APT_OPTS[@]}" "${missing[@]}" >/dev/null
fi

# --- locales ------------------------------------------------------------------
have_locale() {
  # locale -a spells them ja_JP.utf8.
  local want
  want=$(echo "$1" | tr 'A-Z' 'a-z' | sed 's/utf-8$/utf8/')
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$want"
}
need_gen=no
for l in "${LOCALES[@]}"; do
  if ! have_locale "$l"; then
    sed -i "s/^# *\\($l UTF-8\\)/\\1/" /etc/locale.gen
    grep -q "^$l UTF-8" /etc/locale.gen || echo "$l UTF-8" >> /etc/locale.gen
    need_gen=yes
  fi
done
if [ "$need_gen" = yes ]; then
  say "generating locales ${LOCALES[*]}"
  locale-gen >/dev/null
fi

# --- 32-bit programs ------------------------------------------------------------
BINFMT=/proc/sys/fs/binfmt_misc
I386_LOADER=/lib/ld-linux.so.2

qemu_major() {
  local v
  v=$(qemu-i386 --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p')
  echo "${v:-0}"
}

ensure_recent_qemu() {
  if [ "$(qemu_major)" -ge 8 ]; then
    return
  fi
  # Debian 12 ships qemu 7.2; its backports carry a newer one (with -t, a
  # release whose own qemu is new enough simply gets that one).
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ -n "$codename" ] && ! grep -rqs "$codename-backports" /etc/apt/sources.list /etc/apt/sources.list.d; then
    say "adding $codename-backports for a recent qemu"
    cat > /etc/apt/sources.list.d/quorvane-backports.sources <<EOF
Types: deb
URIs: http://deb.debian.org/debian
Suites: $codename-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    updated=no
  fi
  apt_update
  say "installing qemu-user from $codename-backports"
  apt-get install "${APT_OPTS[@]}" -t "$codename-backports" qemu-user qemu-user-static >/dev/null
  if [ "$(qemu_major)" -lt 8 ]; then
    say "qemu-i386 is still older than 8: Wine will not start" >&2
    exit 1
  fi
}

# Registers the current qemu-i386 under a name that carries its version.
# With the F flag the kernel keeps the file it opened at registration, so an
# entry made before an upgrade still runs the old emulator: a new entry goes
# in first (the kernel tries the newest first), then the others go, so that
# at no moment is there no entry for i386.
register_qemu_i386() {
  local interp version name entry
  interp=$(readlink -f "$(command -v qemu-i386)")
  version=$(qemu-i386 --version | sed -n 's/^qemu-i386 version \([0-9.]*\).*/\1/p')
  name=qemu-i386-$version
  [ -e "$BINFMT/register" ] || mount -t binfmt_misc binfmt_misc "$BINFMT"
  if [ "$(sed -n 's/^interpreter //p' "$BINFMT/$name" 2>/dev/null)" != "$interp" ]; then
    [ ! -e "$BINFMT/$name" ] || echo -1 > "$BINFMT/$name"
    printf '%s' ":$name:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$interp:F" > "$BINFMT/register"
    say "i386 programs run through $interp (qemu $version)"
  fi
  for entry in "$BINFMT"/qemu-i386*; do
    [ "$(basename "$entry")" = "$name" ] || echo -1 > "$entry"
  done
}

if [ -n "${QV_FORCE_EMULATOR:-}" ] || compgen -G "$BINFMT/qemu-i386*" >/dev/null ||
   ! "$I386_LOADER" --version >/dev/null 2>&1; then
  # Emulated (or about to be): make sure the emulator can run Wine.
  ensure_recent_qemu
  register_qemu_i386
fi
if ! "$I386_LOADER" --version >/dev/null 2>&1; then
  say "i386 programs still do not run: Wine cannot work here" >&2
  exit 1
fi

# --- the user that runs Wine ------------------------------------------------------
if ! id "$WINE_USER" >/dev/null 2>&1; then
  say "creating user $WINE_USER"
  useradd -m "$WINE_USER"
fi

say "ready"
