#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_midi_import: small Standard MIDI Files built byte by byte here, the
same bytes on every run. Each seed reaches another part of the import: formats 0 and 1, running
status, meta and system-exclusive events, empty tracks, a zero-velocity note-on, notes past the
first bar and off every grid, SMPTE time, extreme tick rates, and a chunk of an unknown type.
    tests/fuzz/make_midi_import_seeds.py [folder]   (default: tests/fuzz/corpus/fuzz_midi_import)"""

import os
import struct
import sys


def vlq(value):
    """A variable-length quantity, most significant group first."""
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body


def header(fmt, tracks, division):
    return chunk(b"MThd", struct.pack(">HHH", fmt, tracks, division & 0xFFFF))


def track(events, running_status=False):
    """events: (absolute tick, message bytes); sorted by tick, end of track appended."""
    body = b""
    now = 0
    last_status = None
    for tick, message in sorted(events, key=lambda e: e[0]):
        body += vlq(tick - now)
        now = tick
        status = message[0]
        if running_status and status < 0xF0 and status == last_status:
            message = message[1:]
        body += message
        last_status = status if status < 0xF0 else None
    body += vlq(0) + b"\xFF\x2F\x00"
    return chunk(b"MTrk", body)


def hits(ticks, note=36, velocity=100, channel=9, length=10):
    events = []
    for tick in ticks:
        events.append((tick, bytes([0x90 | channel, note, velocity])))
        events.append((tick + length, bytes([0x80 | channel, note, 0])))
    return events


def meta(tick, kind, data):
    return (tick, bytes([0xFF, kind]) + vlq(len(data)) + data)


def seeds():
    q = 960
    yield "format0_quarter_kicks.mid", header(0, 1, q) + track(hits([0, 960, 1920, 2880]))
    yield "format0_sixteenth_hats_running_status.mid", header(0, 1, q) + track(
        hits(range(0, 3840, 240), note=42, velocity=80), running_status=True)
    yield "format1_meta_empty_and_two_tracks.mid", (
        header(1, 4, q)
        + track([meta(0, 0x51, b"\x07\xA1\x20"), meta(0, 0x58, b"\x07\x03\x18\x08"), meta(0, 0x03, b"Drums")])
        + track([])
        + track(hits([0, 1920], note=36) + hits([1440, 3800], note=99))
        + track(hits([960, 1080, 2880], note=38, channel=3) + [(100, b"\x93\x26\x00")]))
    yield "triplets_and_flams.mid", header(0, 1, q) + track(
        hits(range(0, 3840, 320), note=51) + hits([0, 1, 2, 3, 4, 5], note=38) + hits([3780, 3840, 7680], note=49))
    yield "sysex_controllers_pitchbend.mid", header(0, 1, q) + track(
        [(0, b"\xF0\x05\x7E\x7F\x09\x01\xF7"), (0, b"\xB9\x07\x64"), (10, b"\xE9\x00\x40"), (20, b"\xC9\x05")]
        + hits([480, 2400], note=45))
    yield "smpte_division.mid", header(0, 1, (0xE7 << 8) | 40) + track(hits([0, 40]))
    yield "one_tick_per_quarter.mid", header(0, 1, 1) + track(hits([0, 1, 2, 3], length=1))
    yield "most_ticks_per_quarter.mid", header(0, 1, 0x7FFF) + track(hits([0, 0x7FFF, 0x17FFD], note=53))
    yield "unknown_chunk_between_tracks.mid", (
        header(1, 3, q) + track(hits([0], note=55)) + chunk(b"XTRA", b"\x00" * 16) + track(hits([960], note=52)))


def main():
    root = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "corpus", "fuzz_midi_import")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
