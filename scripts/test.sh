#!/usr/bin/env bash
# Installs what is missing, builds quelt and its tests, and runs them all: the normal build, then
# the socket, thread and run-log tests again under ThreadSanitizer and AddressSanitizer, then a short
# run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
build() {  # folder, cmake arguments...
  local folder=$1; shift
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DQUELT_WERROR=ON "$@" >/dev/null
  cmake --build "$folder" -j "$jobs"
}

build build
ctest --test-dir build --output-on-failure -j "$jobs"

for sanitizer in thread address; do
  build "build-$sanitizer" -DQUELT_SANITIZE=$sanitizer -DQUELT_BUILD_GUI=OFF -DCMAKE_CXX_COMPILER=clang++
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ASAN_OPTIONS="detect_leaks=1" \
    ctest --test-dir "build-$sanitizer" --output-on-failure -j "$jobs"
done

# A short run of every fuzz target; scripts/fuzz.sh with no argument is the long run.
./scripts/fuzz.sh 10
