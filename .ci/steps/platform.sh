#!/usr/bin/env bash
# One other platform, by its preset's name (one of `cross_presets` in
# .ci/lib.sh, the presets that inherit `cross`): its build, its unit tests through the toolchain's emulator, and
# every end-to-end case through this machine's build of the end-to-end tests
# (`cmake --workflow --preset NAME`). A Windows build is also packed as a ZIP.
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$(dirname "$0")/../lib.sh"
target=${1:?usage: platform.sh PRESET}
stage "platform $target"
need python3
packages=$(preset_packages "$target")
# shellcheck disable=SC2086
need $packages
build_host_tests
# Under Wine a test process now and then ends at its start, with nothing
# written, on a busy machine: the windows test preset runs a failed test
# once more, so that only a test that fails twice fails the step.
[ "$target" = windows ] && start_wine
cmake --workflow --preset "$target" </dev/null >"$scratch/workflow.log" 2>&1 \
  || { cat "$scratch/workflow.log"; exit 1; }
grep -E 'tests passed|tests failed|Total Test time' "$scratch/workflow.log"
if [ "$target" = windows ]; then
  # The Windows package: the program, the README and the licence.
  (cd build/windows && cpack -G ZIP >/dev/null \
     && cmake -E tar tf vehicle-designer-*-windows-x86_64.zip) | sort | tee "$scratch/zip.list"
  for member in vehicle-designer.exe README.md LICENSE; do grep -q "/$member\$" "$scratch/zip.list"; done
fi
