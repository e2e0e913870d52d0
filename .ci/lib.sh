# Shared by the CI steps: the project's root as the current directory, a
# scratch directory removed at the end, and `need`, which installs the
# Debian packages a step uses when they are missing. Sourced, not run.
# shellcheck shell=bash
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck disable=SC2034  # for the steps that source this file
root=$PWD
scratch=$(mktemp -d)
ci_cleanups=()
ci_cleanup() {
  local action
  for action in "${ci_cleanups[@]}"; do eval "$action" || true; done
  rm -rf "$scratch"
}
trap ci_cleanup EXIT

stage() { printf '\n== %s\n' "$*"; }

need() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${ci_apt_updated:-}" ]; then
    apt_get update -q
    ci_apt_updated=1
  fi
  apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# apt-get with its output dropped, waiting while another installer holds
# any of apt's locks (dpkg's, the package lists', the downloaded archives'):
# it says once that it waits, tries again each second for up to
# $ci_apt_wait seconds (15 minutes), then fails with apt's own words, which
# name the holder.
apt_get() {
  local limit=${ci_apt_wait:-900} said='' errors rc
  local deadline=$((SECONDS + limit))
  while :; do
    rc=0
    errors=$(apt-get -o DPkg::Lock::Timeout="$limit" "$@" 2>&1 >/dev/null) || rc=$?
    if [ "$rc" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] && grep -q 'Could not get lock' <<<"$errors"; then
      [ -n "$said" ] || echo "waiting for another installer: $(grep -m 1 'Could not get lock' <<<"$errors")"
      said=1
      sleep 1
      continue
    fi
    [ -z "$errors" ] || printf '%s\n' "$errors" >&2
    return "$rc"
  done
}

# The other platforms' presets (those built with the `cross` preset), and
# the Debian packages a preset's build and launcher need (python3 first).
cross_presets() {
  python3 - <<'PY'
import json
presets = json.load(open("CMakePresets.json"))["configurePresets"]
for p in presets:
    if p.get("inherits") == "cross":
        print(p["name"])
PY
}
preset_packages() {
  python3 - "$1" <<'PY'
import json, sys
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"]}
names, name = [], sys.argv[1]
while name:
    p = presets[name]
    names += p.get("vendor", {}).get("vehicle-designer", {}).get("debianPackages", [])
    name = p.get("inherits")
print(" ".join(names))
PY
}

# This machine's build of the end-to-end tests (the `host` preset), which
# run the other platforms' builds through their launchers.
build_host_tests() {
  need cmake make g++ libgtest-dev
  cmake --preset host </dev/null >/dev/null
  cmake --build --preset host >"$scratch/host-build.log" 2>&1 \
    || { cat "$scratch/host-build.log"; exit 1; }
}

# Wine for the Windows build: a prefix of the run's own and a lasting
# wineserver, started before any test, so that a service the first run
# starts does not hold that run's output open. Debian keeps wine64 out of
# PATH; the toolchain file finds it.
start_wine() {
  local wineserver
  wineserver=$(dpkg -L wine64 | grep -E '/wineserver64$|/wineserver$' | head -n 1)
  export WINEDEBUG=-all WINEPREFIX="$scratch/wine"
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p
  ci_cleanups+=("'$wineserver' -k >/dev/null 2>&1")
  "$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)" wineboot -i </dev/null >/dev/null 2>&1
}
