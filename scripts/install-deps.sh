#!/usr/bin/env bash
# Installs what building, running and testing quelt needs on a fresh Debian 12 machine.
# With --bench it also installs what only the benchmarks need (scripts/bench.sh passes it).
# Safe to run again: apt-get skips what is already there.
# --docs adds what scripts/screenshot.sh needs (a screen grabber).
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  qt6-base-dev libjpeg62-turbo-dev libx11-dev libxcb1-dev libxau-dev libxcb-shm0-dev libgtest-dev
  # a real X server and tools to drive it, for running without a display and for the tests
  xvfb xdotool x11-utils xterm wmctrl
  # real clients for the command port and the run log
  socat netcat-openbsd curl procps
  # the small sample players of examples/: the clock (xclock) and the picture slide viewer
  x11-apps feh
  # a font for the menu's Chinese captions
  fonts-wqy-microhei
  # the service names (/etc/services) that port texts are looked up in
  netbase
  # sanitizer runtimes for clang builds
  clang libclang-rt-14-dev
  # checking the Debian package's autostart file
  desktop-file-utils
)
if [ "${1:-}" = --docs ]; then
  packages+=(imagemagick)
fi

if [ "${1:-}" = "--bench" ]; then
  packages+=(
    # the load generator and the peers the command server is measured against
    wrk nginx-light python3
    # the start-up probe watches the screen through the Damage extension
    libxdamage-dev
    # finding where the time goes
    linux-perf strace valgrind
  )
fi

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo_if_needed apt-get update -qq
  DEBIAN_FRONTEND=noninteractive sudo_if_needed apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
