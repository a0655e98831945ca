#!/usr/bin/python3
"""Runs the system test's virtual machine and judges it from the host.

Starts QEMU with the oven's two emulated boards (the device models of oven-boards.patch) and
QEMU's pci-testdev, reads the serial console and both boards' write traces as they come (each
line stamped with the host's clock on arrival), injects the plant's faults through QMP when the
guest's operator driver reports a step, and then judges every check from what the boards were
told, independently of the program. Prints "SYSTEST PASS <what>" or "SYSTEST FAIL <what>: <why>"
per check, each followed by what was observed, and "N passed, N failed"; exits 1 on a failure.

Usage: machine.py QEMU KERNEL INITRD ROOT_IMAGE WORK_DIR TIMEOUT_S
"""
import json
import os
import selectors
import socket
import subprocess
import sys
import time

# Calibration bytes of the output board, zero and span per channel: distinct per channel so a
# count computed from the wrong channel's bytes shows.
ZERO = [10 + c for c in range(16)]
SPAN = [20 + 2 * c for c in range(16)]
CALIBRATION = "".join(f"{ZERO[c]:02x}{SPAN[c]:02x}" for c in range(16))

# The operator's setup file (tests/system/SystestSetup.cpp): zone 1's supplies, each 0-10 V.
SPAN_VOLTS = 10.0
ZONE1 = {1: (3.3, 2, True), 2: (5.0, 1, True), 3: (2.5, 3, True), 4: (6.0, 1, False), 5: (7.5, 1, True)}
STEP_DELAY_MS = 1000
SET_TEMP = 100
DRIFT_PS, DRIFT_MV = 2, 1500

# Output channel of each PS on the output board; PS11 and PS12 are the input board's outputs.
SIGNAL = [1, 2, 3, 4, 10, 5, 6, 7, 11, 12, 8, 9, 13, 14, 15]
ADC_OUT = {11: 0x0C, 12: 0x0E}
PORT_A, PPI_CONTROL = 0x10, 0x13
VPP_LINE, ALARM_LINE = 0x40, 0x20


def channel(ps):
    return SIGNAL[ps - 1]


def set_point_count(volts):
    return round(volts / (SPAN_VOLTS / 5) * 4096 / 5)


def calibrated(ch, count):
    z, s = ZERO[ch], SPAN[ch]
    return min(4095, max(0, round((4095 - s - z) * count / 4095 + z)))


def temperature_count(degrees):
    code = round(degrees / 200 * 4096)
    z, s = ZERO[0], SPAN[0]
    return min(4095, max(0, round((4095 - s - z) / 4095 * code + z)))


class Line:
    def __init__(self, source, text, host):
        self.source, self.text, self.host = source, text, host


class Write:
    """One traced register write: board ("adc", "dac", "dac-cal"), offset, width, value."""

    def __init__(self, line):
        ns, self.board, width, offset, value = line.text.split()
        self.ns, self.width, self.offset, self.value = int(ns), int(width[1:]), int(offset, 16), int(value, 16)
        self.host = line.host

    def __repr__(self):
        if self.board == "dac" and self.width == 2 and self.offset % 2 == 0:
            return f"ch{self.offset // 2}={self.value}"
        names = {PORT_A: "portA", PPI_CONTROL: "8255", 0x0C: "out0", 0x0E: "out1"}
        return f"{self.board}.{names.get(self.offset, hex(self.offset))}=0x{self.value:x}"


