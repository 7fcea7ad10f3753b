#!/usr/bin/env bash
# Builds quelt for arm64 (Debian 12 boards) on this amd64 Debian 12 machine, with everything it needs
# installed first (install-deps.sh --arm64): an arm64 root, made once by mmdebstrap and kept for the
# next builds, holding what quelt links and what its tests run (the packages of install-deps.sh, as
# arm64 packages); quelt and its tests cross-built against it into build-arm64/ (Release, warnings
# as errors, cmake/aarch64-linux-gnu.cmake); and the Debian package
# build-arm64/quelt_<version>_arm64.deb, made by CPack inside the root under qemu, so that its
# dependencies are found among the arm64 packages as the amd64 package's are among the amd64 ones.
#
# The root lies in /var/cache/quelt/ (QUELT_ARM64_CACHE to move it), named after a digest of what it
# holds: a change of the package list makes a new one, and the old one is removed. It is only ever
# read afterwards: scripts/in-arm64.sh runs programs in it through an overlay.
# Run the tests afterwards inside the root:
#   scripts/in-arm64.sh --root "$(scripts/build-arm64.sh --root-path)" ctest --test-dir build-arm64 -LE 'qemu_unable|collector'
# Needs root (mmdebstrap, binfmt_misc, chroot).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-arm64
cache=${QUELT_ARM64_CACHE:-/var/cache/quelt}
jobs=${QUELT_JOBS:-$(nproc)}

# The root holds the packages the amd64 build and tests need, but for those only the build machine
# needs (its compilers, and clang for the sanitizer passes, which run on amd64 only), and CPack's
# tools: dpkg-dev (dpkg-shlibdeps, and binutils' strip for arm64). The cross compiler brings its own
# C and C++ library headers.
root_packages() {
  ./scripts/install-deps.sh --print | grep -vxE 'build-essential|clang|libclang-rt-[0-9]+-dev'
  echo dpkg-dev
}
# The machine's own package sources, as apt reads them.
sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && echo "$file"
  done
}
digest=$( (root_packages; echo bookworm; sources | xargs cat) | sha256sum | cut -c1-12)
root=$cache/arm64-root-$digest

if [ "${1:-}" = --root-path ]; then
  echo "$root"
  exit 0
fi

./scripts/install-deps.sh --arm64
[ "$(id -u)" -eq 0 ] || { echo "build-arm64: needs root (mmdebstrap, binfmt_misc, chroot)" >&2; exit 1; }

mkdir -p "$cache"
(
  # One maker at a time; a second build waits for the first's root.
  flock 9
  if [ ! -e "$root/.complete" ]; then
    echo "build-arm64: making the arm64 root $root (once; a few minutes)"
    rm -rf "$cache"/arm64-root-*
    mapfile -t files < <(sources)
    # No service starts in the root (policy-rc.d), and the root keeps no downloaded .deb files.
    ./scripts/in-arm64.sh mmdebstrap --quiet --arch=arm64 --variant=apt \
      --include="$(root_packages | paste -sd,)" \
      --customize-hook='printf "#!/bin/sh\nexit 101\n" >"$1/usr/sbin/policy-rc.d"; chmod 755 "$1/usr/sbin/policy-rc.d"' \
      bookworm "$root.partial" "${files[@]}"
    mv "$root.partial" "$root"
    touch "$root/.complete"
  fi
  # Some -dev packages link their library by an absolute path (libdbus-1.so -> /lib/...), which the
  # cross linker resolves on the build machine, finds nothing and takes the static archive instead.
  # Such links are made relative, once; inside the root they name the same file.
  find "$root/usr/lib/aarch64-linux-gnu" -maxdepth 1 -name 'lib*.so' -type l -lname '/*' -print0 |
    while IFS= read -r -d '' link; do
      ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$(readlink "$link" | sed 's|^/lib/|/usr/lib/|')")" "$link"
    done
) 9>"$cache/arm64-root.lock"

# A build folder made against another root (before a change of the package list) keeps that root's
# paths in its cache: it is started afresh.
if [ -f "$build/CMakeCache.txt" ] &&
  grep -o 'arm64-root-[0-9a-f]*' "$build/CMakeCache.txt" | grep -qvx "arm64-root-$digest"; then
  rm -rf "$build"
fi
# Test programs cannot run while they are built, so CTest lists each program's tests when it runs
# them, inside the root. CPack runs there too, where the cross compiler is not: its install step
# must not build (the build is complete by then).
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DQUELT_ARM64_ROOT="$root" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DQUELT_PACKAGE_INSTALL_TEST=ON \
  -DCMAKE_BUILD_TYPE=Release -DQUELT_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
./scripts/in-arm64.sh --root "$root" sh -c "cd $build && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }"
echo "build-arm64: $(ls "$build"/quelt_*_arm64.deb)"
