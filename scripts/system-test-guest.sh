#!/bin/sh
# The system-test machine's checks, run once by systemd at boot (oven-systest.service, after
# udev has settled), with the oven's two emulated boards and QEMU's pci-testdev fitted. Prints
# on the serial console one "SYSTEST PASS|FAIL <check> | <observed>" line per check judged here
# and "SYSTEST-STEP <step> | <detail>" for each step the host judges from the boards' registers
# (the operator driver inside the program prints its own steps), then powers the machine off.
PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
exec >/dev/ttyS0 2>&1

report() { echo "SYSTEST $1 $2 | $3"; }
check() {  # check name, observed, condition...
  name=$1 observed=$2
  shift 2
  if "$@"; then report PASS "$name" "$observed"; else report FAIL "$name" "$observed"; fi
}
step() { echo "SYSTEST-STEP $1 | $2"; }
as_user() {  # user, command...
  user=$1
  shift
  setpriv --reuid="$user" --regid="$user" --init-groups env HOME="/home/$user" XDG_RUNTIME_DIR="/tmp/$user-runtime" \
    XDG_CACHE_HOME="/tmp/$user-cache" QT_QPA_PLATFORM=offscreen "$@"
}
power_off() {
  echo "SYSTEST-END"
  sync
  systemctl poweroff --force --force
  sleep 60
}
device_of() {  # vendor, device: the first such device's sysfs folder
  for d in /sys/bus/pci/devices/*; do
    [ "$(cat "$d/vendor")" = "$1" ] && [ "$(cat "$d/device")" = "$2" ] && { echo "$d"; return; }
  done
}
mode_of() { stat -c '%U:%G %a' "$1" 2>/dev/null || echo missing; }
wait_for() {  # seconds, command...: true once the command succeeds
  tries=$(($1 * 5))
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" && return 0
    sleep 0.2
    tries=$((tries - 1))
  done
  return 1
}
program_pid() { pgrep -u ovenop -x oven-controller; }

echo "SYSTEST-BEGIN $(uname -r), $(cat /proc/1/comm) as init"
for user in ovenop visitor; do
  install -d -m 700 -o "$user" -g "$user" "/tmp/$user-runtime" "/tmp/$user-cache"
done

# --- the package's udev rule, applied by systemd's udevd at boot ---------------------------------
adc=$(device_of 0x494f 0xecaa)
dac=$(device_of 0x494f 0x6cb0)
observed="input board ${adc:-missing}: resource2 $(mode_of "$adc/resource2"), enable $(cat "$adc/enable" 2>/dev/null);"
observed="$observed output board ${dac:-missing}: resource2 $(mode_of "$dac/resource2"), resource3 $(mode_of "$dac/resource3"),"
observed="$observed enable $(cat "$dac/enable" 2>/dev/null); rule $(md5sum </usr/lib/udev/rules.d/60-oven-controller.rules | cut -c 1-12)"
check udev-boards "$observed" test -n "$adc" -a -n "$dac" \
  -a "$(mode_of "$adc/resource2")" = "root:oven 660" -a "$(mode_of "$dac/resource2")" = "root:oven 660" \
  -a "$(mode_of "$dac/resource3")" = "root:oven 660" -a "$(cat "$adc/enable")" = 1 -a "$(cat "$dac/enable")" = 1

# --- QEMU's pci-testdev: 1- and 2-byte access and the refusal past a BAR's end --------------------
# The package's rule is for the oven's boards only, so the test gives this device to the group.
testdev=$(device_of 0x1b36 0x0005)
bar='' index=0
if [ -n "$testdev" ]; then
  while read -r start end flags; do
    [ $((flags & 0x100)) -ne 0 ] && [ $((end)) -gt 0 ] && bar=$index
    index=$((index + 1))
  done <"$testdev/resource"
fi
if [ -n "$bar" ]; then
  echo 1 >"$testdev/enable"
  chgrp oven "$testdev/resource$bar" && chmod 0660 "$testdev/resource$bar"
  as_user ovenop timeout 120 oven-port-probe access "$testdev" "$bar" 2>&1
else
  report FAIL backend-open "no pci-testdev with an I/O BAR"
fi

# --- a user outside group oven gets the permission message from the real program ---------------
cd /home/visitor
as_user visitor timeout 300 oven-controller >/tmp/visitor.out 2>&1
said=$(tr '\n' ' ' </tmp/visitor.out)
# The refusal names the file it cannot open (a board's resource file, or the board lock's folder
# of group oven, which the package makes at boot and which comes first) and tells the user to
# join the group.
check permission-message "said: $said" sh -c "grep -q 'No permission to open /sys/bus/pci/devices/.*/resource[23].*group \"oven\"' \
  /tmp/visitor.out || grep -q '/run/oven-controller/[^ ]*: Permission denied.*but this user is not in it' /tmp/visitor.out"
cd /

# --- the operator runs the installed program, driven through its widgets -------------------------
run_program() {  # run number, driver script: starts the program in the background
  (
    as_user ovenop env QT_PLUGIN_PATH=/usr/local/lib/oven-systest/plugins QT_QPA_GENERIC_PLUGINS="ovensystestdriver:$2" \
      /usr/libexec/oven-controller/start-oven-controller
    echo "SYSTEST-STEP exited | status $?"
  ) 2>&1 | tee "/tmp/run$1.out" | sed -u 's/^/program: /' &
}
driven() { grep -q '^SYSTEST-STEP \(driven\|exited\)' "$1"; }  # or ended before

run_program 1 first
wait_for 900 driven /tmp/run1.out
sleep 3  # a few monitoring cycles with the oven on
pid=$(program_pid)
guard=$(pgrep -u ovenop -x oven-guard)
step kill "oven-controller $pid, its guard ${guard:-not running}"
[ -n "$pid" ] && kill -KILL "$pid"
start=$(date +%s%N)
wait_for 60 sh -c "! pgrep -u ovenop -x oven-guard >/dev/null"
step guard-ended "the guard ended $((($(date +%s%N) - start) / 1000000)) ms after the kill (guest clock)"
wait_for 30 sh -c "grep -q '^SYSTEST-STEP exited' /tmp/run1.out"

run_program 2 restart
wait_for 900 driven /tmp/run2.out
sleep 2
pid=$(program_pid)
step term "oven-controller ${pid:-not running}"
[ -n "$pid" ] && kill -TERM "$pid"
wait_for 120 sh -c "grep -q '^SYSTEST-STEP exited' /tmp/run2.out"
wait_for 30 sh -c "! pgrep -u ovenop -x oven-guard >/dev/null"

# --- without boards: both taken off the bus ---------------------------------------------------------
for d in "$adc" "$dac"; do [ -n "$d" ] && echo 1 >"$d/remove"; done
run=/home/ovenop/run
as_user ovenop mkdir -p "$run"
touch /tmp/before
cd "$run"
as_user ovenop timeout 300 strace -f -qq -o /tmp/trace -e trace=open,openat,ioperm,iopl \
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
