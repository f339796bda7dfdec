#!/usr/bin/env bash
# Folder import against find: builds a tree of 100 000 files in 5 000 folders (once, under
# /tmp), lists it with find, imports it with "Add All File(s) In Folder" in a window, and
# prints the times, their ratio and the longest pause of the window's event loop.
#
#     bench/folderimport.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tree="${FENNOWAY_BENCH_TREE:-/tmp/fennoway-bench-tree}"
program="$build/folderimport_bench"

if [ ! -x "$program" ]; then
  cmake --build "$build" --target folderimport_bench -j2 >/dev/null
fi

if [ ! -f "$tree/.complete" ]; then
  echo "building $tree ..." >&2
  rm -rf "$tree"
  python3 - "$tree" <<'PY'
import os, sys
tree = sys.argv[1]
# 50 folders of 99 subfolders each plus the 50 themselves: 5 000 folders, 20 files in each.
folders = []
for a in range(50):
    top = os.path.join(tree, f"d{a:02d}")
    folders.append(top)
    for b in range(99):
        folders.append(os.path.join(top, f"s{b:02d}"))
n = 0
for f in folders:
    os.makedirs(f, exist_ok=True)
    for i in range(20):
        with open(os.path.join(f, f"img{n:06d}.bmp"), "wb"):
            pass
        n += 1
open(os.path.join(tree, ".complete"), "w").close()
print(f"{len(folders)} folders, {n} files", file=sys.stderr)
PY
fi

# Warm the caches once, then take the best of three for each: wall clock, and processor time
# (user + system), which a busy machine disturbs less.
find "$tree" -type f >/dev/null
best_find=""
best_find_cpu=""
for _ in 1 2 3; do
  read -r wall cpu_user cpu_sys < <( { /usr/bin/time -f '%e %U %S' find "$tree" -type f >/dev/null; } 2>&1 )
  cpu=$(echo "$cpu_user + $cpu_sys" | bc -l)
  if [ -z "$best_find" ] || [ "$(echo "$wall < $best_find" | bc -l)" = 1 ]; then best_find=$wall; fi
  if [ -z "$best_find_cpu" ] || [ "$(echo "$cpu < $best_find_cpu" | bc -l)" = 1 ]; then best_find_cpu=$cpu; fi
done

best_import=""
best_import_cpu=""
report=""
for _ in 1 2 3; do
  out="$("$program" "$tree" bmp 2>/dev/null)"
  t=$(echo "$out" | sed -n 's/^import_s=//p')
  c=$(echo "$out" | sed -n 's/^import_cpu_s=//p')
  if [ -z "$best_import" ] || [ "$(echo "$t < $best_import" | bc -l)" = 1 ]; then
    best_import=$t
    report=$out
  fi
  if [ -z "$best_import_cpu" ] || [ "$(echo "$c < $best_import_cpu" | bc -l)" = 1 ]; then best_import_cpu=$c; fi
done

echo "$report"
printf 'find_s=%.3f\nfind_cpu_s=%.3f\n' "$best_find" "$best_find_cpu"
printf 'ratio_import_to_find=%.2f\n' "$(echo "$best_import / $best_find" | bc -l)"
printf 'ratio_import_to_find_cpu=%.2f\n' "$(echo "$best_import_cpu / $best_find_cpu" | bc -l)"
