#!/usr/bin/env bash
# Builds the Debian packages (dist/Packaging.cmake) into DIR (default:
# build-deb/packages): kavu-integrity-check, kavu-integrity-platform and
# kavu-integrity-platform-dev, for /usr, without RPATH. Only the programs, the
# libraries and the manual pages are built, in $KAVU_PACKAGE_BUILD (default
# build-deb), with $JOBS, else $KAVU_JOBS, jobs (default: one per processor).
# The compiler and linker flags are Debian's, from dpkg-buildflags, with every
# hardening feature (DEB_BUILD_MAINT_OPTIONS, default hardening=+all: among
# them _FORTIFY_SOURCE and immediate binding, -z now, that Debian's defaults
# leave out).
# Needs scripts/setup.sh's packages, dpkg-dev and file.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$(kavu_jobs JOBS KAVU_JOBS)
build=${KAVU_PACKAGE_BUILD:-build-deb}
out=${1:-$build/packages}
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
flags() { dpkg-buildflags --get "$1"; }
# Given on every configure, so that a build directory made before takes them too.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_SKIP_INSTALL_RPATH=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DBUILD_TESTING=OFF \
    -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build" -j "$jobs" --target kavu-integrity-check kavu-integrity-cli manpages
cpack --config "$build/CPackConfig.cmake" -B "$out"
