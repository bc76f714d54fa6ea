#!/usr/bin/env bash
# Runs the plain suite once more as an unprivileged user, from a copy of the
# tree that the user owns, so that the tests keep passing for a user other
# than root (.ci/run calls it after ./test). Run by root; makes the system
# account kavu-suite, without a home, when it is missing. Ends with the
# skipped test functions and their reasons, and fails when a test failed.
# The copy is removed at the end.
#
# The copy (the sources and build/ without its object files, nothing of the
# sanitizer builds) is mounted over the tree in a mount namespace of its own,
# so that build/'s absolute paths lead to it and nothing is built again. Where
# the kernel gives no mount namespace, or the user cannot reach the tree's
# directory, the user builds the copy with KAVU_QUICK=1 ./test instead (slower).
#
#   scripts/suite-as-user.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$(kavu_jobs)
tree=$PWD
user=kavu-suite

if ((EUID != 0)); then
    echo "scripts/suite-as-user.sh: run by root only (run by a user, ./test is that run)" >&2
    exit 1
fi
[[ -f build/CTestTestfile.cmake ]] || { echo "scripts/suite-as-user.sh: no build/: run ./test first" >&2; exit 1; }
id -u "$user" >/dev/null 2>&1 \
    || useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"

work=$(mktemp -d "${TMPDIR:-/tmp}/kavu-suite-as-user.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/home" "$work/tree"
mkdir -m 700 "$work/runtime"
# The user, with an environment, a home and a runtime directory of its own.
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups -- env -i HOME="$work/home"
    XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin QT_QPA_PLATFORM=offscreen
    KAVU_JOBS="$jobs")
same_path=0
"${as_user[@]}" test -x "$tree" && unshare --mount --propagation private true 2>/dev/null && same_path=1

excluded=(--exclude=./.git --exclude='./build-*')
if ((same_path)); then
    excluded+=(--exclude='*.o' --exclude=./build/tests/dist/package-build --exclude=./build/Testing)
else
    excluded+=(--exclude=./build)
fi
tar -C "$tree" "${excluded[@]}" -cf - . | tar -C "$work/tree" -xf -
chown -R "$user:" "$work/home" "$work/runtime" "$work/tree"

status=0
if ((same_path)); then
    echo "As user $user, from $work/tree mounted over $tree:"
    unshare --mount --propagation private -- bash -c 'mount --bind "$1" "$2" && cd "$2" && shift 2 && exec "$@"' \
        _ "$work/tree" "$tree" "${as_user[@]}" ctest --test-dir build --output-on-failure -j "$jobs" || status=$?
    echo
    scripts/skipped-tests.sh "as $user=$work/tree/build/Testing/Temporary/LastTest.log"
else
    echo "As user $user, in $work/tree (no mount namespace here, or $tree is out of the user's reach):"
    "${as_user[@]}" bash -c 'cd "$1" && KAVU_QUICK=1 ./test' _ "$work/tree" || status=$?
fi
exit $status
