"""Reads what the paced sound device captured and finds the hits in it.

Pure standard library: the capture of a test run is a few seconds of 44.1 kHz stereo.
"""

import array
import bisect
import math
import os
import struct
import sys


class Capture:
    """A float WAV written by pcm_pacer.py, with its clock file (monotonic time -> frames read)."""

    def __init__(self, wav_path, clock_path):
        with open(wav_path, "rb") as f:
            data = f.read()
        if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            raise ValueError(f"{wav_path}: not a WAV file")

        position = 12
        fmt = None
        samples = b""
        while position + 8 <= len(data):
            tag, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
            body = data[position + 8:position + 8 + size]
            if tag == b"fmt ":
                fmt = struct.unpack("<HHIIHH", body[:16])
            elif tag == b"data":
                # The header may lag behind the data while the pacer still runs: take all of it.
                samples = data[position + 8:]
                break
            position += 8 + size + (size & 1)

        if fmt is None or fmt[0] != 3 or fmt[5] != 32:
            raise ValueError(f"{wav_path}: not 32-bit float")

        self.channels, self.rate = fmt[1], fmt[2]
        usable = len(samples) - len(samples) % (4 * self.channels)
        self.samples = array.array("f")
        self.samples.frombytes(samples[:usable])
        if sys.byteorder != "little":
            self.samples.byteswap()
        self.frames = len(self.samples) // self.channels

        # A peak per frame over the channels.
        ch = self.channels
        if ch == 1:
            self.peak = [abs(v) for v in self.samples]
        else:
            left = self.samples[0::ch]
            right = self.samples[1::ch]
            self.peak = [max(abs(a), abs(b)) for a, b in zip(left, right)]

        self.times = []
        self.counts = []
        with open(clock_path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    self.times.append(float(parts[0]))
                    self.counts.append(int(parts[1]))

    def frame_at(self, when):
        """The frame the device was playing at monotonic time `when` (clamped to the capture)."""
        i = bisect.bisect_right(self.times, when) - 1
        if i < 0:
            return 0
        return min(self.counts[i], self.frames)

    def longest_stall(self, start_time, end_time):
        """The longest time in seconds, between two monotonic times, that the device kept asking
        but got no new frames (the app's audio thread was late). Gaps in the clock, when the
        reader itself did not run, do not count: the frames it then finds were there in time."""
        longest, since = 0.0, None
        for i in range(1, len(self.times)):
            if not start_time <= self.times[i] <= end_time or self.counts[i - 1] == 0:
                continue
            if self.counts[i] != self.counts[i - 1]:
                since = self.times[i]
            elif since is not None:
                longest = max(longest, self.times[i] - since)
            else:
                since = self.times[i - 1]
        return longest

    def peak_db(self, start, end):
        """The peak level in dBFS of frames [start, end); -inf for digital silence."""
        start, end = max(0, start), min(self.frames, end)
        level = max(self.peak[start:end], default=0.0)
        return 20.0 * math.log10(level) if level > 0.0 else float("-inf")

    def non_finite(self):
        return sum(1 for v in self.samples if not math.isfinite(v))

    def onsets(self, start=0, end=None, floor_db=-50.0, rise_db=12.0, hop=32, memory=8):
        """Frames in [start, end) where a hit starts: a hop whose peak is above the floor and
        `rise_db` above the loudest of the `memory` hops before it. The frame is the first around
        there whose level passes the new hit's threshold. Hits closer than 20 ms to the previous
        one are one hit."""
        end = self.frames if end is None else min(end, self.frames)
        floor = 10.0 ** (floor_db / 20.0)
        rise = 10.0 ** (rise_db / 20.0)
        # The hops start `memory` hops early, so what rang before `start` counts.
        first_hop = max(0, start - memory * hop)
        peaks = [max(self.peak[i:i + hop]) for i in range(first_hop, end - hop + 1, hop)]
        found = []
        for b in range(len(peaks)):
            before = max(peaks[max(0, b - memory):b], default=0.0)
            if peaks[b] < floor or peaks[b] < rise * before or b < memory and first_hop > 0:
                continue
            threshold = max(before * 2.0, floor * 0.5)
            begin = first_hop + max(0, b - 1) * hop
            frame = next((i for i in range(begin, first_hop + (b + 1) * hop) if self.peak[i] > threshold),
                         first_hop + b * hop)
            if found and frame - found[-1] < 0.02 * self.rate:
                continue
            found.append(frame)
        return [f for f in found if start <= f < end]


def tail_peak_db(wav_path, seconds, channels=2, rate=44100, header=56):
    """The peak level in dBFS of the last `seconds` of a capture that may still be growing, or None
    when it holds less than that."""
    frame = 4 * channels
    size = os.path.getsize(wav_path) - header
    frames = size // frame
    count = int(seconds * rate)
    if frames < count:
        return None
    with open(wav_path, "rb") as f:
        f.seek(header + (frames - count) * frame)
        samples = array.array("f")
        samples.frombytes(f.read(count * frame))
    if sys.byteorder != "little":
        samples.byteswap()
    level = max(max(samples), -min(samples))
    return 20.0 * math.log10(level) if level > 0.0 else float("-inf")


def grid_deviation(onsets, period):
    """Fits one phase of a grid with `period` frames to the onsets, the one that makes the largest
    distance smallest, and returns each onset's distance from its grid line, in frames."""
    if not onsets:
        return []
    origin = onsets[0]
    offsets = []
    for t in onsets:
        r = (t - origin) % period
        offsets.append(r - period if r >= period / 2 else r)
    phase = (max(offsets) + min(offsets)) / 2
    return [r - phase for r in offsets]
