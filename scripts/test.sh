#!/usr/bin/env bash
# Installs what is missing, builds quelt and its tests, and runs them all: the normal build, then
# the socket, thread and run-log tests again under ThreadSanitizer and AddressSanitizer, then a short
# run of every fuzz target; then the Windows build (scripts/build-windows.sh), its unit tests under
# wine, and the end-to-end tests of its quelt.exe under wine, driven from the Linux build; then the
# arm64 build and package (scripts/build-arm64.sh) and its tests inside the arm64 root under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
build() {  # folder, cmake arguments...
  local folder=$1; shift
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DQUELT_WERROR=ON "$@" >/dev/null
  cmake --build "$folder" -j "$jobs"
}

# The Linux build knows where the Windows build will be, so that it builds the tests of quelt.exe
# under wine (label "wine"); they run at the end, once quelt.exe is there.
build build -DQUELT_WINDOWS_BUILD="$PWD/build-windows"
# The end-to-end cases run real X servers, daemons and browsers beside each other; on a busy
# machine one now and then misses a time limit it keeps otherwise, or meets a fault of one of those
# programs (seen in one of about ten runs of the suite on a machine whose every core was busy: a
# screen's toolkit connection closed under it in the collector case). A failed test runs once more,
# so a fault of quelt's, which fails again, still fails the run; the first failure stays in the log.
ctest --test-dir build --output-on-failure -j "$jobs" --label-exclude wine --repeat until-pass:2

for sanitizer in thread address; do
  build "build-$sanitizer" -DQUELT_SANITIZE=$sanitizer -DQUELT_BUILD_GUI=OFF -DCMAKE_CXX_COMPILER=clang++
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ASAN_OPTIONS="detect_leaks=1" \
    ctest --test-dir "build-$sanitizer" --output-on-failure -j "$jobs"
done

# A short run of every fuzz target; scripts/fuzz.sh with no argument is the long run.
./scripts/fuzz.sh 10

QUELT_JOBS=$jobs ./scripts/build-windows.sh
# wine, many programs at once on a busy machine, now and then fails a test program as it starts (seen
# about once in a few hundred runs, never the same test twice); a failed test runs once more, so a
# fault of quelt's, which fails again, still fails the run.
ctest --test-dir build-windows --output-on-failure -j "$jobs" --repeat until-pass:2
ctest --test-dir build --output-on-failure -j "$jobs" --label-regex wine --repeat until-pass:2

# The arm64 tests run inside the arm64 root under qemu-user (scripts/in-arm64.sh: binfmt_misc for
# this run only, an overlay of the root, pid and network namespaces of their own), but for those
# labelled qemu_unable, which need what the emulator lacks (each label says why where it is set),
# and those labelled collector, whose tools belong on the venue's collector, not in a screen's root.
# Every program there runs several times slower than here, and a start of a player is two forks
# of the emulator; on a busy machine an end-to-end case now and then misses a time limit it keeps
# natively (seen once in a run of 300: three OPENs on one connection not answered within 10 s). A
# failed test runs once more, so a fault of quelt's, which fails again, still fails the run. No
# case takes a minute there; one that hangs is ended after five.
QUELT_JOBS=$jobs ./scripts/build-arm64.sh
./scripts/in-arm64.sh --root "$(./scripts/build-arm64.sh --root-path)" \
  ctest --test-dir build-arm64 --output-on-failure -j "$jobs" --label-exclude 'qemu_unable|collector' --repeat until-pass:2 --timeout 300
