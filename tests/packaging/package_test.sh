#!/usr/bin/env bash
# The Debian package as a user gets it: made with cpack from the build, unpacked into a scratch
# root with dpkg-deb, and looked at there.
# Usage: package_test.sh STEP BUILD_DIR SOURCE_DIR SCRATCH_DIR
#   make      makes the package and unpacks it (the other steps need it first)
#   contents  the exact file list with modes and owners, the dependencies, the conffiles, and the
#             operators' files as they are in the source
#   unit      the systemd user unit passes systemd-analyze verify (exit 77: no systemd here)
#   desktop   the autostart file passes desktop-file-validate and starts the packaged executable
#   runs      the unpacked executable shows its window, ends by Esc with 0 and writes nothing
#   rsyslog   Debian's rsyslog.conf takes the packaged drop-in without a complaint (rsyslogd -N1)
set -euo pipefail

step=$1 build=$2 source=$3 scratch=$4
deb=$scratch/quelt.deb
root=$scratch/root
home=$root/opt/quelt

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a checker that prints nothing when all is well: any line it prints is a finding.
expect_silent() {  # what, command...
  local what=$1 output
  shift
  output=$("$@" 2>&1) || fail "$what: exit code $?: $output"
  [ -z "$output" ] || fail "$what: $output"
}

