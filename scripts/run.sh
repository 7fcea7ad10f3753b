#!/usr/bin/env bash
# Installs what is missing, builds quelt, stages a ready folder (build/stage: the executable, the
# sample ext.ini and bin.ini, the sample players and res/) and runs quelt there: on the current
# display, or under a private Xvfb when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target stage

stage=$PWD/build/stage
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "run: quelt on display $DISPLAY (Esc or the right-click menu ends it)"
  exec "$stage/quelt"
fi

exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r number <&3
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=:$number
echo "run: no display here; quelt runs under Xvfb on $DISPLAY (Ctrl-C ends it)"
"$stage/quelt"
