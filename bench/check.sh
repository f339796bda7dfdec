#!/usr/bin/env bash
# A quick check that fennoway-cli converts at the encoder's speed, whatever the BMP layout.
# Run it before every stop that touches convert/, platform/ or cli/; a figure over its bound
# makes it exit with status 1. It times, with -j2, in interleaved rounds (medians):
#
#   - the practical limit (bench/limit_bench.cpp: the rows handed straight to libjpeg-turbo
#     with our encoder settings) against fennoway-cli, on four 12-megapixel photographs as
#     24-bit bottom-up files and on 400 files of 640 x 480;
#   - the same four photographs in every other BMP layout against the 24-bit path on the same
#     pixels (a layout with fewer colours against a 24-bit file of the colours it keeps).
#
#   bench/check.sh      # Release build in build-release/, files in build-release/check/
#
# FENNOWAY_CHECK_ROUNDS sets the number of rounds (default 11), after one round that is not
# counted. The limit links the core library, for the encoder settings, and so loads the same
# shared libraries as fennoway-cli: both start in the same time. A benchmark, not a test: it
# needs a quiet machine, and CI never runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source tools/setup.sh

build=$root/build-release
work=$build/check
files=$work/files
rounds=${FENNOWAY_CHECK_ROUNDS:-11}
limit_bound=1.05
layout_bound=1.10

fennoway_install_packages "${FENNOWAY_PACKAGES[@]}" mate-backgrounds
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target fennoway-cli makebatch_bench limit_bench >/dev/null

if [ ! -f "$files/complete-v1" ]; then
  echo "Making the files in $files (once) ..."
  rm -rf "$files"
  "$build/makebatch_bench" /usr/share/backgrounds/mate/nature "$files" small layouts
  touch "$files/complete-v1"
fi

# The layouts: folder, what it is, and the folder of 24-bit files with the same pixels.
layouts=(
  "bgr24-topdown|24-bit top-down|bgr24"
  "bgrx32|32-bit BGRX (BI_RGB)|bgr24"
  "bgra32-v5|32-bit BGRA, V5 bit fields, opaque|bgr24"
  "rgb565|16-bit 5-6-5 bit fields|24bit-of-rgb565"
  "rle8|RLE8|24bit-of-pal8"
  "pal8|8-bit palette|24bit-of-pal8"
  "grey8|8-bit grey palette|24bit-of-grey8"
  "pal4|4-bit palette|24bit-of-pal4"
  "pal1|1-bit palette|24bit-of-pal1"
)

declare -A times
out=$work/out
# timed KEY PROGRAM FOLDER: converts every file of FOLDER into a fresh $out with -j2.
timed() {
  local key=$1 program=$2 folder=$3 start end
  local inputs=("$folder"/*.bmp)
  rm -rf "$out"
  mkdir -p "$out"
  start=$EPOCHREALTIME
  if [ "$program" = cli ]; then
    "$build/fennoway-cli" -j 2 -q 85 -o "$out" "${inputs[@]}"
  else
    "$build/limit_bench" -j 2 -q 85 "$out" "${inputs[@]}"
  fi
  end=$EPOCHREALTIME
  local made
  made=$(find "$out" -name '*.jpg' | wc -l)
  if [ "$made" -ne "${#inputs[@]}" ]; then
    echo "$program made $made of ${#inputs[@]} files from $folder" >&2
    exit 2
  fi
  times[$key]+=" $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')"
}

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The spread of a key's times around their median, in per cent.
spread() {
  printf '%s\n' $1 | sort -n | awk -v m="$2" '{ v[NR] = $1 } END { printf "%.0f", (v[NR] - v[1]) / m * 100 }'
}

cat "$files"/small/*.bmp "$files"/layouts/*/*.bmp >/dev/null  # from the page cache
references=$(printf '%s\n' "${layouts[@]}" | cut -d'|' -f3 | sort -u)
began=$EPOCHREALTIME
for ((round = 0; round <= rounds; round++)); do
  # Round 0 warms up (the programs, the caches) and is not counted.
  [ "$round" -eq 1 ] && times=()
  timed limit-photos limit "$files/layouts/bgr24"
  timed cli-photos cli "$files/layouts/bgr24"
  timed limit-small limit "$files/small"
  timed cli-small cli "$files/small"
  for reference in $references; do
    [ "$reference" = bgr24 ] || timed "cli-$reference" cli "$files/layouts/$reference"
  done
  for layout in "${layouts[@]}"; do
    name=${layout%%|*}
    timed "cli-$name" cli "$files/layouts/$name"
  done
done
rm -rf "$out"
times[cli-bgr24]=${times[cli-photos]}

status=0
# row LABEL KEY REFERENCE_KEY BOUND: medians, their ratio, and the verdict.
row() {
  local label=$1 key=$2 reference=$3 bound=$4 ours theirs ratio verdict
  ours=$(median "${times[$key]}")
  theirs=$(median "${times[$reference]}")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
  verdict=ok
  if awk -v r="$ratio" -v b="$bound" 'BEGIN { exit !(r > b) }'; then
    verdict=OVER
    status=1
  fi
  printf '  %-36s %7.3f s (+-%2s%%)  %7.3f s (+-%2s%%)  %6sx  %5sx  %s\n' "$label" "$ours" \
    "$(spread "${times[$key]}" "$ours")" "$theirs" "$(spread "${times[$reference]}" "$theirs")" \
    "$ratio" "$bound" "$verdict"
}

echo "fennoway-cli -j2, medians of $rounds rounds in $(awk -v a="$began" -v b="$EPOCHREALTIME" \
  'BEGIN { printf "%.0f", b - a }') s (the spread is the range over the median)"
echo
printf '  %-36s %-17s  %-17s  %7s  %6s\n' "" "fennoway-cli" "the limit" "ratio" "bound"
row "24-bit bottom-up photos (4 x 12 MP)" cli-photos limit-photos "$limit_bound"
row "400 files of 640 x 480" cli-small limit-small "$limit_bound"
echo
printf '  %-36s %-17s  %-17s  %7s  %6s\n' "the same photos as" "fennoway-cli" "24-bit, same pixels" \
  "ratio" "bound"
for layout in "${layouts[@]}"; do
  IFS='|' read -r name label reference <<<"$layout"
  row "$label" "cli-$name" "cli-$reference" "$layout_bound"
done
exit "$status"
