#!/usr/bin/env bash
# GNU parallel shares one NUL-separated list among fennoway-cli runs on two job slots of
# this machine, as it would among machines with --sshlogin: every file is converted, and the
# combined status says how many runs had failures (parallel's status is that number; each
# run's own status is 0 or 1).
#   parallel_test.sh FENNOWAY_CLI
set -u
cli=$1
. "$(dirname "$0")/testlib.sh"
need parallel parallel

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # parallel keeps its state in ~/.parallel
mkdir -p "$work/in" "$work/out"

# A 2 x 2 24-bit BMP.
bmp() {
  printf 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0\0\0\0\0\x10\0\0\0'
  printf '\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0'
  printf '\xff\0\0\0\xff\0\0\0\0\0\xff\xff\xff\xff\0\0'
}
names=()
for i in $(seq 1 10); do
  names+=("picture $i.bmp")
  bmp >"$work/in/picture $i.bmp"
done
echo "not a picture" >"$work/in/broken.bmp"
cd "$work/in" || exit 1  # the list's relative paths start here

# Runs fennoway-cli on shares of three entries of the list, two at a time.
share() {
  parallel --will-cite --pipe --recend '\0' -N 3 -j 2 --joblog "$work/jobs" \
    "$cli" -j 1 --null --files-from - -o "$work/out" 2>"$work/errors"
}

# Every file good: status 0.
printf '%s\0' "${names[@]}" | share
check "parallel's status is 0 when every run converted everything" test $? -eq 0
for name in "${names[@]}"; do
  check "converted: ${name%.bmp}.jpg" test -s "$work/out/${name%.bmp}.jpg"
done
runs=$(($(wc -l <"$work/jobs") - 1))
check "the list was shared among 4 runs (found $runs)" test "$runs" -eq 4

# One broken file among them: its run fails (status 1), the others convert all the same.
rm -f "$work/out"/*
printf '%s\0' "${names[@]:0:5}" broken.bmp "${names[@]:5}" | share
status=$?
check "parallel's status counts one run with a failure (got $status)" test "$status" -eq 1
check "the broken file is named with its reason" grep -q "broken.bmp: " "$work/errors"
check "no JPEG for the broken file" test ! -e "$work/out/broken.jpg"
count=$(ls "$work/out" | wc -l)
check "the 10 good files are converted (found $count)" test "$count" -eq 10
check "each run's status is 0 or 1" \
  test -z "$(awk 'NR > 1 && $7 != 0 && $7 != 1' "$work/jobs")"
finish
