#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def setup_record(set_volts=3.0, tolerance=0.1, max_tenths=100, up=1, down=1, enabled=1,
                 delay=4000, set_temp=25, zone_names=None, ps_names=None, amps_range=1):
    r = bytearray(1928)
    for i in range(15):
        struct.pack_into("<i", r, 0 + 4 * i, 5)
        struct.pack_into("<i", r, 60 + 4 * i, 0)
        struct.pack_into("<i", r, 120 + 4 * i, max_tenths)
        struct.pack_into("<i", r, 180 + 4 * i, 5)
        r[240 + i] = enabled
        struct.pack_into("<i", r, 256 + 4 * i, up)
        struct.pack_into("<i", r, 316 + 4 * i, down)
        struct.pack_into("<d", r, 376 + 8 * i, tolerance)
        struct.pack_into("<d", r, 496 + 8 * i, set_volts)
        struct.pack_into("<i", r, 836 + 4 * i, amps_range)
    struct.pack_into("<i", r, 616, set_temp)
    for z in range(3):
        name = (zone_names or [b"Zone %d" % (z + 1)] * 3)[z]
        r[620 + 32 * z:620 + 32 * z + len(name)] = name
    for i in range(15):
        name = (ps_names or [b"PS %d" % (i % 5 + 1)] * 15)[i]
        r[716 + 8 * i:716 + 8 * i + len(name)] = name
    struct.pack_into("<I", r, 1920, delay)
    return bytes(r)


SETUP_SEEDS = {
    "defaults": setup_record(),
    "nan_set_volts": setup_record(set_volts=math.nan),
    "inf_tolerance": setup_record(tolerance=math.inf, set_volts=-math.inf),
    "huge_orders": setup_record(up=0x7FFFFFFF, down=-0x80000000),
    "negative_limits": setup_record(max_tenths=-0x80000000, amps_range=-7, set_temp=-0x80000000),
    "names_without_nul": setup_record(zone_names=[b"Z" * 32] * 3, ps_names=[b"\xe9" * 8] * 15),
    "endless_delay": setup_record(delay=0xFFFFFFFF),
    "short_file": setup_record()[:100],
    "all_ff": b"\xff" * 1928,
}


def setup_corpus():
    for name, record in SETUP_SEEDS.items():
        write("setup_record", name, record)
        write("startup", name, record)
    write("startup", "defaults_zone3", setup_record() + b"\x02")


def log_record(file_name=b"log.csv", customer=b"ACME", job=b"J-1", logged=1):
    r = bytearray(5933)
    r[0:len(file_name)] = file_name
    for k in range(45):
        r[128 + 64 * k:128 + 64 * k + len(customer)] = customer
        r[3008 + 64 * k:3008 + 64 * k + len(job)] = job
        r[5888 + k] = logged
    return bytes(r)


LOG_SEEDS = {
    "typical": log_record(),
    "no_nul": log_record(file_name=b"a" * 128, customer=b"C" * 64, job=b"\x80" * 64),
    "quotes_commas": log_record(customer=b'"a", b', job=b"1,2\"3"),
    "line_breaks": log_record(customer=b"a\r\nb", job=b"c\nd\re"),
    "short": log_record()[:3000],
    "nothing_logged": log_record(logged=0),
}


def log_corpus():
    for name, record in LOG_SEEDS.items():
        write("log_setup_record", name, record)
        # the whole program: the default setup, zone 1, then the log setup file
        write("startup", "log_" + name, setup_record() + b"\x00" + record)


def journal_corpus():
    header = b"date,time,zone,supply,event,details\r\n"
    trip = b'2026-03-04,14:07:00,1,3,Zone tripped,"PS 3 read 2.20 V, set 1.80 +/- 0.15"\r\n'
    start = b"2026-03-04,14:06:58,,,Program started,process 4711\r\n"
    write("journal", "typical", b"\x04" + header + start + trip)
    write("journal", "unfinished_last_line", b"\x04" + header + start + trip[:30])
    write("journal", "no_line_end", b"\x01" + b"2026-03-04,14:06:58,,,Program")
    write("journal", "empty", b"\x01")
    write("journal", "quotes_open", b"\x02" + header + b'2026-03-04,14:07:00,1,,"open quote\r\n' + start)
    write("journal", "bad_dates", b"\x03" + header + b"2026-02-30,25:00:00,,,Zone started,\r\n" + start)
    write("journal", "bare_line_feeds", b"\x03" + (header + start).replace(b"\r\n", b"\n"))
    write("journal", "bare_carriage_returns", b"\x03" + (header + start + trip).replace(b"\r\n", b"\r"))
    write("journal", "tail_inside_a_line", b"\x00" + header + start * 12 + trip * 4)


