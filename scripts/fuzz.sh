#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each
# for SECONDS (default 600: the long run; CI runs 10 each). Every target keeps a working corpus in
# build-fuzz/corpus/NAME, seeded from fuzz/corpus/NAME, so long runs build on each other. An input
# that breaks a target is kept in build-fuzz/crashes/ and the script fails; such an input becomes a
# regression case in the unit tests. Inputs reach 20000 bytes, past the longest line the reader returns.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_WERROR=ON -DQUELT_FUZZ=ON -DQUELT_SANITIZE=address \
  -DQUELT_BUILD_GUI=OFF -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$(nproc)"

mkdir -p build-fuzz/crashes
failed=0
for fuzzer in build-fuzz/fuzz/*_fuzzer; do
  name=$(basename "$fuzzer" _fuzzer)
  mkdir -p "build-fuzz/corpus/$name"
  log=build-fuzz/$name.log
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if ASAN_OPTIONS="detect_leaks=1" "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
      -artifact_prefix="build-fuzz/crashes/$name-" "build-fuzz/corpus/$name" "${seeds[@]}" >"$log" 2>&1; then
    echo "fuzz: $name: $(grep -E '^Done [0-9]+ runs' "$log" || tail -n 1 "$log")"
  else
    echo "fuzz: $name FAILED; the input is in build-fuzz/crashes/, the log in $log:"
    tail -n 40 "$log"
    failed=1
  fi
done
exit $failed
