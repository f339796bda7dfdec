#!/usr/bin/env bash
# Starts the window under Xvfb at 96 dpi with empty settings, prints the window's title and
# client size, and saves a screenshot to docs/window.png (or the path given).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/window.png}
source tools/setup.sh
fennoway_install_packages xvfb xauth xdotool x11-utils imagemagick
[ -x build/fennoway ] || fennoway_build

scratch=$(mktemp -d)
trap 'kill ${app:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$scratch"' EXIT
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$scratch/config" "$scratch/home/Desktop"
XDG_CONFIG_HOME="$scratch/config" HOME="$scratch/home" QT_QPA_PLATFORM=xcb build/fennoway &
app=$!
window=$(xdotool search --sync --onlyvisible --name '^Fennoway$' | head -1)
sleep 1
xwininfo -id "$window" | grep -E 'Width|Height' | tr -s ' '
echo "title: $(xdotool getwindowname "$window")"
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "saved $out"
