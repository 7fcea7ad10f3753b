#!/usr/bin/env bash
# Builds quelt.exe for 64-bit Windows on Debian 12, with everything it needs installed first:
# GoogleTest cross-built from Debian's sources (once, into build-windows/googletest), then quelt,
# its Windows tests and helpers (Release, warnings as errors), the ready folder
# build-windows/stage/, its archive build-windows/quelt-windows.zip and the MSI
# build-windows/quelt-<version>-x64.msi.
# Run the Windows tests afterwards with `ctest --test-dir build-windows` (under wine).
# Signing: with QUELT_SIGN_PKCS12 naming a PKCS#12 file (certificate and key; its password, if any,
# in QUELT_SIGN_PASSWORD; a time-stamp server's address in QUELT_SIGN_TIMESTAMP), the three
# programs and the MSI are signed with osslsigncode. Without it, nothing is signed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --windows

build=build-windows
toolchain=$PWD/cmake/mingw-w64.cmake
googletest=$PWD/$build/googletest
jobs=${QUELT_JOBS:-4}

if [ ! -e "$googletest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "build-windows: building GoogleTest for Windows"
  rm -rf "$build/googletest-build"
  cmake -S /usr/src/googletest -B "$build/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$googletest" >/dev/null
  cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
  rm -rf "$build/googletest-build"
fi

sign=
if [ -n "${QUELT_SIGN_PKCS12:-}" ]; then
  sign=$(readlink -f "$QUELT_SIGN_PKCS12")
  [ -r "$sign" ] || { echo "build-windows: cannot read $QUELT_SIGN_PKCS12" >&2; exit 2; }
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUELT_WINDOWS_PREFIX="$googletest" \
  -DCMAKE_BUILD_TYPE=Release -DQUELT_WERROR=ON -DQUELT_SIGN_PKCS12="$sign" >/dev/null
cmake --build "$build" -j "$jobs"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
echo "build-windows: $build/stage/, $build/quelt-windows.zip and $build/quelt-$version-x64.msi${sign:+ (signed)}"
