#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need, when any is missing, in
# one apt transaction. Arguments name further groups (below) or single packages:
#   package   the Debian package's build, lintian and its install round trip
#   systest   the system test's virtual machine and its QEMU build
#   clang     the fuzz targets and the address-sanitized build
# poppler-utils gives the tests pdftotext, to read the run report's PDF back.
# Several runs at once take turns.
set -euo pipefail
build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libqt6sql6-sqlite
  libmosquitto-dev libssl-dev openssl mosquitto mold poppler-utils)
package=(dpkg-dev file lintian desktop-file-utils udev xvfb xauth)
systest=(qemu-system-data seabios debootstrap linux-image-amd64 e2fsprogs dpkg-dev file python3
  meson ninja-build pkg-config libglib2.0-dev libpixman-1-dev libfdt-dev flex bison python3-venv gcc make)
clang=(clang-14 libclang-rt-14-dev)

packages=("${build[@]}")
for arg in "$@"; do
  case $arg in
    package) packages+=("${package[@]}") ;;
    systest) packages+=("${systest[@]}") ;;
    clang) packages+=("${clang[@]}") ;;
    *) packages+=("$arg") ;;
  esac
done
find_missing() {
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
}
find_missing
[ ${#missing[@]} -eq 0 ] && exit 0
# Installs run one at a time (CI installs in the background while it builds): a second one
# waits for the first, then installs what is still missing.
exec 8>"${TMPDIR:-/tmp}/oven-install-deps.lock"
flock 8
find_missing
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
