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
# scripts/prepare-system-test.sh makes the cached parts ahead of time.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=OVEN_SYSTEST_CACHE,OVEN_SYSTEST_TIMEOUT,OVEN_SYSTEST_CONSOLE,OVEN_SYSTEST_QEMU,BUILD_DIR "$0" "$@"
scripts/install-deps.sh systest

cache=${OVEN_SYSTEST_CACHE:-/var/cache/oven-systest}
timeout_s=${OVEN_SYSTEST_TIMEOUT:-1200}
build_dir=${BUILD_DIR:-build}
started=$(date +%s)

# Newest kernel of this machine with its initrd.
kernel=$(ls -v /boot/vmlinuz-* 2>/dev/null | tail -n 1 || true)
initrd=/boot/initrd.img-${kernel#/boot/vmlinuz-}
[ -r "$kernel" ] && [ -r "$initrd" ] || { echo "No kernel with initrd in /boot: install linux-image-amd64" >&2; exit 1; }

# QEMU and the root file system's base (scripts/prepare-system-test.sh, cached): built here
# while the package is made, unless a preparation started earlier (CI starts it in the
# background at its beginning) is still at work, which is then waited for.
mkdir -p "$cache"
work=$(mktemp -d "$cache/run.XXXXXX")
prepare_pid=''
trap '[ -z "$prepare_pid" ] || kill "$prepare_pid" 2>/dev/null; rm -rf "$work"' EXIT
scripts/prepare-system-test.sh >"$work/prepare.log" 2>&1 &
prepare_pid=$!
deb=$(scripts/build-package.sh | tail -n 1)
cmake --build "$build_dir" --target oven-systest-parts >&2
parts=$build_dir/tests/system
wait "$prepare_pid" || { prepare_pid=''; cat "$work/prepare.log" >&2; exit 1; }
prepare_pid=''
cat "$work/prepare.log" >&2
qemu=$(sed -n 's/^qemu: //p' "$work/prepare.log" | tail -n 1)
base=$(sed -n 's/^base: //p' "$work/prepare.log" | tail -n 1)

# The root file system: the base with the package's dependencies, keyed by everything that
# goes into it.
mapfile -t depends < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*//; s/ //g' | sort -u)
key=$(printf '%s\n' 3 "$base" "${depends[@]}" | sha256sum | cut -c 1-16)
rootfs=$cache/rootfs-$key
build_rootfs() {
  local tmp=$cache/building-$key
  rm -rf "$tmp"
  echo "Building the Debian 12 root file system in $rootfs (once)"
  cp -a "$base" "$tmp"
  cp /etc/resolv.conf "$tmp/etc/resolv.conf"
  mount -t proc proc "$tmp/proc"
  DEBIAN_FRONTEND=noninteractive chroot "$tmp" apt-get install -y -qq --no-install-recommends "${depends[@]}" \
    >"$cache/packages.log" 2>&1 || { umount "$tmp/proc"; tail -n 20 "$cache/packages.log" >&2; exit 1; }
  umount "$tmp/proc"
  chroot "$tmp" apt-get clean
  rm -rf "$cache"/rootfs-*
  mv "$tmp" "$rootfs"
}
[ -d "$rootfs" ] || build_rootfs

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
