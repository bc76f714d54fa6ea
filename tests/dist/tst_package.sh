#!/usr/bin/env bash
# The Debian packages, for real: builds them (scripts/package.sh), checks them
# with lintian, installs them with dpkg -i, runs the installed command line,
# checks what the other files are for (manual pages, completion, units), and
# purges them, leaving no file behind. The installation happens in a mount
# namespace of the test's own, with overlays over /usr, /etc and /var whose
# upper layers live in a temporary directory: the machine's files and its
# package database are never changed, which the test checks at the end, for
# these packages and their files alone: other work on a shared machine (an
# apt-get install, a build) may change the rest meanwhile.
#
#   tst_package.sh SOURCE_DIR BUILD_DIR VERSION
#
# Needs root. Exits 77 (skipped) with the reason when it cannot run here.
set -euo pipefail
source_dir=$1
build_dir=$2
version=$3
packages=(kavu-integrity-platform-dev kavu-integrity-check kavu-integrity-platform)

skip() {
    echo "SKIP   : tst_package $*"
    exit 77
}
fail() {
    echo "FAIL!  : tst_package $*"
    exit 1
}

((EUID == 0)) || skip "installing packages needs root"
for tool in dpkg dpkg-deb dpkg-shlibdeps cpack lintian file; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh --test installs it)"
done

installed() {
    local status
    status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) || return 1
    [[ -n "$status" && "$status" != not-installed ]]
}

# dpkg waits for no one: retry while apt or dpkg elsewhere holds its lock.
run_dpkg() {
    local try output
    for try in $(seq 60); do
        if output=$(dpkg "$@" 2>&1); then
            [[ -n "$output" ]] && printf '%s\n' "$output"
            return 0
        fi
        grep -q 'lock' <<<"$output" || { printf '%s\n' "$output"; return 1; }
        sleep 2
    done
    printf '%s\n' "$output"
    return 1
}

for package in "${packages[@]}"; do
    installed "$package" && skip "$package is installed on this machine; this test leaves it alone"
done