class Machine:
    def __init__(self, qemu, kernel, initrd, image, work, timeout_s):
        self.work, self.deadline = work, time.monotonic() + timeout_s
        self.lines, self.steps, self.qmp_log = [], [], []
        self.selector = selectors.DefaultSelector()
        listeners = {}
        for name in ("console", "dac", "adc", "qmp"):
            path = os.path.join(work, name + ".sock")
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(path)
            s.listen(1)
            listeners[name] = (s, path)
        command = [
            qemu, "-machine", "pc", "-accel", "tcg", "-m", "1024", "-no-reboot", "-display", "none", "-vga", "none",
            "-nic", "none", "-monitor", "none", "-L", "/usr/share/qemu", "-L", "/usr/share/seabios",
            "-kernel", kernel, "-initrd", initrd,
            "-append", "console=ttyS0 root=/dev/vda rw quiet panic=-1 no_timer_check systemd.show_status=0",
            "-drive", f"file={image},format=raw,if=virtio",
            "-chardev", f"socket,id=console,path={listeners['console'][1]}", "-serial", "chardev:console",
            "-chardev", f"socket,id=qmp,path={listeners['qmp'][1]}", "-mon", "chardev=qmp,mode=control",
            "-device", "pci-testdev",
            "-chardev", f"socket,id=dactrace,path={listeners['dac'][1]}",
            "-device", f"pci-da12-16,id=dac,calibration={CALIBRATION},trace=dactrace",
            "-chardev", f"socket,id=adctrace,path={listeners['adc'][1]}",
            "-device", "pci-a12-16a,id=adc,dac=dac,trace=adctrace",
        ]
        self.qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=open(os.path.join(work, "qemu.log"), "w"),
                                     stderr=subprocess.STDOUT)
        self.streams = {}
        for name, (s, _) in listeners.items():
            s.settimeout(60)
            try:
                conn, _ = s.accept()
            except socket.timeout:
                self.qemu.kill()
                raise SystemExit(f"QEMU did not connect its {name} socket; see {work}/qemu.log:\n"
                                 + open(os.path.join(work, "qemu.log")).read())
            s.close()
            self.streams[name] = conn
        self.qmp = self.streams.pop("qmp")
        self.qmp_buffer = b""
        self.qmp_command("qmp_capabilities")
        self.partial = {}
        for name, conn in self.streams.items():
            conn.setblocking(False)
            self.selector.register(conn, selectors.EVENT_READ, name)
            self.partial[name] = b""

    # --- QMP ------------------------------------------------------------------------------

    def qmp_command(self, command, **arguments):
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self.qmp.sendall(json.dumps(message).encode() + b"\n")
        while True:
            while b"\n" not in self.qmp_buffer:
                chunk = self.qmp.recv(65536)
                if not chunk:
                    raise SystemExit("QMP closed")
                self.qmp_buffer += chunk
            line, self.qmp_buffer = self.qmp_buffer.split(b"\n", 1)
            reply = json.loads(line)
            if "return" in reply or "error" in reply:
                self.qmp_log.append((command, arguments, reply))
                return reply

    def qom_set(self, path, prop, value):
        return self.qmp_command("qom-set", path=path, property=prop, value=value)

    def qom_get(self, path, prop):
        return self.qmp_command("qom-get", path=path, property=prop).get("return")

    def read(self, name, react):
        conn = self.streams[name]
        try:
            chunk = conn.recv(65536)
        except BlockingIOError:
            return
        now = time.monotonic()
        if not chunk:
            self.selector.unregister(conn)
            del self.streams[name]
            return
        data = self.partial[name] + chunk
        *complete, self.partial[name] = data.split(b"\n")
        for raw in complete:
            line = Line(name, raw.decode("utf-8", "replace").rstrip("\r"), now)
            self.lines.append(line)
            if name == "console":
                react(line)

    # --- the run --------------------------------------------------------------------------

    def run(self, react):
        """Reads until the guest powers off or the time-out; react(line) sees every console line."""
        self.timed_out = False
        while self.streams:
            left = self.deadline - time.monotonic()
            if left <= 0:
                self.timed_out = True
                self.qemu.kill()
                break
            ready = {key.data for key, _ in self.selector.select(timeout=min(left, 1.0))}
            # The traces first: a write the guest made before it printed a step is in its
            # socket by the time the step's line arrives, so it counts before that step.
            if "console" in ready:
                ready |= {name for name in self.streams if name != "console"}
            for name in sorted(ready, key=lambda n: n == "console"):
                if name in self.streams:
                    self.read(name, react)
        try:
            self.qemu.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.qemu.kill()
        with open(os.path.join(self.work, "console.log"), "w") as f:
            f.writelines(f"{l.host:.3f} {l.source}: {l.text}\n" for l in self.lines)


def step_of(line):
    """The step a console line reports ("SYSTEST-STEP <step> | ..."), or None."""
    text = line.text
    at = text.find("SYSTEST-STEP ")
    if at < 0:
        return None
    body = text[at + len("SYSTEST-STEP "):]
    name, _, shown = body.partition(" | ")
    return name.strip(), shown.strip()


