#!/usr/bin/env bash
# Shared by ./run and ./test: installs the Debian packages the build needs (only those
# missing), then configures and builds into build/. Sourced, not executed.
set -euo pipefail

FENNOWAY_PACKAGES=(
  g++ make cmake pkg-config
  qt6-base-dev qt6-base-dev-tools
  libjpeg62-turbo-dev libjpeg-turbo-progs
  qt6-image-formats-plugins
  libgtest-dev
  fonts-liberation
  xvfb xauth xdotool
  # the window read and driven as a screen reader does, in a D-Bus session of the test's own
  at-spi2-core python3-pyatspi dbus
  bindfs fuse3
  # for the tests of a disk that crashes or fills up (ext4 on a loop device)
  e2fsprogs mount
  clang libclang-rt-14-dev
  # for the tests of the installed files, the Debian package and the command line's use
  # with GNU parallel
  desktop-file-utils appstream man-db bash-completion lintian parallel
)

fennoway_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

fennoway_build() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$root/build" -j "$(nproc)"
}
