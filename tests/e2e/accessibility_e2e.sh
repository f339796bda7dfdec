#!/usr/bin/env bash
# The window as a screen reader meets it: the real program under an X server of its own
# (Xvfb), read and driven through AT-SPI (python3-pyatspi) in a D-Bus session of its own, with
# real mouse input (xdotool) where a drag is tested. See accessibility_e2e.py for the steps.
#
#     accessibility_e2e.sh BUILD_DIR      (the folder that holds fennoway and Samples/)
#
# Exits 77 (skipped) without Xvfb, xdotool, dbus-run-session, the accessibility bus or pyatspi.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core is missing: skipped"; exit 77; }
# The system's Python, where Debian puts pyatspi (not one of a version manager's).
python=""
for candidate in /usr/bin/python3 "$(command -v python3 || true)"; do
  if [ -x "$candidate" ] && "$candidate" -c 'import pyatspi' 2>/dev/null; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || { echo "python3-pyatspi is missing: skipped"; exit 77; }

scratch=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# -noreset: an X server resets when its last client leaves, and a program connecting in
# that moment is refused (a probe by xdotool or the accessibility bus is such a client).
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset 3>"$scratch/display" \
  2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
[ -s "$scratch/display" ] || { echo "FAILED: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$scratch/display")"

program=$scratch/program
mkdir -p "$program/Samples" "$scratch/home" "$scratch/config" "$scratch/batch"
cp "$build/fennoway" "$program/"
cp "$build"/Samples/*.bmp "$program/Samples/"
# Forty small pictures (4 x 2 pixels, 24 bits): more than the list shows at once.
"$python" - "$scratch/batch" <<'PY'
import struct, sys
row = bytes([0, 128, 255] * 4)
pixels = row * 2
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, 4, 2, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
for i in range(1, 41):
    with open(f"{sys.argv[1]}/picture {i:02}.bmp", "wb") as f:
        f.write(header + info + pixels)
PY

# The bus daemons' own chatter is left out.
dbus-run-session -- "$python" "$here/accessibility_e2e.py" "$program/fennoway" \
  "$scratch/home" "$scratch/config" "$scratch/batch" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry daemon' -e 'XDG_RUNTIME_DIR'