class Judge:
    def __init__(self, machine):
        self.m = machine
        self.results = []
        self.steps = []      # (name, shown, host time, index of the next trace write)
        self.writes = []     # Write, in arrival order
        self.events = {}     # host-side moments: drift injected, drift cleared
        self.qmp_after_guard = {}
        self.guest_checks = {}
        self._seen = 0

    # Reactions while the machine runs.
    def react(self, line):
        if line.text.startswith("SYSTEST ") and " | " in line.text:
            verdict, _, rest = line.text[len("SYSTEST "):].partition(" ")
            key, _, observed = rest.partition(" | ")
            self.guest_checks.setdefault(key.strip(), (verdict == "PASS", observed.strip()))
            return
        step = step_of(line)
        if not step:
            return
        self.collect_writes()
        name, shown = step
        self.steps.append((name, shown, line.host, len(self.writes)))
        if name == "waiting-for-trip" and "drift" not in self.events:
            self.events["drift"] = (time.monotonic(), len(self.writes))
            self.events["drift-reply"] = self.m.qom_set("/machine/peripheral/adc", f"ps{DRIFT_PS}-drift-mv", DRIFT_MV)
        elif name in ("zone1-tripped", "zone1-not-tripped") and "drift-cleared" not in self.events:
            self.m.qom_set("/machine/peripheral/adc", f"ps{DRIFT_PS}-drift-mv", 0)
            self.events["drift-cleared"] = time.monotonic()
        elif name == "guard-ended":
            for c in range(16):
                self.qmp_after_guard[f"out{c}"] = self.m.qom_get("/machine/peripheral/dac", f"out{c}")
            for p in ("aout0", "aout1", "port-a", "ppi-control"):
                self.qmp_after_guard[p] = self.m.qom_get("/machine/peripheral/adc", p)

    def collect_writes(self):
        """Every trace line that has arrived, merged in the boards' own (virtual) time order."""
        fresh = [l for l in self.m.lines[self._seen:] if l.source in ("adc", "dac")]
        self._seen = len(self.m.lines)
        new = []
        for l in fresh:
            try:
                new.append(Write(l))
            except ValueError:
                pass
        self.writes.extend(sorted(new, key=lambda w: w.ns))

    # Judging after the run.
    def result(self, what, ok, observed, why=""):
        self.results.append((what, ok, observed, why))

    def step(self, name, after=0):
        """The first step of that name after step index `after`: (index, shown, host, write index)."""
        for i in range(after, len(self.steps)):
            if self.steps[i][0] == name:
                return i, self.steps[i][1], self.steps[i][2], self.steps[i][3]
        return None

    def writes_between(self, first, last):
        return self.writes[first:last]

    def guest(self, key, what):
        ok, observed = self.guest_checks.get(key, (False, "no result from the machine"))
        self.result(what, ok, observed, "" if ok else observed)

    def judge(self):
        self.collect_writes()
        self.guest("udev-boards", "the package's udev rule gives both boards to group oven at boot")
        self.guest("backend-open", "pci-testdev: the operator opens the BAR through the resource-file backend")
        self.guest("bar-read-write", "pci-testdev: 1- and 2-byte reads and writes reach the device")
        self.guest("bar-beyond-refused", "pci-testdev: a BAR claimed longer than its file is refused; accesses beyond the BAR never reach it")
        self.guest("permission-message", "a user outside group oven is refused with a message naming the file it may not open")
        run1 = self.step("started")
        self.check_boards_found(run1)
        self.check_startup(run1, "start-up writes")
        self.check_power_up(run1, "zone 1 powered up")
        self.check_trip()
        self.check_temperature()
        self.check_guard()
        self.check_restart()
        self.guest("program-says-no-board", "without boards the real program says no board was found")
        self.guest("program-ends", "without boards the real program ends by itself")
        self.guest("program-touches-no-port", "without boards the real program touches no port")
        self.guest("program-creates-no-file", "without boards the real program creates no file")

    def check_boards_found(self, run1):
        what = "both boards found"
        if not run1:
            said = " / ".join(l.text for l in self.m.lines if l.text.startswith("program: "))[:600]
            return self.result(what, False, said, "the program showed no main window")
        boards = sorted({w.board for w in self.writes[:run1[3]]})
        ok = "adc" in boards and "dac" in boards
        self.result(what, ok, f"main window \"{run1[1]}\"; boards written at start-up: {', '.join(boards) or 'none'}",
                    "" if ok else "the program did not write to both boards at start-up")

    def check_startup(self, run, what, after_index=0):
        if not run:
            return self.result(what, False, "", "the program did not start")
        got = self.writes[after_index:run[3]]  # before the driver saw the main window
        expected = [("dac", 2, 2 * c, 0) for c in range(16)] + [
            ("adc", 2, 0x0C, 0), ("adc", 2, 0x0E, 0), ("adc", 1, PPI_CONTROL, 0x8B), ("adc", 1, PORT_A, 0xFF)]
        seen = [(w.board, w.width, w.offset, w.value) for w in got]
        ok = seen == expected
        self.result(what, ok, " ".join(map(repr, got)) or "no writes",
                    "" if ok else "expected every output channel (set point channel 0 included) at 0 in order, "
                    "the input board's outputs at 0, 8255 control word 0x8b, port A 0xff")

    def expected_power_up(self):
        order = sorted((step, ps) for ps, (volts, step, enabled) in ZONE1.items() if enabled)
        return [(step, ps, channel(ps), calibrated(channel(ps), set_point_count(ZONE1[ps][0]))) for step, ps in order]

    def check_power_up(self, run, what):
        up = self.step("zone1-up", run[0]) if run else None
        if not up:
            return self.result(what, False, "", "the driver never reported zone 1's start")
        got = [w for w in self.writes[run[3]:up[3]] if w.board == "dac"]
        expected = self.expected_power_up()
        seen = [(w.offset // 2, w.value) for w in got]
        ok = seen == [(ch, count) for _, _, ch, count in expected]
        gaps = []
        for i in range(1, len(got)):
            if i < len(expected) and expected[i][0] != expected[i - 1][0]:
                gaps.append((got[i].ns - got[i - 1].ns) / 1e6)
        paused = all(g >= STEP_DELAY_MS for g in gaps)
        running = "reads \"Stop\"" in up[1] and "zone 1 running" in up[1]
        detail = (f"{' '.join(map(repr, got))}; expected "
                  f"{' '.join(f'PS{ps}:ch{ch}={c}(step {s})' for s, ps, ch, c in expected)}; "
                  f"pauses between steps {', '.join(f'{g:.0f} ms' for g in gaps)}; {up[1]}")
        why = []
        if not ok:
            why.append("the writes differ from the up order with the calibrated counts")
        if not paused:
            why.append(f"a pause between steps was shorter than {STEP_DELAY_MS} ms")
        if not running:
            why.append("the window does not show zone 1 running")
        self.result(what, ok and paused and running, detail, "; ".join(why))

    def check_trip(self):
        what = "zone 1 trip"
        if "drift" not in self.events:
            return self.result(what, False, "", "zone 1 never came up, so no drift was injected")
        injected, index = self.events["drift"]
        reply = self.events["drift-reply"]
        tripped = self.step("zone1-tripped") or self.step("zone1-not-tripped")
        end = tripped[3] if tripped else len(self.writes)
        got = [w for w in self.writes[index:end] if w.board == "dac"]
        enabled = sorted(ps for ps, (_, _, on) in ZONE1.items() if on)
        expected = [(channel(ps), ZERO[channel(ps)]) for ps in enabled]
        seen = [(w.offset // 2, w.value) for w in got]
        ok = seen == expected and "error" not in reply and tripped and tripped[0] is not None \
            and self.steps[tripped[0]][0] == "zone1-tripped"
        after = f"{(got[-1].host - injected) * 1000:.0f} ms after the drift" if got else "no writes"
        self.result(what, bool(ok),
                    f"qom-set ps{DRIFT_PS}-drift-mv={DRIFT_MV}: {reply}; then {' '.join(map(repr, got))} ({after}); "
                    f"expected {' '.join(f'ch{c}={v}' for c, v in expected)} (each enabled supply at its calibrated "
                    f"zero, ascending); window: {tripped[1] if tripped else 'no report'}",
                    "" if ok else "the trip's writes or the window's state differ")

    def check_temperature(self):
        what = "temperature control set point"
        on = self.step("temp-on")
        if not on:
            return self.result(what, False, "", "the driver never turned the oven on")
        before = self.step("zone1-tripped") or self.step("zone1-not-tripped")
        got = [w for w in self.writes[before[3] if before else 0:on[3]] if w.board == "dac"]
        expected = temperature_count(SET_TEMP)
        ok = [(w.offset, w.value) for w in got] == [(0, expected)] and "reads \"Off\"" in on[1]
        self.result(what, ok, f"{' '.join(map(repr, got)) or 'no write'}; expected ch0={expected} "
                              f"({SET_TEMP} degrees, calibrated); {on[1]}",
                    "" if ok else "channel 0 was not written once with the calibrated set point")

    def safe_state(self):
        """Expected value of each output register in the safe state: (board, offset) -> value, or a mask."""
        expected = {("dac", 0): ZERO[0]}
        for ps in range(1, 16):
            if ps in ADC_OUT:
                expected[("adc", ADC_OUT[ps])] = 0
            else:
                expected[("dac", 2 * channel(ps))] = ZERO[channel(ps)]
        return expected

    def check_guard(self):
        what = "guard safe state after SIGKILL"
        kill = self.step("kill")
        if not kill:
            return self.result(what, False, "", "the program was never killed")
        ended = self.step("guard-ended", kill[0])
        end = ended[3] if ended else len(self.writes)
        after = self.writes[kill[3]:end]
        state = {}
        for w in self.writes[:kill[3]]:
            state[(w.board, w.offset)] = w.value
        expected = self.safe_state()
        reached_at = None
        for w in after:
            state[(w.board, w.offset)] = w.value
            if reached_at is None and self.is_safe(state, expected):
                reached_at = w
        missing = [f"{b}+{o:#x}={state.get((b, o))} (expected {v})" for (b, o), v in expected.items()
                   if state.get((b, o)) != v]
        port_a = state.get(("adc", PORT_A))
        qmp_ok = self.qmp_state_is_safe(expected)
        ok = reached_at is not None and qmp_ok
        took = f"{(reached_at.host - kill[2]) * 1000:.0f} ms after the kill (host clock), " \
               f"its writes spanning {(reached_at.ns - after[0].ns) / 1e6:.0f} ms" if reached_at else "never reached"
        self.result(what, ok,
                    f"{len(after)} writes after SIGKILL: {' '.join(map(repr, after))}; safe state {took}; "
                    f"port A {port_a if port_a is None else hex(port_a)}; guard: {ended[1] if ended else 'no report'}; "
                    f"read back through QMP: {self.qmp_after_guard or 'not read'}",
                    "" if ok else ("outputs not in the safe state: " + ", ".join(missing) if missing else
                                   "V++ not off or alarm not asserted on port A" if reached_at is None else
                                   "the registers read through QMP are not in the safe state"))

    @staticmethod
    def is_safe(state, expected):
        port_a = state.get(("adc", PORT_A))
        return all(state.get(k) == v for k, v in expected.items()) and port_a is not None \
            and port_a & VPP_LINE and not port_a & ALARM_LINE

    def qmp_state_is_safe(self, expected):
        q = self.qmp_after_guard
        if not q:
            return False
        state = {("dac", 2 * c): q.get(f"out{c}") for c in range(16)}
        state[("adc", 0x0C)], state[("adc", 0x0E)] = q.get("aout0"), q.get("aout1")
        state[("adc", PORT_A)] = q.get("port-a")
        return self.is_safe(state, expected)

    def check_restart(self):
        what = "restart works"
        kill = self.step("kill")
        restart = self.step("started", kill[0]) if kill else None
        if not restart:
            return self.result(what, False, "", "the program did not start again after the kill")
        guard = self.step("guard-ended", kill[0])
        startup = len(self.results)
        self.check_startup(restart, "restart: start-up writes", guard[3] if guard else kill[3])
        self.check_power_up(restart, "restart: zone 1 powered up")
        term = self.step("term", restart[0])
        exited = self.step("exited", restart[0])
        after_term = [w for w in self.writes[term[3]:exited[3]]] if term and exited else None
        status_ok = exited is not None and exited[1] == "status 0"
        sub = self.results[startup:]
        del self.results[startup:]
        ok = all(r[1] for r in sub) and status_ok and after_term == []
        observed = "; ".join(f"{r[0]}: {'ok' if r[1] else 'FAILED'} ({r[2]})" for r in sub)
        observed += f"; SIGTERM: {exited[1] if exited else 'no exit seen'}, " \
                    f"writes after it: {' '.join(map(repr, after_term)) if after_term else 'none'} " \
                    "(an orderly end leaves the outputs)"
        why = [f"{r[0]}: {r[3]}" for r in sub if not r[1]]
        if not status_ok:
            why.append("the program did not end with status 0 on SIGTERM")
        if after_term:
            why.append("outputs were written after the orderly end")
        self.result(what, ok, observed, "; ".join(why))


def main():
    qemu, kernel, initrd, image, work, timeout_s = sys.argv[1:7]
    started = time.monotonic()
    machine = Machine(qemu, kernel, initrd, image, work, float(timeout_s))
    judge = Judge(machine)
    machine.run(judge.react)
    judge.judge()
    if machine.timed_out:
        judge.result("the machine ended within the time-out", False, "", f"stopped after {timeout_s} s")
    elif not any("SYSTEST-END" in l.text for l in machine.lines):
        tail = " / ".join(l.text for l in machine.lines if l.source == "console")[-400:]
        judge.result("the machine ran the checks to the end", False, "", f"console ends with: {tail}")
    passed = sum(1 for r in judge.results if r[1])
    failed = len(judge.results) - passed
    for what, ok, observed, why in judge.results:
        print(f"SYSTEST PASS {what}" if ok else f"SYSTEST FAIL {what}: {why}")
        if observed:
            print(f"    {observed}")
    print(f"The machine ran {time.monotonic() - started:.0f} s.")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
