#!/usr/bin/env bash
# Benchmarks fennoway-cli and the window against cjpeg, ImageMagick, GraphicsMagick and Pillow
# on one generated batch (quality 85 everywhere) and prints times, ratios and peak memory.
#
#   bench/run.sh            # work files under build/bench (FENNOWAY_BENCH_DIR to change)
#   FENNOWAY_BENCH_SECTIONS="small window" bench/run.sh    # some of: large small huge window cold flush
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
  flush_bench bandthreshold_bench >/dev/null

cli=$root/build/fennoway-cli
work=${FENNOWAY_BENCH_DIR:-$root/build/bench}
batch=$work/batch
mkdir -p "$work/log"

if [ ! -f "$batch/complete-v2" ]; then
  echo "Generating the batch in $batch ..."
  rm -rf "$batch"
  build/makebatch_bench /usr/share/backgrounds/mate/nature "$batch"
  touch "$batch/complete-v2"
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
sections=" ${FENNOWAY_BENCH_SECTIONS:-large small huge window cold flush} "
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
  last_window_line=$line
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
  echo "  Responsiveness: a 1 ms timer probes the window's event loop during the run; the"
  echo "  longest gap of each of five runs (a frame is 16 ms)."
  gaps=()
  for round in 1 2 3 4 5; do
    window_run large-window-probed "window, same 24 pictures (run $round)" "${large[@]}"
    gaps+=("$(sed -n 's/.*longest_gap_ms=\([0-9.]*\).*/\1/p' <<<"${last_window_line:-}")")
  done
  printf '    longest gaps: %s ms; all within a frame: %s\n' "${gaps[*]}" \
    "$(printf '%s\n' "${gaps[@]}" | awk '$1 == "" || $1 > 16 { bad = 1 } END { print bad ? "no" : "yes" }')"
  warm "$huge"
  window_run huge-window "window, the 20000 x 15000 picture" "$huge"
fi

# --- from the disk ---------------------------------------------------------------------------------
# The same files read from the disk rather than the page cache: before each run every file is
# written back and dropped from the cache with posix_fadvise(POSIX_FADV_DONTNEED), which needs
# no root. Bottom-up files are read from their last row back, which the kernel's readahead does
# not follow; the goal is a cold run within 1.2x of the slower of `cat` from the disk and our
# own warm run. Medians of three. On a virtual machine the host may keep its own cache of the
# disk, which no eviction here reaches: the first cold round is then slower than the others.
evict() {
  /usr/bin/python3 - "$@" <<'PY'
import os, sys
for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDONLY)
    os.fdatasync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
PY
}
# Bytes of the files now in the page cache.
resident() { fincore -b -n -o RES "$@" | awk '{ s += $1 } END { print s + 0 }'; }
cat_all() {
  shift
  cat "$@" >/dev/null
}

# rounds KEY LABEL EXPECTED_FILES cold|warm FUNCTION FILE...: three runs, each after evicting
# (or reading) the files; prints the median and the three times.
rounds() {
  local key=$1 label=$2 expected=$3 cache=$4 fn=$5
  shift 5
  local times=() verdict=ok round line
  for round in 1 2 3; do
    if [ "$cache" = cold ]; then evict "$@"; else warm "$@"; fi
    timed "$key" "$label" "$expected" "$fn" "$@" >"$work/log/$key.line"
    line=$(cat "$work/log/$key.line")
    [[ $line == *" ok" ]] || verdict=${line##*s   }
    times+=("${seconds[$key]}")
  done
  seconds[$key]=$(median "${times[@]}")
  printf '  %-36s %8s s   (%s)   %s\n' "$label, $cache" "${seconds[$key]}" "${times[*]}" "$verdict"
}

# cold_compare TAG CJPEG_FUNCTION FILE...
cold_compare() {
  local tag=$1 cjpeg_fn=$2
  shift 2
  local n=$#
  evict "$@"
  local total
  total=$(du -cb "$@" | tail -n 1 | cut -f 1)
  echo "  in the page cache after eviction: $(resident "$@") of $total bytes"
  rounds "$tag-cat" "cat" 0 cold cat_all "$@"
  rounds "$tag-fw" "fennoway-cli (default workers)" "$n" cold fennoway_default "$@"
  rounds "$tag-fwwarm" "fennoway-cli (default workers)" "$n" warm fennoway_default "$@"
  rounds "$tag-cjpeg" "cjpeg" "$n" cold "$cjpeg_fn" "$@"
  rounds "$tag-cjpegwarm" "cjpeg" "$n" warm "$cjpeg_fn" "$@"
  local bound
  bound=$(awk -v a="${seconds[$tag-cat]}" -v b="${seconds[$tag-fwwarm]}" \
    'BEGIN { print (a > b ? a : b) }')
  printf '    ours cold / max(cat cold, ours warm)   %6sx   (goal: at most 1.2x)\n' \
    "$(ratio "${seconds[$tag-fw]}" "$bound")"
  printf '    ours cold / ours warm                  %6sx\n' \
    "$(ratio "${seconds[$tag-fw]}" "${seconds[$tag-fwwarm]}")"
  printf '    cjpeg cold / ours cold                 %6sx\n' \
    "$(ratio "${seconds[$tag-cjpeg]}" "${seconds[$tag-fw]}")"
}

if want cold; then
  echo
  echo "== From the disk: the 24 pictures of 4000 x 3000 (cjpeg two at a time)"
  cold_compare cold-large cjpeg_two_at_a_time "${large[@]}"
  echo
  echo "== From the disk: the picture of 20000 x 15000"
  cold_compare cold-huge cjpeg_each "$huge"
fi

# --- the flush at the end of a run ----------------------------------------------------------
# Every JPEG written is on the disk when a run ends: one syncfs per file system written to,
# after each file's write-back was started as it was completed. Its share of the run is the
# time from the last result to the end of the run, median of five runs, each after a sync.
flush_share() {
  local label=$1 limit=$2
  shift 2
  local out=$work/out/flush shares=() times=() flushes=() line round status=ok
  for round in 1 2 3 4 5; do
    rm -rf "$out"
    mkdir -p "$out"
    sync
    line=$(build/flush_bench "$out" "$@" 2>"$work/log/flush.err") || status="FAILED: $line"
    shares+=("$(sed -n 's/.*flush_share=\([0-9.]*\)%.*/\1/p' <<<"$line")")
    times+=("$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")")
    flushes+=("$(sed -n 's/.*flush_ms=\([0-9.]*\).*/\1/p' <<<"$line")")
  done
  rm -rf "$out"
  local share
  share=$(median "${shares[@]}")
  printf '  %-36s run %6s s   flush %6s ms   %5s %% of the run (at most %s %%)   %s\n' "$label" \
    "$(median "${times[@]}")" "$(median "${flushes[@]}")" "$share" "$limit" \
    "$([ "$status" = ok ] && awk -v s="$share" -v l="$limit" 'BEGIN { exit !(s <= l) }' &&
      echo ok || echo "${status/#ok/OVER}")"
}

if want flush; then
  echo
  echo "== The flush at the end of a run (default workers; medians of five runs)"
  warm "${large[@]}"
  flush_share "24 pictures of 4000 x 3000" 3 "${large[@]}"
  warm "${small[@]}"
  flush_share "400 pictures of 640 x 480" 5 "${small[@]}"
fi
