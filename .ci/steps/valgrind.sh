#!/usr/bin/env bash
# The program under valgrind's memcheck on four end-to-end cases: no error,
# no leak, the fixture's output.
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$(dirname "$0")/../lib.sh"
stage "valgrind memcheck"
need cmake make g++ valgrind
build=build/valgrind
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF </dev/null >/dev/null
cmake --build "$build" -j "$(nproc)" --target vehicle-designer >/dev/null
cases=tests/e2e/cases
for c in typical_run menu_not_a_number summary_cost_failure refusal_then_fix; do
  dir="$scratch/memcheck-$c"
  mkdir -p "$dir"
  expected_status=$(cat "$cases/$c/status" 2>/dev/null || echo 0)
  set +e
  (cd "$dir" && valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,possible \
     "$root/$build/vehicle-designer" < "$root/$cases/$c/input" > out 2> err)
  status=$?
  set -e
  [ "$status" = "$expected_status" ] || { echo "memcheck $c: status $status"; cat "$dir/err"; exit 1; }
  [ ! -s "$dir/err" ] || { echo "memcheck $c:"; cat "$dir/err"; exit 1; }
  cmp "$dir/out" "$cases/$c/stdout"
  echo "memcheck $c: clean"
done
