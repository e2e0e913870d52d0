#!/usr/bin/env bash
# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$(dirname "$0")/../lib.sh"
stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
need cmake make g++ libgtest-dev xfsprogs e2fsprogs btrfs-progs acl attr strace bindfs fuse3
cmake --workflow --preset sanitize </dev/null
