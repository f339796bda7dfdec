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
# 6. Keys: Alt+Up moves the selected entry one place, F1 opens Help, Alt+S starts a run.
# 7. The window resized: the controls follow (a click where "Start Converting" now is starts a
#    run); Ctrl+Q closes it, and the next start has the size it was left with.
# 8. Small screens: 1366 x 768 at a scale of 1.5 and 1280 x 1024 at 2; the window fits with
#    room for a title bar, and "Start Converting" near its foot answers a click.
#
# The order of conversion is seen in the files: the samples hold two pictures with one output
# name ("Lake at Dusk.BMP", a copy of "Glass Marble.bmp", and "Lake at Dusk.bmp"): the one
# taken first writes "Lake at Dusk.jpg", and the later one is refused (a run never replaces its
# own results).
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

# start_x WIDTHxHEIGHT: an X server of our own with a screen of that size, as DISPLAY (the one
# started before is stopped).
start_x() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -f "$scratch/display"
  # -noreset: an X server resets when its last client leaves, and a program connecting in
  # that moment is refused (a probe by xdotool or the accessibility bus is such a client).
  Xvfb -displayfd 3 -screen 0 "$1x24" -dpi 96 -nolisten tcp -noreset 3>"$scratch/display" \
    2>"$scratch/xvfb.log" &
  xvfb=$!
  waits 10 test -s "$scratch/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n 1 "$scratch/display")"
}

# --- an X server, a program folder, a home and a desktop of our own -------------------------
start_x 1024x768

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

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_visible() { [ -n "$(visible "$1")" ]; }
no_visible() { [ -z "$(visible "$1")" ]; }

# start [SCALE]: starts the program (at that scale factor) and waits for its window, which gets
# the focus: without a window manager the test gives it, as a window manager would.
start() {
  env -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS -u QT_FONT_DPI -u XDG_CURRENT_DESKTOP \
    ${1:+QT_SCALE_FACTOR=$1} HOME="$home" XDG_CONFIG_HOME="$scratch/config" \
    PATH="$scratch/bin:$PATH" QT_QPA_PLATFORM=xcb "$program/fennoway" >>"$scratch/program.log" 2>&1 &
  app=$!
  waits 15 has_visible '^Fennoway$' || fail "the window did not appear"
  window=$(visible '^Fennoway$')
  xdotool windowfocus --sync "$window"
}
start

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
  # The focus goes back to the window, as a window manager would give it back.
  xdotool windowfocus --sync "$window"
  waits 10 has_focus || fail "the window did not get the focus back ($2)"
}
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }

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
# The two "Lake at Dusk" entries have one result: the first in the list writes it, the later
# one is refused. The marble, dragged below the lake, is the later one now.
! cmp -s "$home/Lake at Dusk.jpg" "$home/Glass Marble.jpg" ||
  fail "the dragged entry was not taken after the one it was dragged over"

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
! cmp -s "$home/Lake at Dusk.jpg" "$home/Glass Marble.jpg" ||
  fail "the pointer moved an entry after the release was taken by the \"Done.\" box"

# Only the help page went to the desktop: no visit of a web site at start-up.
[ "$(wc -l <"$scratch/opened")" -eq 1 ] || fail "the desktop was asked to open: $(cat "$scratch/opened")"
kill -0 "$app" 2>/dev/null || fail "the program ended on its own"

# --- 6: keys ----------------------------------------------------------------------------------
# Rows as before the last run: 3 Lake at Dusk.BMP (the marble) after 2 Lake at Dusk.bmp.
# Alt+Up puts the marble first of the two, so its result is the one written.
click_at "$list_x" "$(row_y 3)"
xdotool key alt+Up
rm -f "$home"/*.jpg
xdotool key alt+s
answer_box Return '"Done." of the run started with Alt+S'
[ -s "$home/Lake at Dusk.jpg" ] || fail "Alt+S converted nothing"
cmp -s "$home/Lake at Dusk.jpg" "$home/Glass Marble.jpg" ||
  fail "Alt+Up did not move the selected entry before the one above it"
xdotool key F1
opened_twice() { [ "$(wc -l <"$scratch/opened")" -eq 2 ]; }
waits 15 opened_twice || fail "F1 did not open the help page"

# --- 7: a larger window ------------------------------------------------------------------------
# The controls below the list move down by what the window grew: "Start Converting" is now
# 158 pixels lower and centred in the wider window.
xdotool windowsize --sync "$window" 900 700
rm -f "$home"/*.jpg
click_at 450 "$((start_converting[1] + 158))"
answer_box Return '"Done." of the run in the larger window'
[ -s "$home/Glass Marble.jpg" ] || fail "the click where Start Converting moved started no run"
xdotool key ctrl+q
waits 10 bash -c "! kill -0 $app 2>/dev/null" || fail "Ctrl+Q did not close the window"
grep -qx 'Window%20Size=900x700' "$settings" ||
  fail "the window's size was not kept: $(grep Window "$settings" || true)"
start
read -r width height < <(xdotool getwindowgeometry --shell "$window" |
  sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | paste -sd ' ')
[ "$width x $height" = "900 x 700" ] || fail "the window started at ${width}x$height, not 900x700"
kill "$app"
wait "$app" 2>/dev/null || true

# --- 8: small screens ------------------------------------------------------------------------------
rm -f "$settings"
for screen in 1366x768:1.5 1280x1024:2; do
  size=${screen%:*} scale=${screen#*:}
  start_x "$size"
  start "$scale"
  read -r width height < <(xdotool getwindowgeometry --shell "$window" |
    sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | paste -sd ' ')
  # It fits, with room above it for a window manager's title bar (48 of the window's pixels).
  room=$(awk -v h="${size#*x}" -v s="$scale" 'BEGIN { printf "%d", h - 48 * s }')
  [ "$width" -le "${size%x*}" ] && [ "$height" -le "$room" ] ||
    fail "on $size at $scale the window is ${width}x$height"
  # "Start Converting" is 56 of the window's own pixels above its foot.
  xdotool mousemove --window "$window" "$((width / 2))" \
    "$(awk -v h="$height" -v s="$scale" 'BEGIN { printf "%d", h - 56 * s }')" click 1
  answer_box Return "\"No files added.\" on $size at $scale"
  echo "on $size at $scale the window is ${width}x$height"
  kill "$app"
  wait "$app" 2>/dev/null || true
done
echo "ok"
