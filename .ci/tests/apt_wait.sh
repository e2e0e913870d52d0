#!/usr/bin/env bash
# apt_get waits for another installer's lock: a private apt directory whose
# package lists' lock is held for a few seconds. The update waits, says so
# once, and goes on when the lock is let go; a lock held past the wait's
# limit fails with the holder named.
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$(dirname "$0")/../lib.sh"
stage "apt's locks waited for"
private=$scratch/apt
mkdir -p "$private"/{lists/partial,cache/archives/partial,etc/sources.list.d,etc/preferences.d,etc/apt.conf.d,log}
: >"$private/status"
: >"$private/etc/sources.list"
cat >"$private/apt.conf" <<CONF
Dir::State "$private";
Dir::State::Lists "$private/lists";
Dir::State::status "$private/status";
Dir::Cache "$private/cache";
Dir::Etc "$private/etc";
Dir::Log "$private/log";
CONF
export APT_CONFIG=$private/apt.conf

# Holds the lists' lock as apt does (an fcntl lock) for $1 seconds; the lock
# is taken before this returns.
hold_lists_lock() {
  python3 - "$private/lists/lock" "$1" <<'PY' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[2]))
PY
  holder=$!
}

fail() { echo "apt_wait: $*" >&2; exit 1; }

hold_lists_lock 3 >"$scratch/held"
until grep -q held "$scratch/held" 2>/dev/null; do sleep 0.1; done
said=$(apt_get update 2>&1) || fail "the update failed while the lock was held for a moment: $said"
[ "$(grep -c 'waiting for another installer' <<<"$said")" -eq 1 ] || fail "not said once that it waits: $said"
wait "$holder"

hold_lists_lock 30 >"$scratch/held2"
until grep -q held "$scratch/held2" 2>/dev/null; do sleep 0.1; done
if said=$(ci_apt_wait=2 apt_get update 2>&1); then fail "a lock held past the limit did not fail the update"; fi
grep -q "held by process $holder" <<<"$said" || fail "the holder is not named: $said"
kill "$holder"
echo "apt_get waits for a held lock and names its holder"