def watchdog_corpus():
    write("watchdog_file", "on", b"heartbeat=on\nbit=2\n")
    write("watchdog_file", "off_commented", b"# relay not fitted\nheartbeat=off\n")
    write("watchdog_file", "crlf_blanks", b"  heartbeat = on \r\n\r\nbit= 4\r\n")
    write("watchdog_file", "bit_out_of_range", b"heartbeat=on\nbit=5\n")
    write("watchdog_file", "unknown_key", b"heartbeat=on\nrelay=3000\n")
    write("watchdog_file", "no_equals", b"heartbeat\n")


def pci_device(device_choice, header, resources):
    return bytes([device_choice, len(header)]) + header + struct.pack("<H", len(resources)) + resources


def resource_table(bars):
    lines = []
    for i in range(7):
        start, size, flags = bars.get(i, (0, 0, 0))
        end = start + size - 1 if size else 0
        lines.append(b"0x%016x 0x%016x 0x%016x" % (start, end, flags))
    return b"\n".join(lines) + b"\n"


def pci_corpus():
    io = 0x40101
    adc = pci_device(0, pci_header(0xECAA, 0xE000, 0), resource_table({2: (0xE000, 32, io)}))
    dac = pci_device(2, pci_header(0x6CB0, 0xE100, 0xE200), resource_table({2: (0xE100, 32, io), 3: (0xE200, 32, io)}))
    write("pci_board", "both_boards", adc + dac)
    write("pci_board", "eight_channel", adc + pci_device(1, pci_header(0x6CA8, 0xE100, 0xE200),
                                                          resource_table({2: (0xE100, 32, io), 3: (0xE200, 32, io)})))
    write("pci_board", "memory_bar", adc + pci_device(2, pci_header(0x6CB0, 0xE100, 0xE200),
                                                       resource_table({2: (0xFEB00000, 4096, 0x40200), 3: (0xE200, 32, io)})))
    write("pci_board", "header_disagrees", adc + pci_device(2, pci_header(0x6CB0, 0xE180, 0xE200),
                                                             resource_table({2: (0xE100, 32, io), 3: (0xE200, 32, io)})))
    write("pci_board", "short_header", pci_device(0, pci_header(0xECAA, 0xE000, 0)[:20], b"") + dac)
    write("pci_board", "two_input_boards", adc + adc)
    write("pci_board", "not_a_table", adc + pci_device(2, pci_header(0x6CB0, 0xE100, 0xE200), b"0xe100 0xe11f\nnot hex at all\n"))
    write("pci_board", "small_region", adc + pci_device(2, pci_header(0x6CB0, 0xE100, 0xE200),
                                                         resource_table({2: (0xE100, 16, io), 3: (0xE200, 32, io)})))


def pci_header(device, bar0, bar1):
    h = bytearray(64)
    struct.pack_into("<HH", h, 0, 0x494F, device)
    struct.pack_into("<II", h, 24, bar0 | 1, bar1 | 1)
    return bytes(h)


def registry(num=None, config=None, num_kind=1, config_kind=2):
    out = bytearray()
    for kind, value in ((num_kind, num), (config_kind, config)):
        if value is None:
            out.append(0)
        elif kind == 1:
            out.append(1)
            out += struct.pack("<i", value)
        else:
            out.append(kind)
            out += struct.pack("<H", len(value)) + value
    return bytes(out)


def discovery_corpus():
    boards = pci_header(0xECAA, 0xE000, 0) + pci_header(0x6CB0, 0xE100, 0xE200)
    write("discovery", "both_boards", registry(2, boards))
    write("discovery", "eight_channel", registry(2, pci_header(0xECAA, 0xE000, 0) + pci_header(0x6CA8, 0xE100, 0xE200)))
    write("discovery", "count_too_small", registry(1, boards))
    write("discovery", "count_huge", registry(0x7FFFFFFF, boards))
    write("discovery", "count_negative", registry(-1, boards))
    write("discovery", "ragged_config", registry(3, boards + b"\x4f\x49"))
    write("discovery", "string_values", registry(b"2", boards, num_kind=3, config_kind=3))
    write("discovery", "missing_config", registry(2, None))
    write("discovery", "integer_config", registry(2, 7, config_kind=1))