make_package() {
  rm -rf "$scratch"
  mkdir -p "$scratch/out"
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$scratch/cpack.log")"
  local made=("$scratch"/out/*.deb)
  [ "${#made[@]}" -eq 1 ] && [ -f "${made[0]}" ] || fail "expected one .deb, found: ${made[*]}"
  mv "${made[0]}" "$deb"
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -e "$deb" "$scratch/control"
  echo "made $(basename "${made[0]}"), $(stat -c %s "$deb") bytes"
}

# What the package must hold: its own files, and every sample of examples/ with its executable bit.
expected_entries() {
  printf '%s\n' \
    "drwxr-xr-x root/root ./opt/" "drwxr-xr-x root/root ./opt/quelt/" \
    "-rwxr-xr-x root/root ./opt/quelt/quelt" "drwxr-xr-x root/root ./opt/quelt/res/" \
    "drwxr-xr-x root/root ./opt/quelt/share/" "-rw-r--r-- root/root ./opt/quelt/share/quelt.desktop" \
    "drwxr-xr-x root/root ./usr/" "drwxr-xr-x root/root ./usr/lib/" "drwxr-xr-x root/root ./usr/lib/systemd/" \
    "drwxr-xr-x root/root ./usr/lib/systemd/user/" "-rw-r--r-- root/root ./usr/lib/systemd/user/quelt.service" \
    "drwxr-xr-x root/root ./usr/sbin/" "-rwxr-xr-x root/root ./usr/sbin/quelt-allow-controllers" \
    "drwxr-xr-x root/root ./etc/" "drwxr-xr-x root/root ./etc/rsyslog.d/" "-rw-r--r-- root/root ./etc/rsyslog.d/quelt.conf" \
    "drwxr-xr-x root/root ./opt/quelt/share/rsyslog/" "-rw-r--r-- root/root ./opt/quelt/share/rsyslog/quelt-collector.conf" \
    "drwxr-xr-x root/root ./opt/quelt/share/mtail/" "-rw-r--r-- root/root ./opt/quelt/share/mtail/quelt.mtail" \
    "drwxr-xr-x root/root ./opt/quelt/share/prometheus/" "-rw-r--r-- root/root ./opt/quelt/share/prometheus/quelt-scrape.yml" \
    "-rw-r--r-- root/root ./opt/quelt/share/prometheus/quelt-rules.yml" \
    "drwxr-xr-x root/root ./opt/quelt/share/prometheus/consoles/" \
    "-rw-r--r-- root/root ./opt/quelt/share/prometheus/consoles/quelt.html"
  (
    cd "$source/examples"
    find . -mindepth 1 | while read -r path; do
      if [ -d "$path" ]; then
        echo "drwxr-xr-x root/root ./opt/quelt/${path#./}/"
      elif [ -x "$path" ]; then
        echo "-rwxr-xr-x root/root ./opt/quelt/${path#./}"
      else
        echo "-rw-r--r-- root/root ./opt/quelt/${path#./}"
      fi
    done
  )
}

check_contents() {
  local listing
  listing=$(diff <(expected_entries | sort -u) <(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sort)) ||
    fail "file list differs (< expected, > in the package):"$'\n'"$listing"

  # A stripped executable: no debugging sections shipped.
  local sections
  sections=$(readelf -S "$home/quelt")
  ! grep -q '\.debug_' <<<"$sections" || fail "opt/quelt/quelt is not stripped"

  # Every dependency is a real Debian package name (this machine has them all, it built and ran
  # quelt), and the ones quelt cannot start without are among them.
  local depends names name
  depends=$(dpkg-deb -f "$deb" Depends)
  names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$')
  for name in $names; do
    dpkg-query -W "$name" >/dev/null 2>&1 || fail "dependency $name is no installed package: $depends"
  done
  for name in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libjpeg62-turbo libxau6 libxcb1 libxcb-shm0 libc6 libstdc++6; do
    grep -qx "$name" <<<"$names" || fail "dependency $name missing: $depends"
  done

  # rsyslog, nftables, mtail and Prometheus serve only the operators' files: suggested, never needed.
  local suggests
  suggests=$(dpkg-deb -f "$deb" Suggests)
  [ "$suggests" = "rsyslog, nftables, mtail, prometheus" ] || fail "Suggests: $suggests"
  ! grep -Eq 'rsyslog|nftables|mtail|prometheus' <<<"$depends$(dpkg-deb -f "$deb" Recommends)" ||
    fail "rsyslog, nftables, mtail or prometheus is required"

  # The operators' files are the ones the tests try.
  local shipped source_file
  for shipped in usr/sbin/quelt-allow-controllers:scripts/allow-controllers.sh \
    etc/rsyslog.d/quelt.conf:packaging/rsyslog/quelt.conf \
    opt/quelt/share/rsyslog/quelt-collector.conf:packaging/rsyslog/quelt-collector.conf \
    opt/quelt/share/mtail/quelt.mtail:packaging/mtail/quelt.mtail \
    opt/quelt/share/prometheus/quelt-scrape.yml:packaging/prometheus/quelt-scrape.yml \
    opt/quelt/share/prometheus/quelt-rules.yml:packaging/prometheus/quelt-rules.yml \
    opt/quelt/share/prometheus/consoles/quelt.html:packaging/prometheus/consoles/quelt.html; do
    source_file=$source/${shipped#*:}
    cmp -s "$root/${shipped%%:*}" "$source_file" || fail "${shipped%%:*} is not $source_file"
  done

  # The operator's tables and the system log drop-in are conffiles, and nothing else is.
  local conffiles=$scratch/control/conffiles
  [ -f "$conffiles" ] || conffiles=/dev/null
  listing=$(diff <( (cd "$root" && find opt/quelt -maxdepth 1 -name '*.ini' -printf '/%p\n'; echo /etc/rsyslog.d/quelt.conf) | sort) \
    <(sort "$conffiles")) || fail "conffiles differ (< expected, > listed):"$'\n'"$listing"
}

check_unit() {
  command -v systemd-analyze >/dev/null ||
    { echo "SKIPPED: systemd-analyze is not installed; the unit was not verified"; exit 77; }
  # verify checks that the command exists, on this machine's root: point it into the scratch root.
  local check=$scratch/unit-check
  mkdir -p "$check/runtime"
  chmod 700 "$check/runtime"
  sed "s|^ExecStart=/|ExecStart=$root/|" "$root/usr/lib/systemd/user/quelt.service" >"$check/quelt.service"
  expect_silent "systemd-analyze verify" env XDG_RUNTIME_DIR="$check/runtime" \
    systemd-analyze --user verify --man=no --generators=no "$check/quelt.service"
}

check_desktop() {
  local file=$home/share/quelt.desktop command
  expect_silent "desktop-file-validate" desktop-file-validate "$file"
  command=$(sed -n 's/^Exec=//p' "$file")
  [ -x "$root$command" ] && [ -f "$root$command" ] || fail "Exec=$command is no executable of the package"
}

check_runs() {
  # xvfb and quelt are global: the exit trap ends what still runs.
  local session=$scratch/session before after display status=0
  mkdir -p "$session"
  chmod 700 "$session"
  before=$(cd "$root" && find . -printf '%p %m %s %T@\n' | sort)

  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; [ -n "${quelt:-}" ] && kill -9 $quelt 2>/dev/null; true' EXIT
  read -r -t 10 display <&3 || fail "Xvfb did not start"
  export DISPLAY=:$display

  XDG_RUNTIME_DIR=$session "$home/quelt" 2>"$scratch/quelt.stderr" &
  quelt=$!
  local deadline=$((SECONDS + 10))
  until xdotool search --onlyvisible --name '^fmIndex$' >/dev/null 2>&1; do
    kill -0 $quelt 2>/dev/null || fail "quelt ended before showing its window: $(cat "$scratch/quelt.stderr")"
    [ $SECONDS -lt $deadline ] || fail "no quelt window within 10 s"
    sleep 0.05
  done
  xdotool key Escape

  deadline=$((SECONDS + 10))
  while kill -0 $quelt 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "quelt did not end on Esc"
    sleep 0.05
  done
  wait $quelt || status=$?
  quelt=""
  [ $status -eq 0 ] || fail "Esc ended quelt with $status, so the unit would restart it: $(cat "$scratch/quelt.stderr")"

  after=$(cd "$root" && find . -printf '%p %m %s %T@\n' | sort)
  [ "$before" = "$after" ] || fail "quelt changed its installed folder:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
}

check_rsyslog() {
  command -v rsyslogd >/dev/null || fail "rsyslogd is not installed: run scripts/install-deps.sh"
  # The machine's rsyslog.conf as Debian ships it, reading its drop-ins from the scratch root.
  local check=$scratch/rsyslog-check
  mkdir -p "$check/work"
  grep -qx '\$IncludeConfig /etc/rsyslog.d/\*.conf' /etc/rsyslog.conf || fail "/etc/rsyslog.conf reads no /etc/rsyslog.d/"
  sed -e "s|^\$IncludeConfig /etc/rsyslog.d/|\$IncludeConfig $root/etc/rsyslog.d/|" \
    -e "s|^\$WorkDirectory .*|\$WorkDirectory $check/work|" /etc/rsyslog.conf >"$check/rsyslog.conf"
  local output status=0
  output=$(rsyslogd -N1 -f "$check/rsyslog.conf" 2>&1) || status=$?
  [ $status -eq 0 ] || fail "rsyslogd -N1: exit code $status: $output"
  output=$(grep -v -e 'config validation run' -e '^rsyslogd: End of config validation run' <<<"$output" || true)
  [ -z "$output" ] || fail "rsyslogd -N1: $output"
}

case $step in
  make) make_package ;;
  contents) check_contents ;;
  unit) check_unit ;;
  desktop) check_desktop ;;
  runs) check_runs ;;
  rsyslog) check_rsyslog ;;
  *) fail "unknown step $step" ;;
esac
