#!/usr/bin/env bash
# Installs what building, running and testing quelt needs on a fresh Debian 12 machine.
# With --bench it also installs what only the benchmarks need (scripts/bench.sh passes it).
# Safe to run again: apt-get skips what is already there.
# --docs adds what scripts/screenshot.sh needs (a screen grabber).
# --windows adds what scripts/build-windows.sh needs: the mingw-w64 cross compilers, GoogleTest's
# sources to build for Windows, wine to run the Windows tests on, and the MSI and signing tools.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  qt6-base-dev libjpeg62-turbo-dev libx11-dev libxcb1-dev libxau-dev libxcb-shm0-dev libgtest-dev
  # keeping the screen on: the X server's screen saver and DPMS extensions, the session bus
  libxcb-screensaver0-dev libxcb-dpms0-dev libdbus-1-dev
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
  # the operators' firewall list and system log drop-in, tried in network namespaces of the tests
  nftables rsyslog iproute2
  # the collector's metrics, alerts and fleet page, tried with real daemons and a headless browser
  mtail prometheus chromium
  # the tests of keeping the screen on: a private session bus, and an idle daemon on the headless
  # compositors
  dbus-daemon swayidle
)
# Today's desktops: the Wayland client library and its protocol compiler for closing native Wayland
# players; headless compositors with XWayland (sway lists other clients' windows, cage does not) and
# a native terminal with a font, a tiling and a stacking X window manager, for the tests of
# the window's full screen and of the players on each.
packages+=(
  libwayland-dev libwayland-bin wayland-utils
  sway cage foot fonts-dejavu-core xwayland x11-xserver-utils
  i3-wm openbox
)
if [ "${1:-}" = --docs ]; then
  packages+=(imagemagick)
fi

if [ "${1:-}" = --windows ]; then
  packages+=(
    # the cross compilers (the -posix ones carry std::thread), windres and the other tools
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    # GoogleTest's sources (/usr/src/googletest), built for Windows by the script
    googletest
    # running the Windows tests: wine under Xvfb (above), with the screenshots taken by xwd (x11-apps)
    wine wine64
    # the MSI (wixl; msiinfo and msiextract for looking into it), the optional signature, and openssl
    # for the tests' throwaway certificate
    wixl msitools osslsigncode openssl
  )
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

# Another install or an unattended update may hold the package manager's locks. apt-get waits for
# the dpkg lock itself (DPkg::Lock::Timeout), but not for the lists or the download cache, so a
# command that met a held lock is tried again, for ten minutes at most.
apt_waiting() {
  local deadline=$((SECONDS + 600)) output status
  while :; do
    status=0
    output=$(sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1) || status=$?
    if [ "$status" -eq 0 ] || ! grep -q "Could not get lock" <<<"$output" || [ "$SECONDS" -ge "$deadline" ]; then
      [ -n "$output" ] && printf '%s\n' "$output"
      return "$status"
    fi
    echo "install-deps: the package manager is busy; waiting for it"
    sleep 3
  done
}

# Some of these packages bring a service that Debian starts on installation (rsyslog, and nginx for
# the benchmark). A system rsyslogd or nginx has no part in the tests, which start their own with
# their own configuration, and would only take the machine's logs, ports and processor time; so the
# installation runs under a policy that starts nothing (policy-rc.d, which invoke-rc.d and
# deb-systemd-invoke ask), unless the machine already has a policy of its own.
policy=/usr/sbin/policy-rc.d
install_without_starting() {
  if [ -e "$policy" ]; then
    "$@"
    return
  fi
  trap 'sudo_if_needed rm -f "$policy"' EXIT
  sudo_if_needed tee "$policy" >/dev/null <<'POLICY'
#!/bin/sh
# Written by quelt's scripts/install-deps.sh for the time it installs packages: start no service.
exit 101
POLICY
  sudo_if_needed chmod 755 "$policy"
  "$@"
  sudo_if_needed rm -f "$policy"
  trap - EXIT
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  apt_waiting update -qq
  install_without_starting apt_waiting install -y -qq --no-install-recommends "${missing[@]}"
fi
