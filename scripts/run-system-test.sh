#!/usr/bin/env bash
# System test on a real Linux kernel: boots Debian 12 with systemd and the project's package in
# QEMU (software emulation, no network) with the oven's two boards emulated by the device models
# of tests/system/qemu/oven-boards.patch and QEMU's pci-testdev beside them. An operator of group
# oven runs the installed oven-controller, driven through its widgets; the host reads what the
# boards were told and judges each check (tests/system/qemu/machine.py). Prints one
# "SYSTEST PASS|FAIL" line per check and "N passed, N failed"; exits non-zero on a failure or a
# time-out. Needs root (debootstrap, chroot). QEMU (scripts/build-systest-qemu.sh) and the Debian 12
# root file system are built once and cached in $OVEN_SYSTEST_CACHE (default
# /var/cache/oven-systest); OVEN_SYSTEST_TIMEOUT bounds the machine's run in seconds (default 1200);
# OVEN_SYSTEST_CONSOLE names a file to keep the console and the boards' traces in;
# OVEN_SYSTEST_QEMU names an emulator already built with the patch (no build then).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=OVEN_SYSTEST_CACHE,OVEN_SYSTEST_TIMEOUT,OVEN_SYSTEST_CONSOLE,OVEN_SYSTEST_QEMU,BUILD_DIR "$0" "$@"
scripts/install-deps.sh qemu-system-data seabios debootstrap linux-image-amd64 e2fsprogs dpkg-dev file python3

cache=${OVEN_SYSTEST_CACHE:-/var/cache/oven-systest}
timeout_s=${OVEN_SYSTEST_TIMEOUT:-1200}
build_dir=${BUILD_DIR:-build}
suite=bookworm
started=$(date +%s)

# The Debian mirror this machine uses, so the test needs no other network access.
mirror() {
  local uri
  uri=$(grep -hsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    | grep -v -- '-security' | grep -oE 'https?://[^ ]*debian/?' | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

# Newest kernel of this machine with its initrd.
kernel=$(ls -v /boot/vmlinuz-* 2>/dev/null | tail -n 1 || true)
initrd=/boot/initrd.img-${kernel#/boot/vmlinuz-}
[ -r "$kernel" ] && [ -r "$initrd" ] || { echo "No kernel with initrd in /boot: install linux-image-amd64" >&2; exit 1; }

# QEMU is built (once) while the package and the root file system are made.
mkdir -p "$cache"
work=$(mktemp -d "$cache/run.XXXXXX")
qemu_pid=''
trap '[ -z "$qemu_pid" ] || kill "$qemu_pid" 2>/dev/null; rm -rf "$work"' EXIT
if [ -n "${OVEN_SYSTEST_QEMU:-}" ]; then
  echo "$OVEN_SYSTEST_QEMU" >"$work/qemu.path"
else
  scripts/build-systest-qemu.sh >"$work/qemu.path" 2>"$work/qemu-build.log" &
  qemu_pid=$!
fi
deb=$(scripts/build-package.sh | tail -n 1)
cmake --build "$build_dir" --target oven-systest-parts >&2
parts=$build_dir/tests/system

# The root file system: minimal Debian 12 booting with systemd, with udev, strace and the
# package's dependencies, keyed by everything that goes into it.
mapfile -t depends < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*//; s/ //g' | sort -u)
packages=(systemd-sysv udev kmod procps strace "${depends[@]}")
key=$(printf '%s\n' 2 "$suite" "$(mirror)" "${packages[@]}" | sha256sum | cut -c 1-16)
rootfs=$cache/rootfs-$key
build_rootfs() {
  local tmp=$cache/building-$key
  rm -rf "$tmp"
  echo "Building the Debian 12 root file system in $rootfs (once)"
  debootstrap --variant=minbase --include=udev "$suite" "$tmp" "$(mirror)" >"$cache/debootstrap.log" 2>&1 \
    || { tail -n 20 "$cache/debootstrap.log" >&2; exit 1; }
  cp /etc/resolv.conf "$tmp/etc/resolv.conf"
  mount -t proc proc "$tmp/proc"
  DEBIAN_FRONTEND=noninteractive chroot "$tmp" apt-get install -y -qq --no-install-recommends "${packages[@]}" \
    >"$cache/packages.log" 2>&1 || { umount "$tmp/proc"; tail -n 20 "$cache/packages.log" >&2; exit 1; }
  umount "$tmp/proc"
  chroot "$tmp" apt-get clean
  rm -rf "$cache"/rootfs-*
  mv "$tmp" "$rootfs"
}
[ -d "$rootfs" ] || build_rootfs
if [ -n "$qemu_pid" ]; then
  wait "$qemu_pid" || { qemu_pid=''; cat "$work/qemu-build.log" >&2; exit 1; }
  qemu_pid=''
  cat "$work/qemu-build.log" >&2
fi
qemu=$(tail -n 1 "$work/qemu.path")

# This run's machine: the cached system plus the package (its udev rule as installed), the
# operator "ovenop" (group oven) with the setup file in the shared folder, the user "visitor"
# (not in the group), the test's parts and the checks as a service started at boot.
stage=$work/root
cp -a "$rootfs" "$stage"
cp "$deb" "$stage/tmp/oven-controller.deb"
chroot "$stage" dpkg -i /tmp/oven-controller.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; exit 1; }
rm "$stage/tmp/oven-controller.deb"
chroot "$stage" useradd --create-home --groups oven ovenop
chroot "$stage" useradd --create-home visitor
"$parts/oven-systest-setup" "$stage/var/lib/oven-controller/data/kalvix.ini"
chroot "$stage" chown ovenop:oven /var/lib/oven-controller/data/kalvix.ini
chmod 664 "$stage/var/lib/oven-controller/data/kalvix.ini"
install -m 755 "$parts/oven-port-probe" "$stage/usr/local/bin/oven-port-probe"
install -D -m 644 "$parts/libovensystestdriver.so" "$stage/usr/local/lib/oven-systest/plugins/generic/libovensystestdriver.so"
install -D -m 755 scripts/system-test-guest.sh "$stage/usr/local/sbin/oven-systest-guest"
install -m 644 tests/system/qemu/oven-systest.service "$stage/etc/systemd/system/oven-systest.service"
ln -s ../oven-systest.service "$stage/etc/systemd/system/multi-user.target.wants/oven-systest.service"
ln -sf /dev/null "$stage/etc/systemd/system/serial-getty@ttyS0.service"
ln -sf /dev/null "$stage/etc/systemd/system/getty@tty1.service"
echo oven-systest >"$stage/etc/hostname"
mke2fs -q -t ext4 -d "$stage" -L oven-systest "$work/root.img" 3G
rm -rf "$stage"
echo "Prepared in $(($(date +%s) - started)) s; booting $kernel with both boards and pci-testdev (time-out ${timeout_s} s)"

status=0
/usr/bin/python3 tests/system/qemu/machine.py "$qemu" "$kernel" "$initrd" "$work/root.img" "$work" "$timeout_s" || status=$?
[ -z "${OVEN_SYSTEST_CONSOLE:-}" ] || cp "$work/console.log" "$OVEN_SYSTEST_CONSOLE"
echo "System test took $(($(date +%s) - started)) s in all"
exit "$status"
