#!/usr/bin/env bash
# The README's quick start as a newcomer meets it: a brand-new, minimal
# Debian 12 system (debootstrap --variant=minbase from the archive this
# machine's apt uses, with git and ca-certificates added), this checkout
# copied into root's home, and `./scripts/demo.sh` run there as root. Passes
# when the demo exits 0 and has written every file in DEMO_FILES, so a package
# that the demo's build needs but its install step lacks fails here rather
# than on a newcomer's machine.
#
# The system lives in build/fresh-system/root and is removed afterwards, also
# on failure or interruption. Its mounts are made in a mount namespace of
# their own, so they never show outside it and go away with it. Kept between
# runs, under MIROL_FRESH_SYSTEM_CACHE (default /var/cache/mirol/fresh-system):
# the pristine base system as a tarball, and apt's package lists and .deb
# files, so a second run downloads nothing. A missing cache only costs time.
#
#   ./scripts/fresh_system_test.sh              # needs root (or sudo)
#   ./scripts/fresh_system_test.sh --and-tests  # then ./scripts/test.sh there too
#
# --and-tests runs the README's second command after the demo, as a newcomer
# would, with this test itself left out; it takes as long as the whole suite
# and CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
self=$PWD/scripts/fresh_system_test.sh

# What the demo writes; a run that exits 0 without one of these fails.
DEMO_FILES=(
  demo/first.png
  demo/second.png
  demo/sheet.png
  demo/frame_{000..024}.png
  demo/peel.mp4
)

# The newcomer's system: its release, and what it has besides minbase.
CODENAME=bookworm
BASE_PACKAGES=(git ca-certificates)
# Raised when the making of the base system changes, so old tarballs go unused.
BASE_RECIPE=1

CHECKOUT_IN_ROOT=/root/mirol
TIMEOUT_SECONDS=${MIROL_FRESH_SYSTEM_TIMEOUT:-1800}

work=$PWD/build/fresh-system
root=$work/root
cache=${MIROL_FRESH_SYSTEM_CACHE:-/var/cache/mirol/fresh-system}

# The mounts of the system, in the order they are made.
ROOT_MOUNTS=(proc dev etc/resolv.conf var/cache/apt/archives var/lib/apt/lists)

# --- Inside the mount namespace: mount, run the demo, unmount. -------------
if [ "${1:-}" = --in-namespace ]; then
  unmount_all() {
    local i
    for ((i = ${#ROOT_MOUNTS[@]} - 1; i >= 0; i--)); do
      local target=$root/${ROOT_MOUNTS[i]}
      mountpoint -q "$target" 2>/dev/null || continue
      umount -R "$target" 2>/dev/null || umount -R -l "$target"
    done
  }
  trap unmount_all EXIT
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  [ ! -e /etc/resolv.conf ] || mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  mount --bind "$cache/lists" "$root/var/lib/apt/lists"
  commands="./scripts/demo.sh"
  [ "${2:-}" != --and-tests ] || commands+=" && MIROL_SKIP_FRESH_SYSTEM=1 ./scripts/test.sh"
  # As a newcomer: root's login environment and nothing of the caller's.
  status=0
  timeout --kill-after=30 "$TIMEOUT_SECONDS" chroot "$root" /usr/bin/env -i \
    HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb /bin/bash -c "cd $CHECKOUT_IN_ROOT && $commands" || status=$?
  [ "$status" -ne 124 ] || echo "error: $commands did not finish within ${TIMEOUT_SECONDS}s" >&2
  exit "$status"
fi

# --- Outside: make the system, run the inside part, check, clean up. -------
and_tests=
case ${1:-} in
  "") ;;
  --and-tests) and_tests=--and-tests; TIMEOUT_SECONDS=${MIROL_FRESH_SYSTEM_TIMEOUT:-5400} ;;
  *) echo "usage: $0 [--and-tests]" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then exec sudo -- "$self" "$@"; fi
  echo "error: the fresh-system test needs root (or sudo): it runs debootstrap and chroot" >&2
  exit 1
fi
. scripts/deps.sh
need_packages "${FRESH_SYSTEM_PACKAGES[@]}"

started=$SECONDS
elapsed() { echo "$((SECONDS - started))s"; }

