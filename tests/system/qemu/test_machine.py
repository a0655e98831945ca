#!/usr/bin/python3
"""The system test's judge on recorded runs: a correct run passes every check, and each fault of
the boards' writes that a check is there for makes exactly that check fail."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine as M  # noqa: E402

GUEST_CHECKS = ["udev-boards", "backend-open", "bar-read-write", "bar-beyond-refused", "permission-message",
                "program-says-no-board", "program-ends", "program-touches-no-port", "program-creates-no-file"]
SAFE_PORT_A = 0xFF & ~M.ALARM_LINE


class FakeMachine:
    """Stands in for QEMU: records the QMP calls, answers qom-get with the registers' safe state."""

    def __init__(self, port_a=SAFE_PORT_A):
        self.lines, self.qom_sets = [], []
        self.registers = {f"out{c}": M.ZERO[c] for c in range(16)}
        self.registers.update({"aout0": 0, "aout1": 0, "port-a": port_a, "ppi-control": 0x8B})

    def qom_set(self, path, prop, value):
        self.qom_sets.append((prop, value))
        return {"return": {}}

    def qom_get(self, path, prop):
        return self.registers[prop]


class Run:
    """A recorded run: console lines and trace writes in the order they arrive."""

    def __init__(self, machine):
        self.m, self.judge = machine, M.Judge(machine)
        self.host, self.ns = 0.0, 0

    def console(self, text):
        self.host += 0.1
        line = M.Line("console", text, self.host)
        self.m.lines.append(line)
        self.judge.react(line)

    def write(self, board, width, offset, value, after_ms=1):
        self.ns += int(after_ms * 1e6)
        self.host += 0.001
        self.m.lines.append(M.Line(board, f"{self.ns} {board} w{width} 0x{offset:02x} 0x{value:0{width * 2}x}", self.host))

    def startup(self):
        for c in range(16):
            self.write("dac", 2, 2 * c, 0)
        self.write("adc", 2, 0x0C, 0)
        self.write("adc", 2, 0x0E, 0)
        self.write("adc", 1, M.PPI_CONTROL, 0x8B)
        self.write("adc", 1, M.PORT_A, 0xFF)
        self.console("program: SYSTEST-STEP started | Ruvalo Oven Controller")

    def power_up(self, pause_ms=1100):
        previous = None
        for step, _, ch, count in self.judge.expected_power_up():
            self.write("dac", 2, 2 * ch, count, pause_ms if previous not in (None, step) else 5)
            previous = step
        self.console('program: SYSTEST-STEP zone1-up | Zone1StartStopBtn reads "Stop", zone 1 running')


def record(trip_channels=(1, 2, 3, 10), temperature=None, port_a_after_kill=SAFE_PORT_A, write_after_term=False):
    """A whole run, correct unless told otherwise; returns the judge's results by check."""
    machine = FakeMachine(port_a_after_kill)
    run = Run(machine)
    for key in GUEST_CHECKS:
        run.console(f"SYSTEST PASS {key} | fine")
    run.startup()
    run.power_up()
    run.console("program: SYSTEST-STEP waiting-for-trip | zone 1 running")
    for ch in trip_channels:
        run.write("dac", 2, 2 * ch, M.ZERO[ch])
    run.console('program: SYSTEST-STEP zone1-tripped | Zone1StartStopBtn reads "Stop", zone 1 tripped')
    run.write("dac", 2, 0, M.temperature_count(M.SET_TEMP) if temperature is None else temperature)
    run.console('program: SYSTEST-STEP temp-on | SetTempEdit "100", TempOnOffBtn reads "Off"')
    run.console("program: SYSTEST-STEP driven | ")
    run.console("SYSTEST-STEP kill | oven-controller 1")
    for ps in range(1, 16):
        if ps in M.ADC_OUT:
            run.write("adc", 2, M.ADC_OUT[ps], 0)
        else:
            run.write("dac", 2, 2 * M.channel(ps), M.ZERO[M.channel(ps)])
    run.write("dac", 2, 0, M.ZERO[0])
    run.write("adc", 1, M.PORT_A, port_a_after_kill)
    run.console("SYSTEST-STEP guard-ended | 300 ms")
    run.console("program: SYSTEST-STEP exited | status 137")
    run.startup()
    run.power_up()
    run.console("program: SYSTEST-STEP driven | ")
    run.console("SYSTEST-STEP term | oven-controller 2")
    if write_after_term:
        run.write("dac", 2, 2, 0)
    run.console("program: SYSTEST-STEP exited | status 0")
    run.judge.judge()
    return {what: ok for what, ok, _, _ in run.judge.results}, machine


class JudgeTest(unittest.TestCase):
    def test_a_correct_run_passes_every_check_and_clears_the_drift(self):
        results, machine = record()
        self.assertEqual([what for what, ok in results.items() if not ok], [])
        self.assertEqual(len(results), 16)
        self.assertEqual(machine.qom_sets, [(f"ps{M.DRIFT_PS}-drift-mv", M.DRIFT_MV), (f"ps{M.DRIFT_PS}-drift-mv", 0)])

    def test_each_fault_fails_its_own_check(self):
        cases = {
            "a trip that skips an enabled supply": ({"trip_channels": (1, 2, 10)}, "zone 1 trip"),
            "a trip in the wrong order": ({"trip_channels": (2, 1, 3, 10)}, "zone 1 trip"),
            "a trip that also switches the disabled supply": ({"trip_channels": (1, 2, 3, 4, 10)}, "zone 1 trip"),
            "an uncalibrated temperature set point": ({"temperature": 2048}, "temperature control set point"),
            "a guard that leaves V++ on": ({"port_a_after_kill": SAFE_PORT_A & ~M.VPP_LINE},
                                           "guard safe state after SIGKILL"),
            "a guard that does not assert the alarm": ({"port_a_after_kill": 0xFF}, "guard safe state after SIGKILL"),
            "an orderly end that writes an output": ({"write_after_term": True}, "restart works"),
        }
        for name, (fault, check) in cases.items():
            with self.subTest(name):
                results, _ = record(**fault)
                self.assertEqual([what for what, ok in results.items() if not ok], [check])

    def test_calibrated_counts_match_the_boards_worked_examples(self):
        # Channel 0 has zero byte 10 and span byte 20: count 2540 becomes 2531, 100 degrees 2043.
        self.assertEqual((M.ZERO[0], M.SPAN[0]), (10, 20))
        self.assertEqual(M.calibrated(0, 2540), 2531)
        self.assertEqual(M.temperature_count(100), 2043)
        self.assertEqual(M.set_point_count(3.3), 1352)


if __name__ == "__main__":
    unittest.main()
