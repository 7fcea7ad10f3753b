#!/usr/bin/env bash
# Runs a command with arm64 programs executable on this amd64 machine through qemu-user, for that
# command only: Debian's qemu-aarch64 line (/usr/lib/binfmt.d) is registered with binfmt_misc in a
# mount namespace of this run and removed when the command ends.
#
#   in-arm64.sh CMD...              CMD runs here (mmdebstrap makes an arm64 root this way)
#   in-arm64.sh --root DIR CMD...   CMD runs inside the arm64 root DIR, seen through an overlay so
#                                   that the root stays as it was (what CMD installs or writes there
#                                   is gone after), with this checkout at its own path, a private /tmp,
#                                   and pid and network namespaces of its own (loopback only)
#
# Needs root (scripts/install-deps.sh --arm64 installs qemu-user-static). The exit code is CMD's.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
binfmt=/proc/sys/fs/binfmt_misc

if [ "${1:-}" != --in-namespace ]; then
  [ "$(id -u)" -eq 0 ] || { echo "in-arm64: needs root (binfmt_misc, namespaces, chroot)" >&2; exit 1; }
  exec unshare --mount --propagation private -- "$0" --in-namespace "$@"
fi
shift

# The registry is the machine's, so the entry has a name of this run's own; an entry that a run
# killed before its clean-up left behind is removed here.
mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"
for stale in "$binfmt"/quelt-aarch64-*; do
  [ -e "$stale" ] || continue
  kill -0 "${stale##*-}" 2>/dev/null || echo -1 >"$stale"
done
name=quelt-aarch64-$$
# The F flag opens qemu now, so that it also runs arm64 programs inside a root that has no qemu.
sed "s/^:qemu-aarch64:/:$name:/" /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register"
scratch=""
cleanup() {
  echo -1 >"$binfmt/$name" 2>/dev/null || true
  # The overlay's mounts go with this namespace; its upper layer is this run's and goes too.
  if [ -n "$scratch" ]; then
    umount -R "$scratch/merged" 2>/dev/null || umount -lR "$scratch/merged" 2>/dev/null || true
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

if [ "${1:-}" != --root ]; then
  status=0
  "$@" || status=$?
  exit $status
fi
root=$2
shift 2
[ -x "$root/usr/bin/env" ] || { echo "in-arm64: $root is no arm64 root (scripts/build-arm64.sh makes it)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelt-arm64-XXXXXX")
mkdir "$scratch/upper" "$scratch/work" "$scratch/merged"
merged=$scratch/merged
mount -t overlay overlay -o "lowerdir=$root,upperdir=$scratch/upper,workdir=$scratch/work" "$merged"
mount --rbind /dev "$merged/dev"
mount --rbind /sys "$merged/sys"
mount -t tmpfs -o mode=1777 tmpfs "$merged/tmp"
mount -t tmpfs -o mode=1777 tmpfs "$merged/dev/shm"
mkdir -p "$merged$checkout"
mount --bind "$checkout" "$merged$checkout"
# A cross build's CMake files name the root's files by their paths here, and this machine's CMake
# files of Qt's build-time tools; CMake checks them before CPack installs from the build. Both are
# seen at their own paths, read-only.
for named in "$(cd "$root" && pwd)" "/usr/lib/$(uname -m)-linux-gnu/cmake"; do
  [ -d "$named" ] || continue
  mkdir -p "$merged$named"
  mount --bind "$named" "$merged$named"
  mount -o remount,bind,ro "$merged$named"
done

# bash as the pid namespace's first process reaps what is re-parented to it (the players started
# with no parent of their own), which a test runner there would not; it is not the command's exec.
status=0
unshare --pid --fork --net --mount-proc="$merged/proc" -- bash -c '
  ip link set lo up
  merged=$1
  shift
  folder=/
  case $PWD/ in "$0"/*) folder=$PWD ;; esac
  chroot "$merged" /usr/bin/env -C "$folder" "$@"
  exit $?' "$checkout" "$merged" "$@" || status=$?
exit $status
