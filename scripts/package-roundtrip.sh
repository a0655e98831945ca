#!/usr/bin/env bash
# Builds the Debian package, runs lintian on it (scripts/lint-package.sh: no error, no warning),
# installs it on this machine with apt, checks what it installed, starts the installed simulator
# on a virtual display for a few seconds, and purges the package again. Needs root (or sudo); it
# leaves the machine without the package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
deb=$(scripts/build-package.sh | tail -n 1)
scripts/lint-package.sh "$deb"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
fail() { echo "package round trip: $*" >&2; exit 1; }

echo "Installing $deb"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "$deb" >/dev/null

for f in /usr/bin/oven-controller /usr/bin/oven-controller-sim /usr/bin/oven-guard /usr/bin/oven-report; do
  file -L "$f" | grep -q 'ELF 64-bit LSB pie executable' || fail "$f is not an executable: $(file -L "$f")"
done
# The guard's two capabilities, for its locked memory and its real-time priority.
getcap /usr/bin/oven-guard | grep -q 'cap_ipc_lock,cap_sys_nice=ep' \
  || fail "oven-guard lacks its capabilities: $(getcap /usr/bin/oven-guard)"
for f in start-oven-controller start-oven-controller-sim; do
  [ -x "/usr/libexec/oven-controller/$f" ] || fail "/usr/libexec/oven-controller/$f missing"
done
for app in oven-controller oven-controller-sim; do
  [ -s "/usr/share/icons/hicolor/scalable/apps/$app.svg" ] || fail "icon of $app missing"
  file "/usr/share/icons/hicolor/scalable/apps/$app.svg" | grep -q 'SVG' || fail "icon of $app is not SVG"
  desktop-file-validate "/usr/share/applications/$app.desktop" || fail "$app.desktop does not validate"
done
grep -qx 'Path=/var/lib/oven-controller' /usr/share/applications/oven-controller.desktop \
  || fail "the program's menu entry does not start in the shared folder"
dpkg-query -W -f='${Depends}' oven-controller | grep -q 'libqt6widgets6' || fail "Depends lacks the Qt libraries"
getent group oven >/dev/null || fail "group oven missing"
for folder in /var/lib/oven-controller /var/lib/oven-controller/data /var/lib/oven-controller/profiles; do
  [ "$(stat -c '%a %U %G' "$folder")" = "2775 root oven" ] || fail "$folder is $(stat -c '%a %U %G' "$folder")"
done
cmp -s /usr/share/oven-controller/profiles/example.ini /var/lib/oven-controller/profiles/example.ini \
  || fail "the example profile was not copied into the shared folder"
rule=/usr/lib/udev/rules.d/60-oven-controller.rules
scripts/check-udev-rules.sh "$rule"
for program in $(grep -o '/bin/[a-z]*' "$rule" | sort -u); do
  [ -x "$program" ] || fail "the udev rule runs $program, which is missing"
done
# The rule gives exactly the regions the program opens: BAR2 of each board, BAR3 of the output board.
[ "$(grep -v '^#' "$rule" | grep -o 'resource[0-9?*]*' | sort | uniq -c | tr -s ' ')" = " 4 resource2
 2 resource3" ] || fail "the udev rule gives other resource files than BAR2 and BAR3: $(grep -v '^#' "$rule" | grep -o 'resource[0-9?*]*' | sort -u | tr '\n' ' ')"
if command -v systemd-tmpfiles >/dev/null; then
  [ "$(stat -c '%a %U %G' /run/oven-controller)" = "2770 root oven" ] \
    || fail "/run/oven-controller is $(stat -c '%a %U %G' /run/oven-controller 2>&1)"
  [ "$(stat -c '%a %U %G %F' /run/oven-controller/boards.lock)" = "640 root oven regular empty file" ] \
    || fail "the board lock is $(stat -c '%a %U %G %F' /run/oven-controller/boards.lock 2>&1)"
fi
for page in oven-controller oven-controller-sim oven-guard; do
  zcat "/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH' || fail "manual page of $page missing or unreadable"
done
for f in /usr/share/doc/oven-controller/copyright /usr/share/doc/oven-controller/changelog.gz; do
  [ -s "$f" ] || fail "$f missing"
done

# The resource files go back to root: the package's own helper on a fake board tree (the
# prerm runs it on /sys/bus/pci/devices).
boards=$(mktemp -d)
mkdir -p "$boards/0000:03:00.0" "$boards/0000:05:00.0"
echo 0x494f >"$boards/0000:03:00.0/vendor"
echo 0x8086 >"$boards/0000:05:00.0/vendor"
for d in 0000:03:00.0 0000:05:00.0; do
  for bar in 0 2 3; do
    touch "$boards/$d/resource$bar"
    chgrp oven "$boards/$d/resource$bar"
    chmod 0660 "$boards/$d/resource$bar"
  done
done
/usr/libexec/oven-controller/release-board-files "$boards"
for bar in 0 2 3; do
  [ "$(stat -c '%a %U %G' "$boards/0000:03:00.0/resource$bar")" = "600 root root" ] || fail "resource$bar of the board not returned to root"
  [ "$(stat -c '%a %G' "$boards/0000:05:00.0/resource$bar")" = "660 oven" ] || fail "another vendor's resource$bar was touched"
done
rm -rf "$boards"
echo "Installed files, group, shared folder, lock folder, udev rule, manual pages and menu entries checked"

# The simulator's menu command as an ordinary user with a fresh home: it must still run after
# a few seconds and have made its own folder.
home=$(mktemp -d)
chmod 755 "$home"
user_cmd=(env HOME="$home")
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$home"
  user_cmd=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$home")
fi
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/oven-controller-sim.desktop)
"${user_cmd[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" "$exec_line" >"$home/sim.log" 2>&1 &
sim=$!
sleep 8
if ! kill -0 "$sim" 2>/dev/null; then
  cat "$home/sim.log" >&2
  fail "the installed simulator ended within 8 seconds"
fi
pkill -TERM -P "$sim" 2>/dev/null || true  # xvfb-run's own children: Xvfb and the simulator
kill -TERM "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
[ -d "$home/.local/share/oven-controller-sim" ] || fail "the simulator's own folder was not created"
rm -rf "$home"
echo "Installed simulator ran for 8 seconds from its menu command"

DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -qq oven-controller >/dev/null
for f in /usr/bin/oven-controller /usr/bin/oven-controller-sim /usr/bin/oven-guard /usr/bin/oven-report "$rule" /usr/share/applications/oven-controller.desktop \
         /usr/lib/tmpfiles.d/oven-controller.conf /run/oven-controller; do
  [ ! -e "$f" ] || fail "$f is still there after the purge"
done
echo "Package round trip passed"
