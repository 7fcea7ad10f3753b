#!/usr/bin/env bash
# Makes docs/screenshot.png from this tree: quelt staged (build/stage), run under a private Xvfb at
# 1920x1080 with its right-click menu opened, and the whole screen grabbed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --docs
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target stage

work=$(mktemp -d)
xvfb="" quelt=""
cleanup() {
  [ -n "$quelt" ] && kill "$quelt" 2>/dev/null && wait "$quelt" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a condition every 50 ms for up to 10 s.
wait_for() {  # what, command...
  local what=$1 deadline=$((SECONDS + 10))
  shift
  until "$@"; do
    [ -n "$quelt" ] && ! kill -0 "$quelt" 2>/dev/null && { echo "screenshot: quelt ended: $(cat "$work/stderr")" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "screenshot: no $what within 10 s" >&2; exit 1; }
    sleep 0.05
  done
}

exec 3< <(exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -t 10 number <&3
export DISPLAY=:$number

# A session folder of its own, so that a quelt already running for this user does not hold the lock.
mkdir -m 700 "$work/session"
XDG_RUNTIME_DIR=$work/session build/stage/quelt 2>"$work/stderr" &
quelt=$!
main_window() { xdotool search --onlyvisible --name '^fmIndex$' 2>/dev/null; }
window_shown() { main_window >/dev/null; }
wait_for "window" window_shown

xdotool mousemove 1180 430 click 3
# The menu is quelt's second mapped window; it is grabbed once its captions are drawn, which makes
# it hold more than the few colours of an empty frame.
menu_drawn() {
  local windows menu colours
  windows=$(xdotool search --onlyvisible --class '^quelt$' 2>/dev/null) || return 1
  menu=$(grep -vx "$(main_window)" <<<"$windows" | head -1)
  [ -n "$menu" ] || return 1
  colours=$(import -window "$menu" png:- 2>/dev/null | convert - -format %k info:) || return 1
  [ "$colours" -gt 16 ]
}
wait_for "menu" menu_drawn

mkdir -p docs
import -window root docs/screenshot.png
echo "screenshot: wrote docs/screenshot.png ($(stat -c %s docs/screenshot.png) bytes)"
