#!/usr/bin/env bash
# Whole runs of vehicle-designer side by side with the floor (floor.c): the
# default design saved at once, a typical design, and a scripted session of
# 100,000 typed-ahead answers. Prints the median ratio of each, and the
# system calls of the typical run.
#
# Needs cmake, a C and C++ compiler, strace and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
short_pairs=${SHORT_PAIRS:-3000}
long_pairs=${LONG_PAIRS:-41}

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
out=$PWD/build/bench
mkdir -p "$out/scratch"
bin=$PWD/build/release/vehicle-designer
cc -O2 -Isrc -o "$out/floor" bench/floor.c
cc -O2 -o "$out/compare" bench/compare.c

printf '0\n' >"$out/default.in"
printf '1\n5\n2\n3\n3\n2\n4\n3\n9\n99\n0\n' >"$out/typical.in"
awk 'BEGIN { for (i = 0; i < 9090; i++) print "1 5 2 3 3 2 4 3 8 9 99"; print "8 1 5 2 3 3 2 4 3 0" }' \
  >"$out/long.in"

for run in default typical long; do
  (cd "$out/scratch" &&
    strace -o "$out/$run.strace" -e trace=openat,write,close -xx -s 100000000 \
      "$bin" <"$out/$run.in" >/dev/null)
  python3 bench/make_trace.py "$out/$run.strace" "$out/$run.trace" >/dev/null
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for run in default typical long; do
  pairs=$short_pairs
  [ "$run" = long ] && pairs=$long_pairs
  printf '%-8s (A floor, B vehicle-designer) ' "$run"
  "$out/compare" "$pairs" "$out/$run.in" "$out/floor" "$out/$run.trace" -- "$bin"
done

echo
echo "system calls of the typical run (strace -c):"
(cd "$out/scratch" && strace -c -o "$out/typical.count" "$bin" <"$out/typical.in" >/dev/null)
cat "$out/typical.count"
