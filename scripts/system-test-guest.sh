#!/bin/sh
# First process of the system-test machine (installed as /sbin/oven-systest-init). Starts udev,
# runs the checks as the operator "ovenop" (group oven) and the user "visitor" (not in it),
# prints one "SYSTEST PASS|FAIL <check> | <observed>" line per check on the serial console, then
# powers the machine off.
PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
mount -t proc proc /proc 2>/dev/null
mount -t sysfs sysfs /sys 2>/dev/null
mount -t devtmpfs devtmpfs /dev 2>/dev/null
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mkdir -p /run/udev

report() { echo "SYSTEST $1 $2 | $3"; }
check() {  # check name, observed, condition...
  name=$1 observed=$2
  shift 2
  if "$@"; then report PASS "$name" "$observed"; else report FAIL "$name" "$observed"; fi
}
as_user() {  # user, command...
  user=$1
  shift
  setpriv --reuid="$user" --regid="$user" --init-groups env HOME="/home/$user" "$@"
}
power_off() {
  echo "SYSTEST-END"
  sync
  echo o >/proc/sysrq-trigger
  sleep 60
}

echo "SYSTEST-BEGIN $(uname -r)"
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle --timeout=120

# The test device and its I/O BAR (flag 0x100 in the kernel's resource table).
device='' bar='' size=''
for d in /sys/bus/pci/devices/*; do
  [ "$(cat "$d/vendor")" = 0x1b36 ] && [ "$(cat "$d/device")" = 0x0005 ] && device=$d
done
if [ -n "$device" ]; then
  index=0
  while read -r start end flags; do
    if [ $((flags & 0x100)) -ne 0 ] && [ $((end)) -gt 0 ]; then
      bar=$index size=$((end - start + 1))
    fi
    index=$((index + 1))
  done <"$device/resource"
fi
check test-device "${device:-none} I/O BAR${bar:-?} of ${size:-?} ports" test -n "$bar"
[ -n "$bar" ] || power_off
file=$device/resource$bar

observed=$(stat -c '%U:%G %a' "$file")
check udev-resource-group "$file is $observed" test "$observed" = "root:oven 660"
observed=$(cat "$device/enable")
check udev-decoding-on "$device/enable reads $observed" test "$observed" = 1

as_user ovenop timeout 120 oven-port-probe access "$device" "$bar" 2>&1
as_user visitor timeout 120 oven-port-probe denied "$device" "$bar" 2>&1

# The real program as the operator, in an empty folder, on a machine without the oven's boards.
# The font library's cache goes to a folder of its own: it is the library's, not the program's.
run=/home/ovenop/run
as_user ovenop mkdir -p "$run" /tmp/ovenop-runtime /tmp/ovenop-cache
chmod 700 /tmp/ovenop-runtime
touch /tmp/before
cd "$run"
as_user ovenop env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/ovenop-runtime XDG_CACHE_HOME=/tmp/ovenop-cache \
  timeout 300 strace -f -qq -o /tmp/trace -e trace=open,openat,ioperm,iopl \
  oven-controller >/tmp/program.out 2>&1
status=$?
cd /
said=$(tr '\n' ' ' </tmp/program.out)
check program-says-no-board "said: $said" grep -q 'not found' /tmp/program.out
check program-ends "exit status $status" test "$status" -ne 124 -a "$status" -ne 0
touched=$(grep -E 'ioperm|iopl|/resource[0-9]' /tmp/trace | head -3 | tr '\n' ' ')
check program-touches-no-port "${touched:-no ioperm, iopl or open of a resource file}" test -z "$touched"
created=$(find "$run" /home/ovenop -newer /tmp/before ! -path "$run" ! -path /home/ovenop | head -5 | tr '\n' ' ')
check program-creates-no-file "${created:-nothing new in $run or /home/ovenop}" test -z "$created"
power_off
