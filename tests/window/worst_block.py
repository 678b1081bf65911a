#!/usr/bin/env python3
"""Measures how late the app's audio thread gets under CPU load: the app plays the default beat into
the paced sound device (pcm_pacer.py, itself in the real-time class as a sound card's clock would
be) while busy processes keep every core loaded, and the capture's clock gives the longest time the
device waited for audio.

    worst_block.py --app build/.../ZORV --installer ... --pack ... --presets ... --mappings ...
                   --manual ... --design ... --out build/worst-block [--normal-class] [--load 16]

--normal-class runs the app without CAP_SYS_NICE (setpriv), so with an RLIMIT_RTPRIO of 0 its audio
thread keeps the normal class. Run as root (the pacer's real-time class and setpriv need it).
"""

import argparse
import os
import stat
import subprocess
import sys
import time

from audio_check import Capture
from design import Design
import window_test as wt

BLOCK_MS = 1000.0 * 512 / 44100


def waits(capture, start_time, end_time):
    """Every time in ms, between two monotonic times, that the device asked for audio and got none
    for longer than two blocks (late blocks). A wait across a gap in the device's own clock (the
    reader, in the real-time class, did not run: the whole machine paused) is not the app's."""
    found, since = [], None
    for i in range(1, len(capture.times)):
        if not start_time <= capture.times[i] <= end_time or capture.counts[i - 1] == 0:
            continue
        if 1000.0 * (capture.times[i] - capture.times[i - 1]) > 2 * BLOCK_MS:
            since = capture.times[i]
        elif capture.counts[i] != capture.counts[i - 1]:
            if since is not None and 1000.0 * (capture.times[i] - since) > 2 * BLOCK_MS:
                found.append(1000.0 * (capture.times[i] - since))
            since = capture.times[i]
        elif since is None:
            since = capture.times[i - 1]
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for key in ("app", "installer", "pack", "presets", "mappings", "manual", "design", "out"):
        parser.add_argument("--" + key, required=True)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--load", type=int, default=2 * os.cpu_count(), help="busy processes")
    parser.add_argument("--normal-class", action="store_true")
    args = parser.parse_args()
    for key in ("app", "installer", "pack", "presets", "mappings", "manual", "design", "out"):
        setattr(args, key, os.path.abspath(getattr(args, key)))
    os.makedirs(args.out, exist_ok=True)

    if args.normal_class:
        wrapper = os.path.join(args.out, "app-normal-class.sh")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\nexec setpriv --bounding-set -sys_nice --inh-caps -sys_nice -- "{args.app}" "$@"\n')
        os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
        args.app = wrapper

    home = os.path.join(args.out, "home")
    presets_root = wt.make_home(args, home)
    design = Design(args.design)
    wt.write_user_settings(presets_root, int(design.width), True)
    display = wt.Display(*wt.SCREEN, os.path.join(args.out, "xvfb.log"))
    app = wt.App(args, display, home, "worst-block")
    load = []
    try:
        os.sched_setscheduler(app.pacer.pid, os.SCHED_FIFO, os.sched_param(80))
        app.launch()
        if not app.find_window(30):
            raise RuntimeError("no window")
        wt.wait_still(app.window, 30)
        editor = wt.measure_editor(wt.Report([]), app, design, "worst-block")
        editor.click("beatmaker")
        time.sleep(1.0)

        load = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.load)]
        time.sleep(1.0)
        t_play = editor.click("play")
        time.sleep(args.seconds)
        t_stop = editor.click("play")
        for process in load:
            process.kill()
        load = []

        capture = Capture(app.wav, app.clock)
        late = waits(capture, t_play + 0.5, t_stop)
        worst = max(late, default=0.0)
        print(f"{'normal class' if args.normal_class else 'as started'}: {args.load} busy processes on "
              f"{os.cpu_count()} cores, {args.seconds:g} s playing: {len(late)} waits for audio longer than "
              f"two blocks ({2 * BLOCK_MS:.1f} ms), the longest {worst:.0f} ms {sorted(round(w) for w in late)}")
    finally:
        for process in load:
            process.kill()
        app.stop()
        display.stop()
    with open(os.path.join(args.out, "worst-block.log")) as f:
        for line in f:
            if line.startswith("ZORV: the audio thread"):
                print(line.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