# Mount points at or below a folder, as this namespace sees them, deepest
# first (mountinfo writes a space as \040).
mounts_below() {
  local dir=${1// /\\040}
  awk -v d="$dir" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# Ends what still runs inside the system, found by process id: each process
# whose root folder is the system's.
stop_root_processes() {
  local signal p found
  for signal in TERM KILL; do
    found=0
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
      kill -s "$signal" "${p#/proc/}" 2>/dev/null && found=1
    done
    [ "$found" -eq 0 ] && return 0
    sleep 2
  done
}

# Ends what still runs inside the system, makes sure nothing is mounted below
# it and only then removes it.
remove_root() {
  [ -e "$root" ] || return 0
  stop_root_processes
  local m
  while IFS= read -r m; do
    m=${m//\\040/ }
    umount -R "$m" 2>/dev/null || umount -R -l "$m" 2>/dev/null || true
  done < <(mounts_below "$root")
  if [ -n "$(mounts_below "$root")" ]; then
    echo "error: still mounted below $root, left in place:" >&2
    mounts_below "$root" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

inner=
locked=0
finish() {
  local status=$?
  trap - EXIT INT TERM
  # Before the lock is held the root may be another run's.
  [ "$locked" -eq 1 ] || exit "$status"
  # Interrupted while the demo runs: once the demo's processes are gone the
  # namespace unmounts everything and exits.
  if [ -n "$inner" ] && kill -0 "$inner" 2>/dev/null; then
    echo "== interrupted: stopping the demo in the fresh system" >&2
    stop_root_processes
    wait "$inner" 2>/dev/null || true
  fi
  remove_root || status=1
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One run at a time on the machine: the runs share apt's caches, and one in
# this checkout would share its root.
mkdir -p "$cache/archives/partial" "$cache/lists/partial" "$cache/debootstrap" "$work"
exec 9>"$cache/lock"
if ! flock -n 9; then
  echo "== waiting for another fresh-system test to finish" >&2
  flock 9
fi
locked=1
remove_root   # left over from a run that was killed outright

# The archive: the one this machine's own apt sources name.
sources=$(scripts/apt_archives.sh /etc/apt)
# The release itself, else any Debian release's archive (a machine of a later
# release still names the same archive); security updates have their own.
mirror=$(awk -v c="$CODENAME" '$2 == c { print $1; exit }' <<<"$sources")
[ -n "$mirror" ] || mirror=$(awk '$2 !~ /-/ { print $1; exit }' <<<"$sources")
security=$(awk '$2 ~ /-security$/ { print $1; exit }' <<<"$sources")
updates=$(awk '$2 ~ /-updates$/ { print $1; exit }' <<<"$sources")
if [ -z "$mirror" ]; then
  echo "error: no Debian archive with main in /etc/apt/sources.list or /etc/apt/sources.list.d" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)

# The new system's apt sources: the release, its updates and security updates
# from the same archives as this machine's.
new_sources() {
  echo "deb $mirror $CODENAME main"
  [ -z "$updates" ] || echo "deb $mirror $CODENAME-updates main"
  [ -z "$security" ] || echo "deb $security $CODENAME-security main"
}
# An archive that this machine reads without checking the Release files'
# dates (a snapshot) is read the same way there.
new_apt_options() {
  local name value
  for name in Acquire::Check-Valid-Until Acquire::Check-Date; do
    eval "$(apt-config shell value "$name")"
    [ "${value:-}" != false ] || echo "$name \"false\";"
    value=
  done
}

key=$( { new_sources; new_apt_options; echo "$arch ${BASE_PACKAGES[*]} $BASE_RECIPE"; } |
  sha256sum | cut -c1-16)
base=$cache/base-$CODENAME-$arch-$key.tar.gz

mkdir -p "$root"
if [ -f "$base" ]; then
  echo "== fresh system: unpacking the cached base ($base)" >&2
  tar --numeric-owner -xzpf "$base" -C "$root"
else
  echo "== fresh system: debootstrap --variant=minbase $CODENAME from $mirror" >&2
  include=$(IFS=,; echo "${BASE_PACKAGES[*]}")
  # In a mount namespace of its own too: debootstrap mounts /proc and /sys in
  # the root while it installs.
  if ! unshare --mount --propagation private -- debootstrap --variant=minbase --arch="$arch" --include="$include" \
         --cache-dir="$cache/debootstrap" "$CODENAME" "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    echo "error: debootstrap failed (log: $work/debootstrap.log)" >&2
    exit 1
  fi
  new_sources >"$root/etc/apt/sources.list"
  options=$(new_apt_options)
  [ -z "$options" ] || echo "$options" >"$root/etc/apt/apt.conf.d/50archive-dates"
  # Package scripts start no services from inside the chroot.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  # Bind-mounted from this machine for each run.
  : >"$root/etc/resolv.conf"
  find "$root/var/cache/apt/archives" "$root/var/lib/apt/lists" -type f -delete
  echo "== fresh system: caching the base as $base" >&2
  tar --numeric-owner -czpf "$base.tmp.$$" -C "$root" .
  mv "$base.tmp.$$" "$base"
fi
echo "== fresh system: base ready after $(elapsed)" >&2

# The checkout as a newcomer has it: the committed files (as the working tree
# has them, with files not yet committed but not ignored), no build/ or demo/.
mkdir -p "$root$CHECKOUT_IN_ROOT"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
      [ -e "$f" ] || [ -L "$f" ] || continue   # deleted, not yet committed
      case $f in build/* | demo/*) continue ;; esac
      printf '%s\0' "$f"
    done |
    tar --null --no-recursion -T - -cf - | tar -xpf - -C "$root$CHECKOUT_IN_ROOT"
else
  tar --exclude=./build --exclude=./demo --exclude=./.git -cf - . |
    tar -xpf - -C "$root$CHECKOUT_IN_ROOT"
fi

echo "== fresh system: ./scripts/demo.sh${and_tests:+, then ./scripts/test.sh,} as root in $CHECKOUT_IN_ROOT" >&2
MIROL_FRESH_SYSTEM_TIMEOUT=$TIMEOUT_SECONDS \
  unshare --mount --propagation private -- bash "$self" --in-namespace $and_tests &
inner=$!
status=0
wait "$inner" || status=$?
inner=
if [ "$status" -ne 0 ]; then
  echo "error: on a fresh $CODENAME system ./scripts/demo.sh${and_tests:+ or ./scripts/test.sh} failed with exit status $status" >&2
  exit 1
fi

missing=()
for f in "${DEMO_FILES[@]}"; do
  [ -s "$root$CHECKOUT_IN_ROOT/$f" ] || missing+=("$f")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "error: on a fresh $CODENAME system ./scripts/demo.sh exited 0 but did not write: ${missing[*]}" >&2
  exit 1
fi
echo "== fresh system: the demo passed and wrote its ${#DEMO_FILES[@]} files, in $(elapsed) in all" >&2
