#!/usr/bin/env bash
# Both libFuzzer targets for about a minute each (FUZZ_SECONDS), from their
# seed corpora: the reader's in fuzz/corpus, the session's made from the
# end-to-end cases when the build is configured.
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$(dirname "$0")/../lib.sh"
stage "fuzzing"
need cmake make clang
# libFuzzer and the sanitizers' runtime, of the installed clang's version.
need "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz </dev/null >/dev/null
cmake --build --preset fuzz >/dev/null
for target in reader session; do
  seeds="$root/fuzz/corpus/$target"
  [ "$target" = session ] && seeds="$root/build/fuzz/fuzz/corpus/session"
  mkdir -p "$scratch/corpus-$target"
  "build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$scratch/$target-" "$scratch/corpus-$target" "$seeds" 2>&1 | tail -n 12
done
