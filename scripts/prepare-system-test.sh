#!/usr/bin/env bash
# Makes what the system test (scripts/run-system-test.sh) needs besides the package, each once
# and kept in $OVEN_SYSTEST_CACHE (default /var/cache/oven-systest): QEMU with the oven boards'
# device models (scripts/build-systest-qemu.sh, or $OVEN_SYSTEST_QEMU when given) and the base
# of the guest's root file system, a minimal Debian 12 booting with systemd (debootstrap from
# this machine's Debian mirror). Both are made side by side: the one waits for the processor,
# the other for the mirror. Ends with the lines "qemu: PATH" and "base: PATH". Several runs at
# once take turns. Needs root (debootstrap, chroot).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=OVEN_SYSTEST_CACHE,OVEN_SYSTEST_QEMU "$0" "$@"
scripts/install-deps.sh systest
cache=${OVEN_SYSTEST_CACHE:-/var/cache/oven-systest}
suite=bookworm
mkdir -p "$cache"
exec 9>"$cache/prepare.lock"
flock 9

# The Debian mirror this machine uses, so the test needs no other network access.
mirror() {
  local uri
  uri=$(grep -hsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    | grep -v -- '-security' | grep -oE 'https?://[^ ]*debian/?' | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

packages=(systemd-sysv udev kmod procps strace)
key=$(printf '%s\n' 1 "$suite" "$(mirror)" "${packages[@]}" | sha256sum | cut -c 1-16)
base=$cache/base-$key
build_base() {
  local tmp=$cache/building-base-$key
  rm -rf "$tmp"
  echo "Building the base of the Debian 12 root file system in $base (once)"
  debootstrap --variant=minbase --include="$(IFS=,; echo "${packages[*]}")" "$suite" "$tmp" "$(mirror)" \
    >"$cache/debootstrap.log" 2>&1 || { tail -n 20 "$cache/debootstrap.log" >&2; exit 1; }
  chroot "$tmp" apt-get clean
  rm -rf "$cache"/base-*
  mv "$tmp" "$base"
}

started=$(date +%s)
if [ -n "${OVEN_SYSTEST_QEMU:-}" ]; then
  echo "$OVEN_SYSTEST_QEMU" >"$cache/qemu.path"
else
  nice -n 5 scripts/build-systest-qemu.sh >"$cache/qemu.path" 2>"$cache/build-qemu.log" &
  qemu_pid=$!
fi
[ -d "$base" ] || build_base
if [ -n "${qemu_pid:-}" ]; then
  wait "$qemu_pid" || { cat "$cache/build-qemu.log" >&2; exit 1; }
  cat "$cache/build-qemu.log" >&2
fi
echo "System test prepared in $(($(date +%s) - started)) s"
echo "qemu: $(tail -n 1 "$cache/qemu.path")"
echo "base: $base"