def mqtt_config_corpus():
    write("mqtt_config", "as_documented", b"[mqtt]\nhost=broker.example      ; required\nport=8883 ; with cafile\n"
          b"oven_id=oven-07\nusername=oven\npassword_file=/etc/ruvalo/mqtt.pass\ncafile=/etc/ssl/certs/ca.pem\n")
    write("mqtt_config", "host_only", b"# lab broker\n[mqtt]\nhost = 10.0.0.5\n")
    write("mqtt_config", "crlf_comments", b"[mqtt]\r\nhost=10.0.0.5 # the lab's\r\n\r\n; port\r\nport=1883\r\n")
    write("mqtt_config", "unknown_setting", b"[mqtt]\nhost=a\nhots=b\n")
    write("mqtt_config", "before_section", b"host=a\n[mqtt]\n")
    write("mqtt_config", "port_out_of_range", b"[mqtt]\nhost=a\nport=70000\n")
    write("mqtt_config", "password_without_user", b"[mqtt]\nhost=a\npassword_file=/x\n")
    write("mqtt_config", "oven_id_wildcard", b"[mqtt]\nhost=a\noven_id=ovens/#\n")


def password_corpus():
    write("password_file", "plain", b"s3cr3t-Pa55\n")
    write("password_file", "blanks_kept", b"  pass word \n")
    write("password_file", "crlf_two_lines", b"secret\r\nsecond line\r\n")
    write("password_file", "no_line_end", b"secret")
    write("password_file", "empty_first_line", b"\nsecret\n")
    write("password_file", "nul", b"sec\x00ret\n")


def profile_corpus():
    with open(os.path.join(HERE, "..", "profiles", "example.ini"), "rb") as f:
        write("profile", "example", f.read())
    write("profile", "every_form", b"[profile]\nname = Cycles\nholdback = 2\nrepeat = 3\nend = hold\n"
          b"[segment]\nramp = 85 at 2.5/min\n[segment]\nsoak = 85 for 1d 2h 3min 4s\nholdback = off\n"
          b"[segment]\nramp = 0 at 10/min\n[segment]\nstep = 25\nholdback = 5\n")
    write("profile", "crlf_comments", b"; lot 7\r\n[profile]\r\nname = Lot 7 # the customer's\r\n\r\n"
          b"[segment] ; up\r\nramp=60 at 60/min\r\n[segment]\r\nsoak = 60 for 30d\r\n")
    write("profile", "steps_only", b"[profile]\nname = Steps\nrepeat = 1000\n[segment]\nstep = 0\n[segment]\nstep = 200\n")
    write("profile", "rate_zero", b"[profile]\nname = X\n[segment]\nramp = 60 at 0/min\n")
    write("profile", "soak_too_long", b"[profile]\nname = X\n[segment]\nsoak = 60 for 99999999999999999999d\n")
    write("profile", "two_kinds", b"[profile]\nname = X\n[segment]\nstep = 25\nsoak = 25 for 1h\n")
    write("profile", "segment_first", b"[segment]\nstep = 25\n[profile]\nname = X\n")
    write("profile", "no_segment", b"[profile]\nname = X\nholdback = 51\n")


def scenario_corpus():
    with open(os.path.join(HERE, "..", "scenarios", "example.ini"), "rb") as f:
        write("scenario", "example", f.read())
    write("scenario", "every_fault", b"[fault]\nat = 1h\nclear = PS3\n[fault]\nat = 30min\ndrift = PS3 +2.5\n"
          b"[fault]\nat = 0s\nstuck = PS15 -0.25\n[fault]\nat = 2d 3h 4min 5s\noven_fault = on\n"
          b"[fault]\nat = 30d\noutput_board = dead\n[fault]\nat = 30d\noutput_board = alive\n")
    write("scenario", "crlf_comments", b"; drill\r\n[fault] ; first\r\nat=10s\r\noven_fault = off # back\r\n")
    write("scenario", "no_time", b"[fault]\ndrift = PS1 +1\n")
    write("scenario", "two_faults", b"[fault]\nat = 1s\nclear = PS1\nclear = PS2\n")
    write("scenario", "bad_supply", b"[fault]\nat = 1s\nstuck = PS16 99999.99\n")
    write("scenario", "time_too_long", b"[fault]\nat = 99999999999999999999d\nclear = PS1\n")


if __name__ == "__main__":
    setup_corpus()
    log_corpus()
    journal_corpus()
    watchdog_corpus()
    pci_corpus()
    discovery_corpus()
    mqtt_config_corpus()
    password_corpus()
    profile_corpus()
    scenario_corpus()
