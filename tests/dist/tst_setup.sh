#!/usr/bin/env bash
# scripts/setup.sh with packages missing: root runs apt-get update, then the
# install; another user is told, in one line, the commands root would run. The
# missing packages are made by a copy of dpkg's database without two of them
# (DPKG_ADMINDIR); apt-get and cmake are guards earlier on PATH that record
# their arguments and, for cmake, fail, so nothing is installed or built.
# Root tries the other user's side as nobody (setpriv).
#
#   tst_setup.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
failures=0
fail() {
    echo "FAIL!  : tst_setup $*"
    failures=$((failures + 1))
}
skip() {
    echo "SKIP   : tst_setup $*"
    exit 77
}

[[ -r /var/lib/dpkg/status ]] || skip "no dpkg database here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/guards" "$work/admin" "$work/admin/updates"
for tool in apt-get cmake; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n[ %s = apt-get ]\n' "$tool" "$work" "$tool" >"$work/guards/$tool"
    chmod 755 "$work/guards/$tool"
done
# The database without cmake and scdoc (two packages of the build's list).
awk -v RS= -v ORS='\n\n' '!/^Package: (cmake|scdoc)\n/' /var/lib/dpkg/status >"$work/admin/status"
chmod -R a+rX "$work/admin"
missing="cmake scdoc"

# setup.sh as the current user ($1: "as nobody" to run it so); prints its
# standard error, the calls in $work/calls.
setup() {
    rm -f "$work/calls"
    local run=(env DPKG_ADMINDIR="$work/admin" PATH="$work/guards:$PATH" "$source_dir/scripts/setup.sh")
    [[ "${1:-}" == "as nobody" ]] && run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${run[@]}")
    (cd "$work" && "${run[@]}" 2>&1 >/dev/null)
}

# What root runs, quiet options (-q) aside, and what another user is told.
expected_calls="apt-get update
apt-get install -y --no-install-recommends $missing"
calls() { sed 's/ -q\b//g' "$work/calls" 2>/dev/null | grep '^apt-get '; }
told=""
if ((EUID == 0)); then
    setup >/dev/null
    [[ "$(calls)" == "$expected_calls" ]] || fail "root ran '$(calls)', not '$expected_calls'"
    command -v setpriv >/dev/null || skip "setpriv (util-linux) is not installed to try another user"
    told=$(setup "as nobody")
else
    told=$(setup)
fi
[[ ! -e "$work/calls" ]] || fail "another user ran $(tr '\n' ';' <"$work/calls")"
command="apt-get update && apt-get install -y --no-install-recommends $missing"
if command -v sudo >/dev/null; then
    line="  sudo sh -c '$command'"
else
    line="  su -c '$command'"
fi
[[ "$told" == "Missing packages. Install them with:
$line" ]] || fail "another user was told '$told', not '$line'"
# The line told runs as it stands: the commands root ran.
rm -f "$work/calls"
PATH="$work/guards:$PATH" sh -c "$command" || fail "'$command' failed"
[[ "$(calls)" == "$expected_calls" ]] || fail "the line told ran '$(calls)', not root's '$expected_calls'"
((failures == 0)) || exit 1
echo "PASS   : tst_setup"
