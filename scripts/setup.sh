#!/usr/bin/env bash
# Installs the Debian packages the build needs (and, with --test, those the tests
# need), then configures and builds into build/: the TARGETs given, else
# everything, with $KAVU_JOBS jobs (default: one per processor). Only absent
# packages are installed.
#
#   scripts/setup.sh [--test] [TARGET]...
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$(kavu_jobs)

packages=(cmake g++ make pkg-config qtbase5-dev qtbase5-dev-tools libqt5svg5 help2man scdoc)
# Signed checksum lists: OpenSSL 3 with its GOST engine, and gpgv for OpenPGP.
packages+=(libssl-dev libengine-gost-openssl gpgv)
if [[ "${1:-}" == "--test" ]]; then
    shift
    packages+=(gnupg libgcrypt20-dev squashfs-tools libxml2-utils libxml2-dev clang libclang-rt-14-dev ansible-core)
    # tests/dist: manual pages, completion, units, the Debian packages.
    packages+=(man-db groff-base bash-completion systemd dpkg-dev file lintian)
    # tests/cli: the events stream validated against its JSON schema; tests/fleet:
    # the fleet page laid out by a real browser.
    packages+=(python3-jsonschema chromium)
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
    # Root runs these; another user is told the same commands.
    install=(apt-get install -y --no-install-recommends "${missing[@]}")
    if [[ $(id -u) -ne 0 ]]; then
        command="apt-get update && ${install[*]}"
        echo "Missing packages. Install them with:" >&2
        if command -v sudo >/dev/null; then
            echo "  sudo sh -c '$command'" >&2
        else
            echo "  su -c '$command'" >&2
        fi
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    "${install[@]}" -q
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" "${targets[@]}"
