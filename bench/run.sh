#!/usr/bin/env bash
# Benchmarks fennoway-cli and the window against cjpeg, ImageMagick, GraphicsMagick and Pillow
# on one generated batch (quality 85 everywhere) and prints times, ratios and peak memory.
#
#   bench/run.sh            # work files under build/bench (FENNOWAY_BENCH_DIR to change)
#   FENNOWAY_BENCH_SECTIONS="small window" bench/run.sh    # some of: large small huge window
#
# The batch: crops of the photographs of Debian's mate-backgrounds package with a little
# fixed-seed grain: 24 files of 4000 x 3000, 400 of 640 x 480, one of 20000 x 15000 (24-bit
# BMP). It is generated once and kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source tools/setup.sh

BENCH_PACKAGES=(libjpeg-turbo-progs imagemagick graphicsmagick python3-pil mate-backgrounds time
  xvfb xauth)
fennoway_install_packages "${FENNOWAY_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
fennoway_build >/dev/null
cmake --build build -j "$(nproc)" --target fennoway-cli makebatch_bench window_bench \
  bandthreshold_bench >/dev/null

cli=$root/build/fennoway-cli
work=${FENNOWAY_BENCH_DIR:-$root/build/bench}
batch=$work/batch
mkdir -p "$work/log"

if [ ! -f "$batch/complete-v1" ]; then
  echo "Generating the batch in $batch ..."
  rm -rf "$batch"
  build/makebatch_bench /usr/share/backgrounds/mate/nature "$batch"
  touch "$batch/complete-v1"
fi
large=("$batch"/large/*.bmp)
small=("$batch"/small/*.bmp)
huge=$batch/huge/huge.bmp

# ImageMagick as Debian ships it refuses pictures wider than 16000 pixels or larger than 128
# megapixels; for the large file it gets limits that let it work.
mkdir -p "$work/imagemagick"
cat >"$work/imagemagick/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="100KP"/>
  <policy domain="resource" name="height" value="100KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
POLICY

# --- the contenders; each writes into the folder given first --------------------------------
fennoway_j1() { "$cli" -j 1 -q 85 -o "$@"; }
fennoway_j2() { "$cli" -j 2 -q 85 -o "$@"; }
fennoway_default() { "$cli" -q 85 -o "$@"; }
cjpeg_each() {
  local out=$1 f name
  shift
  for f; do
    name=${f##*/}
    cjpeg -quality 85 -outfile "$out/${name%.*}.jpg" "$f"
  done
}
cjpeg_two_at_a_time() {
  local out=$1 f name
  shift
  for f; do
    name=${f##*/}
    printf '%s\0' -quality 85 -outfile "$out/${name%.*}.jpg" "$f"
  done | xargs -0 -P 2 -n 5 cjpeg
}
imagemagick() {
  local out=$1
  shift
  /usr/bin/mogrify -path "$out" -format jpg -quality 85 "$@"
}
graphicsmagick() {
  # gm puts the output folder before the input path as given: give names within one folder.
  local out=$1 folder=${2%/*}
  shift
  (cd "$folder" && gm mogrify -output-directory "$out" -format jpg -quality 85 "${@##*/}")
}
pillow() {
  local out=$1
  shift
  # Debian's Python, which python3-pil installs into.
  /usr/bin/python3 bench/pillow_convert.py 85 "$out" "$@"
}

declare -A seconds
sections=" ${FENNOWAY_BENCH_SECTIONS:-large small huge window} "
want() { [[ $sections == *" $1 "* ]]; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# timed KEY LABEL EXPECTED_FILES FUNCTION FILE...: runs FUNCTION into a fresh output folder.
timed() {
  local key=$1 label=$2 expected=$3 fn=$4
  shift 4
  local out=$work/out/$key
  rm -rf "$out"
  mkdir -p "$out"
  local start end status=0
  start=$(now)
  "$fn" "$out" "$@" >"$work/log/$key.out" 2>"$work/log/$key.err" || status=$?
  end=$(now)
  seconds[$key]=$(elapsed "$start" "$end")
  local made
  made=$(find "$out" -name '*.jpg' | wc -l)
  printf '  %-36s %8s s   %s\n' "$label" "${seconds[$key]}" \
    "$([ "$status" -eq 0 ] && [ "$made" -eq "$expected" ] && echo ok ||
      echo "FAILED (status $status, $made of $expected files; see $work/log/$key.err)")"
  rm -rf "$out"
}

warm() { cat "$@" >/dev/null; }

compare() {
  local tag=$1
  shift
  local n=$#
  warm "$@"
  timed "$tag-fw1" "fennoway-cli -j1" "$n" fennoway_j1 "$@"
  timed "$tag-cjpeg1" "cjpeg once per file" "$n" cjpeg_each "$@"
  timed "$tag-fw2" "fennoway-cli -j2" "$n" fennoway_j2 "$@"
  timed "$tag-cjpeg2" "cjpeg two at a time (xargs -P2)" "$n" cjpeg_two_at_a_time "$@"
  timed "$tag-im" "ImageMagick mogrify" "$n" imagemagick "$@"
  timed "$tag-gm" "GraphicsMagick mogrify" "$n" graphicsmagick "$@"
  timed "$tag-pil" "Pillow (one process)" "$n" pillow "$@"
  echo "  ratios (their time / ours):"
  printf '    %-26s / fennoway-cli -j1     %6sx\n' "cjpeg once per file" \
    "$(ratio "${seconds[$tag-cjpeg1]}" "${seconds[$tag-fw1]}")"
  local other
  for other in cjpeg2:"cjpeg two at a time" im:"ImageMagick mogrify" gm:"GraphicsMagick mogrify" \
    pil:"Pillow"; do
    printf '    %-26s / fennoway-cli -j2     %6sx\n' "${other#*:}" \
      "$(ratio "${seconds[$tag-${other%%:*}]}" "${seconds[$tag-fw2]}")"
  done
}

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo);" \
  "$(cjpeg -version 2>&1 | head -n 1)"
