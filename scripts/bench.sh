#!/usr/bin/env bash
# Builds quelt with the benchmark's programs and runs the benchmarks on this machine: the load
# benchmark against nginx, a C++ reference and a Python peer, the start-up benchmark against minimal
# Qt and Xlib programs, repeated starts on a bare X server, the end under a signal storm, the soak
# run, controllers beside slow peers, player control (closing players' windows, starting a player)
# against C programs making the same calls, the Wayland part of closing players on a headless sway,
# quelt under a datagram flood at its run log's socket, and the start's cost of keeping the screen
# on. Name parts to run only those: load, startup, starts, storm, soak, slowpeers, player, desktops,
# flood, screenon; or syslog, the operators' part
# (rsyslog's lossless rate, the firewall script's time), which needs root and runs in a network
# namespace of its own.
# All traffic stays on 127.0.0.1; every run is bounded and ends by itself. Needs the ports 10080 (TCP)
# and 19800 (UDP) free. Exits 1 when a target was missed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"
exec /usr/bin/python3 bench/bench.py --build build-bench "$@"
