#!/usr/bin/env bash
# Format, strict standard C++17 for the program's core under GCC and Clang
# (and the Windows files under MinGW), clang-tidy, the man page, the shell
# scripts of .ci/, bench/ and web/ through shellcheck, and the page's
# JavaScript (every web/*.js) through ESLint.
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$(dirname "$0")/../lib.sh"
stage "format and lint"
need cmake make g++ clang clang-format clang-tidy libgtest-dev groff-base g++-mingw-w64-x86-64-posix git \
  shellcheck nodejs
command -v npm >/dev/null || need npm
files=$(git ls-files '*.cc' '*.h')
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files
# The program itself is standard C++17 with no extension, for GCC and Clang
# alike (and so for MSVC).
for compiler in g++ clang++; do
  for source in $(git ls-files 'src/*.cc' | grep -v -E '(windows|web)[^/]*\.cc$'); do
    "$compiler" -std=c++17 -pedantic-errors -Werror -Wall -Wextra -Isrc -c "$source" -o /dev/null
  done
done
for source in $(git ls-files 'src/*windows*.cc' 'tests/e2e/windows_probe.cc'); do
  x86_64-w64-mingw32-g++-posix -std=c++17 -pedantic-errors -Werror -Wall -Wextra -Isrc \
    -c "$source" -o /dev/null
done
cmake -S . -B build/lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON </dev/null >/dev/null
run-clang-tidy -p build/lint -quiet 'src/|tests/' >"$scratch/tidy.log" 2>&1 \
  || { cat "$scratch/tidy.log"; exit 1; }
groff -man -ww -z docs/vehicle-designer.1
# A script is a file named *.sh or one whose first line starts a shell.
scripts=()
while IFS= read -r file; do
  if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*[/ ](ba|da)?sh( |$)'; then
    scripts+=("$file")
  fi
done < <(git ls-files .ci bench web)
shellcheck -x "${scripts[@]}"
# ESLint, at the version pinned in web/package-lock.json, installed into the
# build directory (never into the source tree) again only when the lock
# changes; its rules are web/eslint.config.js.
packages=build/lint/npm
mkdir -p "$packages"
if ! cmp -s web/package-lock.json "$packages/package-lock.json" || [ ! -x "$packages/node_modules/.bin/eslint" ]; then
  cp web/package.json web/package-lock.json "$packages/"
  (cd "$packages" && npm ci --no-audit --no-fund --loglevel=error </dev/null >/dev/null)
fi
test ! -e web/node_modules
(cd web && NODE_PATH="$root/$packages/node_modules" "$root/$packages/node_modules/.bin/eslint" \
  --max-warnings 0 '*.js' </dev/null)
js_files=(web/*.js)
echo "format, tidy, man page, ${#scripts[@]} shell scripts and ${#js_files[@]} scripts of the page: clean"