if want large; then
  echo
  echo "== 24 pictures of 4000 x 3000 (12 megapixels)"
  compare large "${large[@]}"
fi
if want small; then
  echo
  echo "== 400 pictures of 640 x 480"
  compare small "${small[@]}"
fi

# --- peak memory on one 20000 x 15000 picture ------------------------------------------------
# peak KEY LABEL COMMAND...: the command writes into $work/out/KEY.
peak() {
  local key=$1 label=$2
  shift 2
  local out=$work/out/$key
  rm -rf "$out"
  mkdir -p "$out"
  local start end status=0
  start=$(now)
  /usr/bin/time -f '%M' -o "$work/log/$key.rss" "$@" >"$work/log/$key.out" 2>"$work/log/$key.err" ||
    status=$?
  end=$(now)
  local kb
  kb=$(tail -n 1 "$work/log/$key.rss")
  printf '  %-36s %8s s   peak %7.0f MB   %s\n' "$label" "$(elapsed "$start" "$end")" \
    "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" \
    "$([ "$status" -eq 0 ] && [ -s "$out/huge.jpg" ] && echo ok || echo "FAILED (see $work/log/$key.err)")"
  rm -rf "$out"
}

# best3 KEY LABEL COMMAND...: runs the command three times (it writes into $work/out/KEY, which
# keeps the last result) and prints the best time and the largest peak resident memory.
best3() {
  local key=$1 label=$2
  shift 2
  local out=$work/out/$key best="" rss=0 status=0 round start end kb
  for round in 1 2 3; do
    rm -rf "$out"
    mkdir -p "$out"
    start=$(now)
    /usr/bin/time -f '%M' -o "$work/log/$key.rss" "$@" >"$work/log/$key.out" \
      2>"$work/log/$key.err" || status=$?
    end=$(now)
    best=$(awk -v a="$best" -v b="$(elapsed "$start" "$end")" 'BEGIN { print (a == "" || b < a) ? b : a }')
    kb=$(tail -n 1 "$work/log/$key.rss")
    [ "$kb" -gt "$rss" ] && rss=$kb
  done
  seconds[$key]=$best
  printf '  %-36s %8s s   peak %7.0f MB   %s\n' "$label" "$best" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
    "$([ "$status" -eq 0 ] && [ -s "$out/huge.jpg" ] && echo ok || echo "FAILED (see $work/log/$key.err)")"
}

