#!/usr/bin/env bash
# Builds the system test's QEMU: Debian's own QEMU source (apt-get source, through a deb-src list
# of this machine's Debian mirrors that is used for this build only and never added to the
# machine's apt sources), with the oven boards' device models of tests/system/qemu/oven-boards.patch,
# only the x86_64 system emulator. Built once and kept in $OVEN_SYSTEST_CACHE (default
# /var/cache/oven-systest), keyed by the patch and this script, so a warm run costs no build.
# Prints the emulator's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${OVEN_SYSTEST_CACHE:-/var/cache/oven-systest}
patch=tests/system/qemu/oven-boards.patch
key=$(cat "$patch" "$0" | sha256sum | cut -c 1-16)
emulator=$cache/qemu-$key/qemu-system-x86_64
if [ -x "$emulator" ]; then
  echo "$emulator"
  exit 0
fi
scripts/install-deps.sh systest >&2

mkdir -p "$cache"
work=$cache/building-qemu
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/src"
trap 'rm -rf "$work"' EXIT

# The machine's Debian mirrors, as deb-src entries in a list of this build's own.
grep -hsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
  | grep -oE 'https?://[^ ]*debian(-security)?/?' | sort -u >"$work/mirrors" || true
[ -s "$work/mirrors" ] || echo http://deb.debian.org/debian >"$work/mirrors"
while read -r uri; do
  case $uri in
    *-security*) echo "deb-src $uri bookworm-security main" ;;
    *) echo "deb-src $uri bookworm main"; echo "deb-src $uri bookworm-updates main" ;;
  esac
done <"$work/mirrors" >"$work/apt/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Sandbox::User=root)
mkdir -p "$work/apt/cache/archives/partial"
start=$(date +%s)
apt-get "${apt_options[@]}" update -qq >&2
(cd "$work/src" && apt-get "${apt_options[@]}" source -qq qemu >"$work/source.log" 2>&1) \
  || { tail -n 20 "$work/source.log" >&2; exit 1; }
tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qemu-*' | head -n 1)
echo "QEMU source $(basename "$tree") fetched in $(($(date +%s) - start)) s" >&2
patch -d "$tree" -p1 --quiet <"$patch"

start=$(date +%s)
mkdir -p "$tree/build"
(cd "$tree/build" && ../configure --prefix=/usr --target-list=x86_64-softmmu --without-default-features \
  --disable-docs --disable-werror --enable-kvm --enable-tcg --disable-user --disable-tools \
  --disable-guest-agent --enable-fdt=system >"$work/configure.log" 2>&1) || { tail -n 30 "$work/configure.log" >&2; exit 1; }
nice -n 10 ninja -C "$tree/build" qemu-system-x86_64 >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
echo "QEMU configured and built in $(($(date +%s) - start)) s" >&2
rm -rf "$cache"/qemu-[0-9a-f]*
mkdir -p "$cache/qemu-$key"
install -m 755 "$tree/build/qemu-system-x86_64" "$emulator"
echo "$emulator"
