#!/usr/bin/env bash
# The web edition: its WebAssembly build, its unit tests and every
# end-to-end case under Node.js (`cmake --workflow --preset web`), the page
# and the installable site in headless Chromium (axe-core and Lighthouse
# among its checks, the fits in two font sets), and the typical session by
# pointer in Firefox and WebKit.
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$(dirname "$0")/../lib.sh"
stage "web edition"
need python3
packages=$(preset_packages web)
# shellcheck disable=SC2086
need $packages
command -v npm >/dev/null || need npm
build_host_tests
cmake --workflow --preset web </dev/null >"$scratch/web.log" 2>&1 || { cat "$scratch/web.log"; exit 1; }
grep -E 'tests passed|tests failed|Total Test time' "$scratch/web.log"
ls -l build/web/vehicle-designer.html build/web/vehicle-designer.js build/web/site
# The npm packages go to the build directory, never into the source tree.
test ! -e web/node_modules
# Each test's result line, a failure's whole report (the assertion, what was
# expected and what was seen, where), and the totals and figures.
(cd web && VD_PAGE="$root/build/web/vehicle-designer.html" \
  node --test browser_test.js engines_test.js keep_test.js site_test.js travel_test.js list_test.js designs_test.js </dev/null) \
  | awk '/^(not )?ok/ { print; failed = /^not ok/; next }
    failed { print; if (/^  \.\.\.$/) failed = 0; next }
    /^# (tests|pass|fail)|^# .# (Lighthouse|Firefox|WebKit)/'