# The machine's side: runs the test again in a namespace of its own, then
# checks that the package database and /usr are as they were.
if [[ -z "${KAVU_PACKAGE_TEST_ROOT:-}" ]]; then
    command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
    layers=$(mktemp -d)
    trap 'rm -rf "$layers"' EXIT
    status=0
    KAVU_PACKAGE_TEST_ROOT=$layers unshare --mount --propagation private bash "$0" "$@" || status=$?
    for package in "${packages[@]}"; do
        installed "$package" && fail "$package is installed on the machine"
    done
    known=$(ls -d /var/lib/dpkg/info/kavu-integrity* 2>/dev/null || true)
    [[ -z "$known" ]] || fail "the machine's package database holds: $known"
    # The files the packages installed in the namespace (listed there), on the machine.
    on_machine=()
    if [[ -f "$layers/files" ]]; then
        while IFS= read -r path; do
            # Directories the system shares with other packages are there.
            [[ -d "$path" && ! -L "$path" && "$path" != *kavu* ]] && continue
            [[ -e "$path" || -L "$path" ]] && on_machine+=("$path")
        done <"$layers/files"
    fi
    ((${#on_machine[@]} == 0)) || fail "files of the packages on the machine: ${on_machine[*]}"
    [[ ! -e /usr/bin/kavu-integrity-cli ]] || fail "/usr/bin/kavu-integrity-cli is on the machine"
    exit $status
fi
for dir in usr etc var; do
    mkdir -p "$KAVU_PACKAGE_TEST_ROOT/$dir/upper" "$KAVU_PACKAGE_TEST_ROOT/$dir/work"
    mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$KAVU_PACKAGE_TEST_ROOT/$dir/upper,workdir=$KAVU_PACKAGE_TEST_ROOT/$dir/work" \
        "/$dir" || skip "the kernel gives no overlay file system over /$dir"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP

echo "== build (scripts/package.sh)"
KAVU_PACKAGE_BUILD="$build_dir/package-build" JOBS=${JOBS:-4} \
    "$source_dir/scripts/package.sh" "$work/debs" >"$work/build.log" 2>&1 \
    || { tail -40 "$work/build.log"; fail "the packages could not be built"; }
debs=()
for package in "${packages[@]}"; do
    deb=$(ls "$work"/debs/"$package"_*.deb 2>/dev/null) || fail "no package $package was built"
    debs+=("$deb")
done

echo "== lintian"
lintian_status=0
# Warnings are fixed or overridden with their reason (dist/package/lintian).
lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
((lintian_status == 0)) || fail "lintian reports errors or warnings (status $lintian_status)"

echo "== copyright and hardening"
for package in "${packages[@]}"; do
    copyright=$(dpkg-deb --fsys-tarfile "$work/debs/${package}_"*.deb | tar -xO "./usr/share/doc/$package/copyright")
    grep -q '^License: [A-Za-z]' <<<"$copyright" || fail "the copyright file of $package names no licence"
done
mkdir "$work/unpacked"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/unpacked"; done
for binary in "$work"/unpacked/usr/bin/* "$work"/unpacked/usr/lib/*/lib*.so.*.*; do
    dynamic=$(readelf -d "$binary")
    grep -qE 'FLAGS.*(BIND_NOW| NOW)' <<<"$dynamic" || fail "${binary#"$work/unpacked"} is not linked with -z now"
    segments=$(readelf -lW "$binary") # read whole: grep -q would end a pipe early
    grep -q GNU_RELRO <<<"$segments" || fail "${binary#"$work/unpacked"} has no RELRO segment"
done
for program in "$work"/unpacked/usr/bin/*; do
    symbols=$(nm -D "$program")
    grep -qE ' U __[a-z]+_chk@' <<<"$symbols" || fail "${program#"$work/unpacked"} calls no fortified function (_FORTIFY_SOURCE)"
done

echo "== dependencies"
depends=$(dpkg-deb -f "$work/debs/kavu-integrity-check_"*.deb Depends)
echo "kavu-integrity-check: $depends"
grep -q "kavu-integrity-platform (= $version-1)" <<<"$depends" || fail "no dependency on the libraries"
grep -q "libqt5widgets5" <<<"$depends" || fail "dpkg-shlibdeps found no dependency on Qt"
if dpkg-deb -c "$work/debs/kavu-integrity-check_"*.deb | grep -E '\.so|/include/'; then
    fail "the programs' package holds libraries or headers"
fi
if dpkg-deb -c "$work/debs/kavu-integrity-platform_"*.deb | grep -E '/include/|\.so$| -> [^ ]*\.so$'; then
    fail "the libraries' package holds headers or link names"
fi

echo "== install"
run_dpkg -i "${debs[@]}" || fail "dpkg -i failed"
mapfile -t files < <(for package in "${packages[@]}"; do dpkg -L "$package"; done | sort -u)
printf '%s\n' "${files[@]}" >"$KAVU_PACKAGE_TEST_ROOT/files"

echo "== the installed programs"
output=$(/usr/bin/kavu-integrity-cli --version) || fail "kavu-integrity-cli --version failed"
echo "$output"
[[ "$output" == "kavu-integrity-cli $version" ]] || fail "unexpected version: $output"
if readelf -d /usr/bin/kavu-integrity-cli /usr/bin/kavu-integrity-check | grep -E 'RPATH|RUNPATH'; then
    fail "an installed program has a library search path of its own"
fi
loaded=$(ldd /usr/bin/kavu-integrity-cli | awk '$1 == "libgost.so.2" { print $3 }')
shipped=$(dpkg -L kavu-integrity-platform | grep '/libgost\.so\.2$')
[[ -n "$loaded" && "$(realpath "$loaded")" == "$(realpath "$shipped")" ]] \
    || fail "the program loads libgost.so.2 from '$loaded', not the package's $shipped"
[[ -s /usr/share/doc/kavu-integrity-check/README.cli.md ]] || fail "no README of the command line in /usr/share/doc"
# A list of the package's own documentation, checked at once: every file intact.
documents=$(dpkg -L kavu-integrity-check | grep -c '^/usr/share/doc/kavu-integrity-check/.')
/usr/bin/kavu-integrity-cli generate -o "$work/list.txt" /usr/share/doc/kavu-integrity-check
/usr/bin/kavu-integrity-cli check --list "$work/list.txt" --json "$work/check.json" \
    || fail "checking the installed files against their fresh list failed"
grep -q "\"intact\": $documents," "$work/check.json" \
    || { cat "$work/check.json"; fail "the JSON report counts no $documents intact files"; }
# The documented commands, as they stand, in the directories the package made.
[[ -d /var/lib/kavu-integrity && -d /var/log/kavu-integrity ]] || fail "the package made no list or report directory"
/usr/bin/kavu-integrity-cli generate -o /var/lib/kavu-integrity/gostsums.txt /usr/share/doc/kavu-integrity-check \
    || fail "generate into /var/lib/kavu-integrity failed"
/usr/bin/kavu-integrity-cli check --status --list /var/lib/kavu-integrity/gostsums.txt \
    --json /var/log/kavu-integrity/last.json || fail "the documented check into /var/log/kavu-integrity failed"

echo "== manual pages, completion, units"
for page in kavu-integrity-cli kavu-integrity-check; do
    path=$(man -w "$page") || fail "man finds no page $page"
    [[ "$path" == /usr/share/man/man1/$page.1.gz ]] || fail "man finds $page at $path"
done
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion 2>/dev/null || exit 2
    _completion_loader kavu-integrity-cli; complete -p kavu-integrity-cli' 2>&1) || true
echo "$completion"
if [[ -e /usr/share/bash-completion/bash_completion ]]; then
    [[ "$completion" == *"-F _kavu_integrity_cli kavu-integrity-cli"* ]] \
        || fail "bash-completion does not load the completion"
fi
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify /usr/lib/systemd/system/kavu-integrity-check.service \
        /usr/lib/systemd/system/kavu-integrity-check.timer || fail "systemd-analyze verify fails on the units"
else
    echo "systemd-analyze is not installed: the units are not verified here"
fi
if systemctl is-enabled kavu-integrity-check.timer 2>/dev/null | grep -qx enabled; then
    fail "the timer is enabled by the installation"
fi

echo "== removal"
if run_dpkg -r kavu-integrity-platform >/dev/null 2>&1; then
    fail "the libraries were removed while the programs that need them stayed"
fi
run_dpkg -P "${packages[@]}" || fail "dpkg -P failed"
for package in "${packages[@]}"; do
    installed "$package" && fail "$package is still known to dpkg after the purge"
done
left=()
for path in "${files[@]}"; do
    [[ -e "$path" || -L "$path" ]] || continue
    # Directories the system shares with other packages stay.
    [[ -d "$path" && ! -L "$path" ]] && dpkg -S "$path" >/dev/null 2>&1 && continue
    [[ -d "$path" && ! -L "$path" ]] && [[ -n "$(ls -A "$path")" ]] && continue
    left+=("$path")
done
((${#left[@]} == 0)) || fail "left behind after the purge: ${left[*]}"
echo "PASS   : tst_package"
