#!/usr/bin/env bash
# quelt.exe under wine beside the Linux quelt, on this machine: the time from the start to the first
# painted frame (bench_first_frame, on a private Xvfb at 1920x1080), and the requests per second of
# the command port (wrk, one request per connection, 10 connections). Figures only, no targets: wine
# is not Windows.
#   bench/wine_bench.sh LINUX_BUILD WINDOWS_BUILD [RUNS] [SECONDS]
# LINUX_BUILD is a build with the benchmark's programs (scripts/bench.sh makes build-bench),
# WINDOWS_BUILD one of scripts/build-windows.sh. Needs root: every run has a network namespace of its
# own, so the fixed ports of this machine stay untouched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
linux=$(readlink -f "${1:?usage: wine_bench.sh LINUX_BUILD WINDOWS_BUILD [RUNS] [SECONDS]}")
windows=$(readlink -f "${2:?usage: wine_bench.sh LINUX_BUILD WINDOWS_BUILD [RUNS] [SECONDS]}")
runs=${3:-5}
seconds=${4:-5}
picture=$here/../resources/background.jpg
template=$windows/wine-template
"$here/../tests/wine/prepare-prefix" "$template"

scratch=$(mktemp -d /tmp/quelt-wine-bench-XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The Linux quelt from a folder of its own, as the Windows one runs from the stage folder.
mkdir -p "$scratch/linux/res" "$scratch/linux/session"
chmod 700 "$scratch/linux/session"
cp "$linux/app/quelt" "$scratch/linux/quelt"
cp "$windows/stage/ext.ini" "$windows/stage/bin.ini" "$scratch/linux/"

display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1920x1080x24 -br -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY=$display XDG_RUNTIME_DIR=$scratch/linux/session QT_QPA_PLATFORM=xcb

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
first_frame() {  # program...: the first frame in ms
  "$linux/bench/bench_first_frame" "$picture" "$@" | awk '{print $2}'
}

echo "Start-up to the first frame on Xvfb 1920x1080, $runs interleaved runs, medians (ms):"
: >"$scratch/wine.ms"; : >"$scratch/linux.ms"
for _ in $(seq "$runs"); do
  # A fresh prefix copy, its wineserver and network namespace each time: a cold start of wine.
  first_frame "$here/../tests/wine/wine-run" "$template" "$windows/stage/quelt.exe" >>"$scratch/wine.ms"
  first_frame "$(command -v unshare)" -n sh -c 'ip link set lo up && cd "${0%/*}" && exec "$0"' "$scratch/linux/quelt" >>"$scratch/linux.ms"
done
printf '  %-28s %8s\n' "quelt.exe under wine" "$(median <"$scratch/wine.ms")" "quelt on Linux" "$(median <"$scratch/linux.ms")"

echo "Requests per second: wrk -c 10 -d ${seconds}s, Connection: close:"
"$here/../tests/wine/copy-prefix" "$template" "$scratch/prefix"
WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
  unshare -n bash -c '
  set -e
  ip link set lo up
  wait_for_port() { for _ in $(seq 300); do nc -z 127.0.0.1 10080 2>/dev/null && return 0; sleep 0.1; done; return 1; }
  rate() { wrk -t 2 -c 10 -d "$1s" -H "Connection: close" http://127.0.0.1:10080/ | awk "/Requests\\/sec/ {print \$2}"; }
  trap "wineserver -k 2>/dev/null || true" EXIT
  wineserver -p
  wine "$2/stage/quelt.exe" >/dev/null 2>&1 &
  wait_for_port
  printf "  %-28s %8s\n" "quelt.exe under wine" "$(rate "$1")"
  wineserver -k; wineserver -w || true
  (cd "$3" && exec ./quelt) >/dev/null 2>&1 &
  linux=$!
  wait_for_port
  printf "  %-28s %8s\n" "quelt on Linux" "$(rate "$1")"
  kill -TERM "$linux"; wait "$linux" || true
' wine-bench "$seconds" "$windows" "$scratch/linux"
