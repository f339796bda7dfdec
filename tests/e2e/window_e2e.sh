#!/usr/bin/env bash
# The window end to end, as a user meets it: real mouse and key events (XTEST, through
# xdotool) on the real program under an X server of its own (Xvfb), with a home, a settings
# folder and a desktop of its own. It checks what the program leaves behind: the settings
# file, the JPEG files, and what it hands to the desktop.
#
#     window_e2e.sh BUILD_DIR      (the folder that holds fennoway, Samples/ and help/)
#
# 1. Keys typed before any click never change the output folder.
# 2. With no desktop folder, a first run with the defaults converts into the home folder.
# 3. "Help" hands the desktop a file: URL of a page that exists (and nothing else is opened).
# 4. An entry dragged over another changes places with it: the run's order shows it.
# 5. An entry held while a run ends ("Done." takes the release) is not moved by the pointer
#    afterwards.
#
# The order of conversion is seen in the files: the samples hold two pictures with one output
# name ("Lake at Dusk.BMP", a copy of "Glass Marble.bmp", and "Lake at Dusk.bmp"), so the one
# converted later is the one left in "Lake at Dusk.jpg".
#
# Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done

scratch=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# waits SECONDS COMMAND...: runs COMMAND until it succeeds, for at most SECONDS.
waits() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# --- an X server, a program folder, a home and a desktop of our own -------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$scratch/display" \
  2>"$scratch/xvfb.log" &
xvfb=$!
waits 10 test -s "$scratch/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$scratch/display")"

program=$scratch/program
mkdir -p "$program/Samples" "$program/help"
cp "$build/fennoway" "$program/"
cp "$build/help/index.html" "$program/help/"
cp "$build"/Samples/*.bmp "$program/Samples/"
cp "$build/Samples/Glass Marble.bmp" "$program/Samples/Lake at Dusk.BMP"

home=$scratch/home # no Desktop folder in it
mkdir -p "$home" "$scratch/config" "$scratch/bin"
# The desktop: whatever the program asks it to open is written down.
cat >"$scratch/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$scratch/opened"
EOF
chmod +x "$scratch/bin/xdg-open"
settings=$scratch/config/Quillmark.ini

env -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS -u QT_FONT_DPI -u XDG_CURRENT_DESKTOP \
  HOME="$home" XDG_CONFIG_HOME="$scratch/config" PATH="$scratch/bin:$PATH" \
  QT_QPA_PLATFORM=xcb "$program/fennoway" >"$scratch/program.log" 2>&1 &
app=$!

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_visible() { [ -n "$(visible "$1")" ]; }
no_visible() { [ -z "$(visible "$1")" ]; }
waits 15 has_visible '^Fennoway$' || fail "the window did not appear"
window=$(visible '^Fennoway$')
# Without a window manager the test gives the window the focus, as a window manager would.
xdotool windowfocus --sync "$window"

# Places in the window at 96 dpi (the layout in twips / 15), and the rows of the file list.
click_at() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
row_y() { echo $((67 + 14 * ($1 - 1))); }
help=(268 21)
load_samples=(400 264)
start_converting=(268 486)
list_x=150

# Answers the message box now up with KEY.
answer_box() {
  waits 15 has_visible '^Fennoway Batch$' || fail "no message box appeared ($2)"
  local box
  box=$(visible '^Fennoway Batch$')
  xdotool windowfocus --sync "$box" key "$1"
  waits 10 no_visible '^Fennoway Batch$' || fail "the message box stayed ($2)"
}

# --- 1 and 3: typing before any click; Help ---------------------------------------------------
xdotool type --delay 20 'zq/x'
click_at "${help[@]}"
waits 10 test -s "$scratch/opened" || fail "Help handed nothing to the desktop"
grep -qx "Output%20Folder=$home/" "$settings" ||
  fail "the stored output folder is not the home folder: $(grep Output "$settings" || true)"
url=$(head -n 1 "$scratch/opened")
case $url in
  file://*) ;;
  *) fail "Help opened $url, not a file: URL" ;;
esac
page=$(printf '%b' "$(sed 's/%/\\x/g' <<<"${url#file://}")")
[ -f "$page" ] || fail "the help page $page does not exist"

# --- 4: the samples, an entry dragged, the first run -----------------------------------------
click_at "${load_samples[@]}"
answer_box Escape "the question after loading the samples" # No: do not open the folder
# Rows: 1 Glass Marble, 2 Lake at Dusk.BMP (the marble), 3 Lake at Dusk.bmp, 4 Line Drawing, ...
xdotool mousemove --window "$window" "$list_x" "$(row_y 2)" mousedown 1
xdotool mousemove --window "$window" "$list_x" "$(row_y 3)"
xdotool mousemove --window "$window" "$((list_x + 5))" "$(row_y 3)" mouseup 1
click_at "${start_converting[@]}"
answer_box Return '"Done." of the first run'
jpegs=("$home"/*.jpg)
[ "${#jpegs[@]}" -eq 5 ] || fail "the first run left ${#jpegs[@]} JPEG files in the home folder"
cmp -s "$home/Lake at Dusk.jpg" "$home/Glass Marble.jpg" ||
  fail "the dragged entry was not converted after the one it was dragged over"

# --- 5: an entry held while the run ends -------------------------------------------------------
rm -f "$home"/*.jpg
# Rows now: 1 Glass Marble, 2 Lake at Dusk.bmp, 3 Lake at Dusk.BMP (the marble), ...
xdotool mousemove --window "$window" "$list_x" "$(row_y 2)" mousedown 1
# Start Converting from the keyboard (Alt+S) while the button is held.
xdotool key alt+s
waits 15 has_visible '^Fennoway Batch$' || fail '"Done." did not appear while an entry was held'
xdotool mouseup 1 # taken by the box
answer_box Return '"Done." of the run ended while an entry was held'
# Over the entries below, with no button held: nothing may move.
for row in 4 5 6 5; do
  xdotool mousemove --window "$window" "$list_x" "$(row_y "$row")"
done
rm -f "$home"/*.jpg
click_at "${start_converting[@]}"
answer_box Return '"Done." of the last run'
cmp -s "$home/Lake at Dusk.jpg" "$home/Glass Marble.jpg" ||
  fail "the pointer moved an entry after the release was taken by the \"Done.\" box"

# Only the help page went to the desktop: no visit of a web site at start-up.
[ "$(wc -l <"$scratch/opened")" -eq 1 ] || fail "the desktop was asked to open: $(cat "$scratch/opened")"
kill -0 "$app" 2>/dev/null || fail "the program ended on its own"
echo "ok"
