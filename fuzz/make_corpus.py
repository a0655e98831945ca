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


def setup_corpus():
    write("setup_file", "defaults", setup_record())
    write("setup_file", "defaults_zone3", setup_record() + b"\x02")
    write("setup_file", "nan_set_volts", setup_record(set_volts=math.nan))
    write("setup_file", "inf_tolerance", setup_record(tolerance=math.inf, set_volts=-math.inf))
    write("setup_file", "huge_orders", setup_record(up=0x7FFFFFFF, down=-0x80000000))
    write("setup_file", "negative_limits", setup_record(max_tenths=-0x80000000, amps_range=-7, set_temp=-0x80000000))
    write("setup_file", "names_without_nul",
          setup_record(zone_names=[b"Z" * 32] * 3, ps_names=[b"\xe9" * 8] * 15))
    write("setup_file", "endless_delay", setup_record(delay=0xFFFFFFFF))
    write("setup_file", "short_file", setup_record()[:100])
    write("setup_file", "all_ff", b"\xff" * 1928)


def log_record(file_name=b"log.csv", customer=b"ACME", job=b"J-1", logged=1):
    r = bytearray(5933)
    r[0:len(file_name)] = file_name
    for k in range(45):
        r[128 + 64 * k:128 + 64 * k + len(customer)] = customer
        r[3008 + 64 * k:3008 + 64 * k + len(job)] = job
        r[5888 + k] = logged
    return bytes(r)


def log_corpus():
    write("log_setup_file", "typical", log_record())
    write("log_setup_file", "no_nul", log_record(file_name=b"a" * 128, customer=b"C" * 64, job=b"\x80" * 64))
    write("log_setup_file", "quotes_commas", log_record(customer=b'"a", b', job=b"1,2\"3"))
    write("log_setup_file", "line_breaks", log_record(customer=b"a\r\nb", job=b"c\nd\re"))
    write("log_setup_file", "short", log_record()[:3000])
    write("log_setup_file", "nothing_logged", log_record(logged=0))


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


if __name__ == "__main__":
    setup_corpus()
    log_corpus()
    discovery_corpus()
