#!/usr/bin/env bash
# Runs the settings store's full-disk test on a disk of its own that is full: a small tmpfs,
# filled up, mounted in a mount namespace that only this test sees (nothing outside it
# changes). Needs root or user namespaces; exits 77 (skipped) when neither is there.
#
#     full_disk.sh TEST_COMMON_PROGRAM
set -euo pipefail
program=$1
if unshare -m true 2>/dev/null; then
  namespace=(unshare -m)
elif unshare -rm true 2>/dev/null; then
  namespace=(unshare -rm)
else
  echo "no mount namespace for a disk of our own: skipped"
  exit 77
fi
disk=$(mktemp -d)
trap 'rmdir "$disk" 2>/dev/null || true' EXIT
"${namespace[@]}" bash -c '
  set -euo pipefail
  mount -t tmpfs -o size=64k fennoway-full-disk "$1"
  dd if=/dev/zero of="$1/filler" bs=4k status=none 2>/dev/null || true
  FENNOWAY_TEST_FULL_DISK=$1 QT_QPA_PLATFORM=offscreen "$2" --gtest_filter="SettingsOnAFullDisk.*"
' full_disk "$disk" "$program"