if want huge; then
  echo
  echo "== One picture of 20000 x 15000 (900 MB BMP): best of 3, peak resident memory"
  echo "  fennoway-cli encodes it in bands of 128 rows, one band per free worker."
  warm "$huge"
  best3 huge-fw1 "fennoway-cli -j1" "$cli" -j 1 -q 85 -o "$work/out/huge-fw1" "$huge"
  best3 huge-fw2 "fennoway-cli -j2" "$cli" -j 2 -q 85 -o "$work/out/huge-fw2" "$huge"
  best3 huge-cjpeg "cjpeg" cjpeg -quality 85 -outfile "$work/out/huge-cjpeg/huge.jpg" "$huge"
  peak huge-im "ImageMagick mogrify (once)" env MAGICK_CONFIGURE_PATH="$work/imagemagick" \
    /usr/bin/mogrify -path "$work/out/huge-im" -format jpg -quality 85 "$huge"
  echo "  ratios (their time / ours):"
  printf '    %-26s / fennoway-cli -j2     %6sx\n' "fennoway-cli -j1" \
    "$(ratio "${seconds[huge-fw1]}" "${seconds[huge-fw2]}")"
  printf '    %-26s / fennoway-cli -j2     %6sx\n' "cjpeg" \
    "$(ratio "${seconds[huge-cjpeg]}" "${seconds[huge-fw2]}")"
  mkdir -p "$work/out/huge-fw4"
  "$cli" -j 4 -q 85 -o "$work/out/huge-fw4" "$huge"
  same=no
  cmp -s "$work/out/huge-fw1/huge.jpg" "$work/out/huge-fw2/huge.jpg" &&
    cmp -s "$work/out/huge-fw1/huge.jpg" "$work/out/huge-fw4/huge.jpg" && same=yes
  echo "  the same bytes with -j1, -j2 and -j4: $same"
  ours=$(djpeg -ppm "$work/out/huge-fw2/huge.jpg" | md5sum)
  theirs=$(djpeg -ppm "$work/out/huge-cjpeg/huge.jpg" | md5sum)
  echo "  decoded, the same pixels as cjpeg's file: $([ "$ours" = "$theirs" ] && echo yes || echo no)"
  rm -rf "$work/out/huge-fw1" "$work/out/huge-fw2" "$work/out/huge-fw4" "$work/out/huge-cjpeg"

  echo
  echo "== Where bands start to pay: crops of one photograph, in memory, quality 85 (best of 5)"
  echo "  The program encodes pictures from 4 megapixels up in bands (last column); smaller ones are"
  echo "  cut in two bands here to show what a second thread would save on them. Ratios: cpu time"
  echo "  of bands on one thread over plain; plain time over the time of bands on two threads."
  build/bandthreshold_bench "${large[0]}" 5
fi

# --- the window --------------------------------------------------------------------------------
window() {
  local out=$1
  shift
  if command -v xvfb-run >/dev/null; then
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb \
      xvfb-run -a -s '-screen 0 1280x1024x24' build/window_bench "$out" "$@"
  else
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen build/window_bench "$out" "$@"
  fi
}
window_run() {
  local key=$1 label=$2
  shift 2
  local out=$work/out/$key
  rm -rf "$out" "$work/config"
  mkdir -p "$out" "$work/config"
  local line
  line=$(window "$out" "$@" 2>"$work/log/$key.err" | tail -n 1) || true
  rm -rf "$out"
  seconds[$key]=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  local gap
  gap=$(sed -n 's/.*longest_gap_ms=\([0-9.]*\).*/\1/p' <<<"$line")
  [ "${1:-}" = --no-probe ] && gap="(not probed)" || gap="$gap ms"
  printf '  %-36s %8s s   longest event-loop gap %s   %s\n' "$label" "${seconds[$key]:--}" \
    "${gap:--}" "$(grep -q 'done=1 error_reports=0' <<<"$line" && echo ok || echo "FAILED: $line")"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if want window; then
  echo
  echo "== The window (Start Converting, driven under Xvfb; default workers)"
  echo "  Run time against fennoway-cli: five rounds each, alternating, medians compared; the"
  echo "  window's time is from the click to \"Done.\", without the probe."
  warm "${large[@]}"
  cli_times=() window_times=()
  for round in 1 2 3 4 5; do
    timed large-cli "fennoway-cli (default workers)" "${#large[@]}" fennoway_default "${large[@]}"
    cli_times+=("${seconds[large-cli]}")
    window_run large-window "window, same 24 pictures" --no-probe "${large[@]}"
    window_times+=("${seconds[large-window]}")
  done
  cli_median=$(median "${cli_times[@]}")
  window_median=$(median "${window_times[@]}")
  printf '    window / fennoway-cli (medians %s s / %s s)   %6sx\n' "$window_median" "$cli_median" \
    "$(ratio "$window_median" "$cli_median")"
  echo "  Responsiveness: a 1 ms timer probes the window's event loop during the run."
  window_run large-window-probed "window, same 24 pictures" "${large[@]}"
  warm "$huge"
  window_run huge-window "window, the 20000 x 15000 picture" "$huge"
fi
