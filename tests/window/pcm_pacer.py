#!/usr/bin/env python3
"""Plays the part of a sound card for ALSA's file plug-in: reads interleaved 32-bit float frames
from a named pipe at a real-time pace and keeps them as a float WAV file.

The pipe is shrunk to one page, so the writer (the app's audio thread) blocks in write() until the
frames already in it have been "played", as it would on a card. Alongside the WAV it writes a clock
file: lines "<CLOCK_MONOTONIC seconds> <frames read>", one every few milliseconds, so a test can tell
which frame was playing at a given moment.

Runs until SIGTERM or SIGINT, then completes the WAV header and exits.
"""

import argparse
import errno
import fcntl
import os
import signal
import struct
import sys
import time

WAV_HEADER_BYTES = 56
PIPE_BYTES = 4096
CATCH_UP_FRAMES = 2048  # a writer later than this has stalled: restart the clock rather than burst
CLOCK_INTERVAL = 0.005


def wav_header(frames, channels, rate):
    """A WAVE_FORMAT_IEEE_FLOAT header (fmt, fact and data chunks) for `frames` frames."""
    block = 4 * channels
    data = frames * block
    return (b"RIFF" + struct.pack("<I", WAV_HEADER_BYTES - 8 + data) + b"WAVE"
            + b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * block, block, 32)
            + b"fact" + struct.pack("<II", 4, frames)
            + b"data" + struct.pack("<I", data))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fifo")
    parser.add_argument("wav")
    parser.add_argument("--clock", required=True, help="file for the time-to-frame lines")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--channels", type=int, default=2)
    args = parser.parse_args()

    if not os.path.exists(args.fifo):
        os.mkfifo(args.fifo)

    # Read-write, so opening never waits for a writer and the pipe never reports end of file when
    # the app closes and reopens its device.
    fd = os.open(args.fifo, os.O_RDWR | os.O_NONBLOCK)
    fcntl.fcntl(fd, getattr(fcntl, "F_SETPIPE_SZ", 1031), PIPE_BYTES)

    frame_bytes = 4 * args.channels
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))

    with open(args.wav, "wb") as wav, open(args.clock, "w") as clock:
        wav.write(wav_header(0, args.channels, args.rate))
        pending = b""          # a partial frame
        frames = 0             # frames kept
        start = time.monotonic()
        played = 0             # frames the clock has played since `start`
        last_clock = 0.0
        last_header = start

        while not stopping:
            now = time.monotonic()
            due = int((now - start) * args.rate) - played

            if due > 0:
                want = due * frame_bytes - len(pending)
                try:
                    chunk = os.read(fd, max(want, 0)) if want > 0 else b""
                except BlockingIOError:
                    chunk = b""
                except OSError as e:
                    if e.errno != errno.EAGAIN:
                        raise
                    chunk = b""

                data = pending + chunk
                whole = len(data) // frame_bytes
                pending = data[whole * frame_bytes:]
                if whole:
                    wav.write(data[:whole * frame_bytes])
                    frames += whole
                    played += whole

                if due - whole > CATCH_UP_FRAMES:
                    # Nothing to play (the device is closed or the writer stalled): a card would
                    # run dry; start the clock again from here.
                    start = now
                    played = 0

            if now - last_clock >= CLOCK_INTERVAL:
                clock.write(f"{now:.6f} {frames}\n")
                clock.flush()
                last_clock = now

            if now - last_header >= 0.25:
                wav.flush()
                position = wav.tell()
                wav.seek(0)
                wav.write(wav_header(frames, args.channels, args.rate))
                wav.seek(position)
                wav.flush()
                last_header = now

            time.sleep(0.002)

        wav.seek(0)
        wav.write(wav_header(frames, args.channels, args.rate))
        clock.write(f"{time.monotonic():.6f} {frames}\n")

    os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
