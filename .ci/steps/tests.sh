#!/usr/bin/env bash
# The README's test command: the release build's unit and end-to-end tests.
# The design-file tests use file systems of their own (XFS, ext4, btrfs,
# tmpfs, and FUSE through bindfs), ACL and extended-attribute tools, and
# strace to signal a run mid-save.
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$(dirname "$0")/../lib.sh"
stage "tests (README's test command)"
need cmake make g++ libgtest-dev xfsprogs e2fsprogs btrfs-progs acl attr strace bindfs fuse3
make test </dev/null
