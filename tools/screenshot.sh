#!/usr/bin/env bash
# Saves a screenshot of the window to docs/window.png (or the path given), as a user meets it:
# the program installed in the home folder of a user "alex" (~/.local, as the README shows),
# first started with empty settings, the samples loaded. Prints the window's title and client
# size.
#
# Nothing of the machine is touched: the home folder is a scratch folder mounted at /home in a
# mount namespace of the script's own (root, or user namespaces). Where no such namespace can
# be made, the window runs from build/ with a scratch home, and the paths it shows are those.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-docs/window.png}
case $out in /*) ;; *) out=$root/$out ;; esac
source tools/setup.sh
fennoway_install_packages xvfb xauth xdotool x11-utils imagemagick
[ -x build/fennoway ] || fennoway_build

scratch=$(mktemp -d)
trap 'kill ${xvfb:-} 2>/dev/null || true; rm -rf "$scratch"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset 3>"$scratch/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$scratch/display")"
mkdir -p "$(dirname "$out")"

# The part that runs as alex: install, start, load the samples, take the picture. Arguments:
# the home folder, the program (empty: install it into the home folder), the output file.
shoot() {
  local home=$1 program=$2 out=$3
  mkdir -p "$home/Desktop" "$home/.config"
  if [ -z "$program" ]; then
    cmake --install build --prefix "$home/.local" >/dev/null
    program=$home/.local/lib/fennoway/fennoway
  fi
  env -u QT_SCALE_FACTOR -u QT_FONT_DPI HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
  local app=$! window="" box=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Fennoway$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the window did not appear" >&2; kill "$app"; return 1; }
  # "Load Sample/Example Files", then No to the offer to open the samples folder.
  xdotool mousemove --window "$window" 400 264 click 1
  for _ in $(seq 100); do
    box=$(xdotool search --onlyvisible --name '^Fennoway Batch$' 2>/dev/null | head -n 1) || true
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] && xdotool windowfocus --sync "$box" key Escape
  # The pointer off the window, and a moment for the last paint.
  xdotool mousemove 1000 740
  sleep 1
  xwininfo -id "$window" | grep -E 'Width|Height' | tr -s ' '
  echo "title: $(xdotool getwindowname "$window")"
  import -window "$window" "$out"
  kill "$app"
}

mkdir -p "$scratch/home"
if unshare -m true 2>/dev/null; then
  namespace=(unshare -m)
elif unshare -rm true 2>/dev/null; then
  namespace=(unshare -rm)
else
  namespace=()
fi
if [ ${#namespace[@]} -gt 0 ]; then
  "${namespace[@]}" bash -c "$(declare -f shoot)"'
    set -euo pipefail
    mount --bind "$1/home" /home
    shoot /home/alex "" "$2"' screenshot "$scratch" "$out"
else
  echo "no mount namespace: the window shows the scratch paths" >&2
  shoot "$scratch/home/alex" "$root/build/fennoway" "$out"
fi
echo "saved $out"
