#!/usr/bin/env bash
# System test on a real Linux kernel: boots Debian 12 with the project's package in QEMU (software
# emulation, no network) beside QEMU's pci-testdev, a PCI device with an I/O BAR, and checks the
# udev rule, the resource-file port backend, the permission message and the real program without
# boards there. Prints one line per check and "N passed, N failed"; exits non-zero on a failure or
# a time-out. Needs root (debootstrap, chroot). The Debian 12 root file system is built once and
# cached in $OVEN_SYSTEST_CACHE (default /var/cache/oven-systest); OVEN_SYSTEST_TIMEOUT bounds the
# machine's run in seconds (default 1200).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=OVEN_SYSTEST_CACHE,OVEN_SYSTEST_TIMEOUT,BUILD_DIR "$0" "$@"
scripts/install-deps.sh qemu-system-x86 debootstrap linux-image-amd64 e2fsprogs dpkg-dev file

cache=${OVEN_SYSTEST_CACHE:-/var/cache/oven-systest}
timeout_s=${OVEN_SYSTEST_TIMEOUT:-1200}
build_dir=${BUILD_DIR:-build}
suite=bookworm
checks=(
  "test-device:the test device is on the bus with an I/O BAR"
  "udev-resource-group:the udev rule gives the BAR's resource file to group oven, mode 0660"
  "udev-decoding-on:the udev rule switches the device's decoding on"
  "backend-open:the operator opens the BAR through the resource-file backend"
  "bar-read-write:1- and 2-byte reads and writes reach the device"
  "bar-beyond-refused:accesses beyond the BAR are refused through the error path"
  "permission-message:a user outside group oven gets the permission message naming file and group"
  "program-says-no-board:the real program says no board was found"
  "program-ends:the real program ends by itself"
  "program-touches-no-port:the real program touches no port"
  "program-creates-no-file:the real program creates no file"
)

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

deb=$(scripts/build-package.sh | tail -n 1)
cmake --build "$build_dir" --target oven-port-probe >&2
probe=$build_dir/tests/system/oven-port-probe

# The root file system: minimal Debian 12 with udev, strace and the package's dependencies,
# keyed by everything that goes into it.
mapfile -t depends < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*//; s/ //g' | sort -u)
packages=(udev kmod strace "${depends[@]}")
key=$(printf '%s\n' 1 "$suite" "$(mirror)" "${packages[@]}" | sha256sum | cut -c 1-16)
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
mkdir -p "$cache"
[ -d "$rootfs" ] || build_rootfs

# This run's machine: the cached system plus the package, the users, the test device's rule
# (the package's rule with the test device's ids), the probe and the checks as first process.
work=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/root
cp -a "$rootfs" "$stage"
cp "$deb" "$stage/tmp/oven-controller.deb"
chroot "$stage" dpkg -i /tmp/oven-controller.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; exit 1; }
rm "$stage/tmp/oven-controller.deb"
chroot "$stage" useradd --create-home --groups oven ovenop
chroot "$stage" useradd --create-home visitor
rule=$stage/usr/lib/udev/rules.d/60-oven-controller.rules
sed -E 's/ATTR\{vendor\}=="0x494f"/ATTR{vendor}=="0x1b36"/; s/ATTR\{device\}=="[^"]*"/ATTR{device}=="0x0005"/' "$rule" \
  >"$stage/etc/udev/rules.d/61-oven-systest.rules"
grep -q 'ATTR{vendor}=="0x1b36", ATTR{device}=="0x0005"' "$stage/etc/udev/rules.d/61-oven-systest.rules" \
  || { echo "The package's udev rule has an unexpected form" >&2; exit 1; }
install -m 755 "$probe" "$stage/usr/local/bin/oven-port-probe"
install -m 755 scripts/system-test-guest.sh "$stage/sbin/oven-systest-init"
mke2fs -q -t ext4 -d "$stage" -L oven-systest "$work/root.img" 3G
rm -rf "$stage"

echo "Booting $kernel with pci-testdev (time-out ${timeout_s} s)"
console=$work/console.log
status=0
timeout --kill-after=10 "$timeout_s" qemu-system-x86_64 -nographic -no-reboot -accel tcg -m 1024 \
  -kernel "$kernel" -initrd "$initrd" \
  -append "console=ttyS0 root=/dev/vda rw init=/sbin/oven-systest-init panic=-1 quiet no_timer_check" \
  -drive "file=$work/root.img,format=raw,if=virtio" -device pci-testdev -nic none \
  </dev/null >"$console" 2>&1 || status=$?
tr -d '\r' <"$console" >"$work/results.log"
[ -z "${OVEN_SYSTEST_CONSOLE:-}" ] || cp "$work/results.log" "$OVEN_SYSTEST_CONSOLE"

passed=0 failed=0
for entry in "${checks[@]}"; do
  name=${entry%%:*} text=${entry#*:}
  line=$(grep -a -m 1 -E "^SYSTEST (PASS|FAIL) $name \|" "$work/results.log" || true)
  if [[ $line == "SYSTEST PASS "* ]]; then
    passed=$((passed + 1))
    echo "PASS  $text: ${line#*| }"
  else
    failed=$((failed + 1))
    echo "FAIL  $text: $([ -n "$line" ] && echo "${line#*| }" || echo 'no result')"
  fi
done
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  failed=$((failed + 1))
  echo "FAIL  the machine ended within ${timeout_s} s: it was stopped by the time-out"
elif ! grep -aq '^SYSTEST-END' "$work/results.log"; then
  failed=$((failed + 1))
  echo "FAIL  the machine ran the checks to the end: console ends with: $(tail -n 3 "$work/results.log" | tr '\n' ' ')"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
