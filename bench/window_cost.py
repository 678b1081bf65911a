#!/usr/bin/env python3
"""What the real window costs: the app as a new user runs it (the demo content in a private home, a
virtual display, a sound device paced at real time), measured from outside.

Prints one line per figure:
  - launch to a mapped window, and to a window that stops changing;
  - resident memory after start, after visiting every page at 100 %, and again at 150 %;
  - CPU of the message thread and of the whole app per second of wall time: window open and idle,
    playing on the sequencer page at 100 % and at 150 %, and playing with the window unmapped.

Usage (after a build): python3 bench/window_cost.py build [seconds per CPU figure, default 10]
"""

import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "window"))

from design import Design  # noqa: E402
from desktop import Display, poll  # noqa: E402
from mapping import _choose_row  # noqa: E402
from window_test import App, make_home, measure_editor, Report  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def find(build, relative, name):
    path = os.path.join(build, relative)
    if os.path.exists(path):
        return path
    for root, _, files in os.walk(build):
        if name in files and os.access(os.path.join(root, name), os.X_OK):
            return os.path.join(root, name)
    raise SystemExit(f"{name} not found under {build}: build the app first")


def cpu_ticks(pid):
    """(message thread, whole process) CPU ticks so far. The message thread is the process's first."""
    def ticks(path):
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    return ticks(f"/proc/{pid}/task/{pid}/stat"), ticks(f"/proc/{pid}/stat")


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def cpu_percent(pid, seconds):
    start_main, start_all = cpu_ticks(pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    end_main, end_all = cpu_ticks(pid)
    return 100.0 * (end_main - start_main) / TICKS / wall, 100.0 * (end_all - start_all) / TICKS / wall


def settle(window, timeout=20.0, quiet=1.5):
    """Seconds until screenshots stop changing for `quiet` seconds."""
    t0 = time.monotonic()
    last, last_change = window.screenshot(), time.monotonic()
    while time.monotonic() - t0 < timeout:
        time.sleep(0.2)
        shot = window.screenshot()
        if shot.width != last.width or shot.height != last.height or shot.changed_pixels(last) > 0:
            last, last_change = shot, time.monotonic()
        elif time.monotonic() - last_change >= quiet:
            break
    return last_change


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0

    class Args:
        pass

    args = Args()
    args.app = find(build, "ZORV_artefacts/RelWithDebInfo/Standalone/ZORV", "ZORV")
    args.installer = find(build, "tools/zorv_install_artefacts/RelWithDebInfo/zorv_install", "zorv_install")
    args.pack = os.path.join(build, "generated/demo/Samples/samples.kpak")
    args.presets = os.path.join(build, "generated/content/presets")
    args.mappings = os.path.join(build, "generated/content/resources")
    args.manual = os.path.join(build, "generated/manual/manual.html")
    out = tempfile.mkdtemp(prefix="zorv-window-cost-")
    args.out = out
    design = Design(os.path.join(build, "generated/design/figma-elements.json"))

    display = Display(2560, 2048, os.path.join(out, "xvfb.log"))  # room for the window at 150 %
    home = os.path.join(out, "home")
    make_home(args, home)
    app = App(args, display, home, "cost")
    try:
        app.launch()
        t_launch = time.monotonic()
        if app.find_window(20) is None:
            raise SystemExit("the window did not open")
        t_window = time.monotonic()
        t_still = settle(app.window)
        print(f"launch to window: {t_window - t_launch:.2f} s; to a window that stops changing: {t_still - t_launch:.2f} s")
        editor = measure_editor(Report(set()), app, design, "cost")
        pid = app.process.pid
        away = editor.point("caption_tips")
        app.window.move(*away)

        print(f"resident after start: {resident_mb(pid):.0f} MB")
        main_cpu, all_cpu = cpu_percent(pid, seconds)
        print(f"idle, window open: message thread {main_cpu:.2f} %, app {all_cpu:.2f} % of one core")

        def visit_everything():
            """The sequencer page, the MIDI mapping page (options menu) and back to the kit page."""
            editor.click("beatmaker")
            time.sleep(1.0)
            before = app.window.screenshot()
            _, options_y, _, options_h = editor.rect("options")
            editor.click("options")
            _choose_row(app.window, before, options_y + options_h, 6, 2, editor.scale())
            time.sleep(1.0)
            editor.click("home")
            time.sleep(1.0)
            app.window.move(*editor.point("caption_tips"))

        visit_everything()
        print(f"resident after every page at 100 %: {resident_mb(pid):.0f} MB")

        editor.click("beatmaker")
        app.window.move(*away)
        time.sleep(1.0)
        editor.click("play")
        app.window.move(*away)
        time.sleep(1.0)
        main_cpu, all_cpu = cpu_percent(pid, seconds)
        print(f"playing, sequencer page at 100 %: message thread {main_cpu:.2f} %, app {all_cpu:.2f} %")

        display.run("xdotool", "windowunmap", str(app.window.id))
        time.sleep(1.0)
        main_cpu, all_cpu = cpu_percent(pid, seconds)
        print(f"playing, window unmapped: message thread {main_cpu:.2f} %, app {all_cpu:.2f} %")
        display.run("xdotool", "windowmap", str(app.window.id))
        time.sleep(1.0)

        # 150 %: the resize corner dragged as a user would.
        _, _, ww, wh = app.window.geometry()
        app.window.drag(ww - 3, wh - 3, 600, 600, steps=20)  # past the largest size: 150 %
        time.sleep(2.0)
        app.window.move(*editor.point("caption_tips"))
        print(f"editor after the corner drag: {editor.size()[0]} x {editor.size()[1]}")
        main_cpu, all_cpu = cpu_percent(pid, seconds)
        print(f"playing, sequencer page at 150 %: message thread {main_cpu:.2f} %, app {all_cpu:.2f} %")
        editor.click("play")
        visit_everything()
        print(f"resident after every page at 150 %: {resident_mb(pid):.0f} MB")
        time.sleep(3.0)
        main_cpu, all_cpu = cpu_percent(pid, seconds)
        print(f"idle at 150 %: message thread {main_cpu:.2f} %, app {all_cpu:.2f} %")
    finally:
        app.stop()
        display.stop()
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
