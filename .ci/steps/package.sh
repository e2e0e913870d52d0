#!/usr/bin/env bash
# Builds without the test tools, the install, the .deb (lintian-clean, and
# playing the typical session), and a reproducible package.
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$(dirname "$0")/../lib.sh"
need cmake make g++ dpkg-dev file lintian git man-db groff-base python3

stage "builds without test tools"
# As on a machine with no GoogleTest: the program still configures and
# builds, the configure step says in one line what the tests need, and the
# test run stops with that message. BUILD_TESTING=OFF leaves the tests out.
cmake -S . -B "$scratch/no-gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON </dev/null \
  | tee "$scratch/no-gtest.log" | grep 'GoogleTest not found'
cmake --build "$scratch/no-gtest" -j "$(nproc)" >/dev/null
test -x "$scratch/no-gtest/vehicle-designer"
if (cd "$scratch/no-gtest" && ctest --output-on-failure >"$scratch/no-gtest-test.log" 2>&1); then
  echo "the test run passed without GoogleTest"; exit 1
fi
grep 'install libgtest-dev' "$scratch/no-gtest-test.log"
cmake -S . -B "$scratch/no-tests" -DBUILD_TESTING=OFF </dev/null >/dev/null
cmake --build "$scratch/no-tests" -j "$(nproc)" >/dev/null
test -x "$scratch/no-tests/vehicle-designer"
test ! -e "$scratch/no-tests/tests"
echo "the program builds without test tools"

stage "install and package"
build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF </dev/null >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/vehicle-designer"
test -f "$scratch/prefix/share/man/man1/vehicle-designer.1.gz"
test -f "$scratch/prefix/share/doc/vehicle-designer/copyright"
rm -f "$build"/vehicle-designer_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/vehicle-designer_*.deb)
dpkg-deb --contents "$deb"
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1; then
  cat "$scratch/lintian.log"; exit 1
fi
grep -v 'root privileges' "$scratch/lintian.log" || true
echo "lintian: no error, no warning"
dpkg-deb -x "$deb" "$scratch/debroot"
mkdir -p "$scratch/play"
(cd "$scratch/play" && printf '1 5\n2 3\n3 2\n4 3\n9 99\n0\n' | "$scratch/debroot/usr/bin/vehicle-designer" >/dev/null)
cmp "$scratch/play/VEHICLE.TXT" tests/e2e/cases/typical_run/VEHICLE.TXT
MANWIDTH=80 man -l "$scratch/debroot/usr/share/man/man1/vehicle-designer.1.gz" | head -n 5
echo "package installs a working binary and its man page"

stage "reproducible package"
# Two clones of this commit at different paths, built at different times,
# must make the same .deb, with neither build path in any of its files.
sums=()
for place in "$scratch/repro-a" "$scratch/repro-second/b"; do
  git clone -q "$root" "$place"
  (cd "$place" && git checkout -q "$(git -C "$root" rev-parse HEAD)" \
     && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF </dev/null >/dev/null \
     && cmake --build build -j "$(nproc)" >/dev/null \
     && cd build && cpack -G DEB >/dev/null 2>&1)
  package=$(ls "$place"/build/vehicle-designer_*.deb)
  mkdir -p "$place/unpacked"
  dpkg-deb -R "$package" "$place/unpacked"
  if grep -r -l -F "$place" "$place/unpacked"; then echo "a build path is in the package"; exit 1; fi
  sums+=("$(sha256sum "$package" | cut -d' ' -f1)")
  sleep 1
done
echo "sha256: ${sums[0]} ${sums[1]}"
[ "${sums[0]}" = "${sums[1]}" ] || { echo "the two builds differ"; exit 1; }
echo "two builds, one package"
