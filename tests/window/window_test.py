#!/usr/bin/env python3
"""Runs the standalone app in a real window on a virtual display, with a sound device that plays at
real-time pace into a capture, and uses it as a person would: pointer clicks and drags, then quits
with the window's close button. Prints PASS or FAIL for each check; exits 1 if any failed.

Everything the app reads or writes lives in a private home folder under the output folder; the
user's own folders are never touched.
"""

import argparse
import os
import shutil
import subprocess
import sys
import threading
import time
import traceback
import xml.etree.ElementTree as ET

from app_state import parameter_value, plugin_state
from audio_check import Capture, grid_deviation, tail_peak_db
from damage import paints_within
from design import Design, Editor
from desktop import Display, Window, poll
from drag_out import check_drag_out
from drop_in import check_drop_in
from mapping import check_mapping
from options import check_options, stub_browser_folder
from shell import check_framework_settings, check_quitting, check_title_bar, click_close_button

TITLE = "ZORV"
RATE = 44100
SIXTEENTH = RATE * 60.0 / 120.0 / 4.0  # frames: the default beat is 120 BPM
GRID_TOLERANCE_MS = 1.0
SILENCE_DB = -60.0
BLOCK = 512                     # frames the app writes at a time (the device's block size)
STALL_LIMIT_MS = 100.0          # a dropout a listener hears; a busy machine gives tens of ms
SCREEN = (2560, 2048)
# The app with the demo pack, after the beat played and the kit, sequencer and mapping pages were shown
# at 100 %: about 360 MB measured; art held decoded at twice its size, as it once was, adds about 230 MB.
RESIDENT_BOUND_MB = 420


class Report:
    """PASS or FAIL per check. A check that needs a part of the window named in `pending` (not in
    the app yet) is run but reported as SKIP, with what it saw."""

    def __init__(self, pending):
        self.pending = set(pending)
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def check(self, name, ok, detail="", needs=None):
        if needs in self.pending:
            print(f"SKIP  {name} (waits for {needs}; saw {'PASS' if ok else 'FAIL'}"
                  + (f": {detail})" if detail else ")"), flush=True)
            self.skipped += 1
            return ok
        print(f"{'PASS' if ok else 'FAIL'}  {name}" + (f": {detail}" if detail else ""), flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return ok

    def note(self, text):
        print(f"      {text}", flush=True)


class App:
    """One run of the app: its private home, sound device and window."""

    def __init__(self, args, display, home, name):
        self.args, self.display, self.home, self.name = args, display, home, name
        self.out = args.out
        self.fifo = os.path.join(home, "pcm.fifo")
        self.wav = os.path.join(self.out, f"{name}.wav")
        self.clock = os.path.join(self.out, f"{name}-clock.txt")
        self.log = open(os.path.join(self.out, f"{name}.log"), "w")
        self.process = None
        self.window = None
        self.pacer = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "pcm_pacer.py"),
                                       self.fifo, self.wav, "--clock", self.clock],
                                      stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)

    def launch(self):
        if not poll(lambda: os.path.exists(self.clock), 10):
            raise RuntimeError("the sound device (pcm_pacer.py) did not start")
        self.process = subprocess.Popen([self.args.app], env=private_environment(self.home, self.display.env),
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                        cwd=self.home)

    def find_window(self, timeout):
        self.window = Window.find(self.display, TITLE, timeout)
        return self.window

    def capture(self):
        return Capture(self.wav, self.clock)

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.pacer.poll() is None:
            self.pacer.terminate()
            self.pacer.wait(10)
        if not self.log.closed:
            self.log.close()


def private_environment(home, base):
    """`base` with every per-user location the app, the UI framework, fontconfig or ALSA derive
    pointing into the private home."""
    env = dict(base)
    for key in list(env):
        if key.startswith("XDG_") or key.startswith("ALSA_"):
            del env[key]
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               PATH=stub_browser_folder(home) + os.pathsep + env.get("PATH", ""))
    return env


def make_home(args, home):
    if os.path.exists(home):
        shutil.rmtree(home)
    os.makedirs(home)
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write('pcm.!default { type asym; playback.pcm "app_play"; capture.pcm "null" }\n'
                'pcm.app_play { type plug; slave { pcm "app_file"; format FLOAT_LE; rate 44100; channels 2 } }\n'
                f'pcm.app_file {{ type file; slave.pcm "null"; file "{os.path.join(home, "pcm.fifo")}"; format "raw" }}\n')
    os.mkfifo(os.path.join(home, "pcm.fifo"))

    # The demo content, installed as the run command installs it, into the private home.
    result = subprocess.run([args.installer, args.pack, args.presets, "--mappings", args.mappings, "--manual", args.manual],
                            env=private_environment(home, os.environ), capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"the content installer failed: {result.stdout}{result.stderr}")
    root = os.path.join(home, "Documents", "Kestrune Audio", "ZORV")
    if not os.path.isdir(os.path.join(root, "Beats")):
        raise RuntimeError(f"the content installer did not fill {root}")
    return root


def write_user_settings(presets_root, width, keyboard_visible):
    settings = os.path.join(presets_root, "Settings")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "user_settings.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<UserSettings>\n'
                f'  <WindowSize width="{width}"/>\n  <TopBar keyboardVisible="{1 if keyboard_visible else 0}"/>\n'
                '</UserSettings>\n')


def remembered_width(presets_root):
    """The window width in the user settings file, or None."""
    size = ET.parse(os.path.join(presets_root, "Settings", "user_settings.xml")).getroot().find("WindowSize")
    return int(size.get("width")) if size is not None else None


def wait_still(window, timeout, still_for=1.0, interval=0.25):
    """Waits until the window has shown the same picture for `still_for` seconds (a pack load's
    progress has stopped moving); returns that picture, or None on time-out."""
    since = [time.monotonic(), window.screenshot()]

    def still():
        shot = window.screenshot()
        if shot.rgb != since[1].rgb:
            since[:] = [time.monotonic(), shot]
            return None
        return shot if time.monotonic() - since[0] >= still_for else None

    return poll(still, timeout, interval)


def wait_silence(app, timeout):
    """Polls the capture until its latest 0.3 s are below the silence level; returns the level."""
    def quiet():
        level = tail_peak_db(app.wav, 0.3)
        return level if level is not None and level < SILENCE_DB else None

    time.sleep(0.3)
    return poll(quiet, timeout, 0.1)


def check_beat(report, capture, t_since, t_play, t_stop, label):
    """The checks on one stretch of playing: silence before it, the first sound soon after the
    click, hits on the sixteenth grid, real-time pace, no hit after Stop. Returns the peak level."""
    play = capture.frame_at(t_play)
    stop = capture.frame_at(t_stop)

    since = capture.frame_at(t_since)
    report.check(f"{label}: silence before Play", play - since >= RATE // 2 and capture.peak_db(since, play) < SILENCE_DB,
                 f"peak {capture.peak_db(since, play):.1f} dBFS over the {(play - since) / RATE:.1f} s before the click")

    pace = (stop - play) / ((t_stop - t_play) * RATE)
    report.check(f"{label}: the device plays at real-time pace", 0.9 < pace < 1.1,
                 f"{pace:.3f} x real time between the clicks")
    stall = capture.longest_stall(t_play, t_stop) * 1000.0
    report.check(f"{label}: the audio thread keeps up while playing", stall < STALL_LIMIT_MS,
                 f"longest wait for audio {stall:.0f} ms (a block is {1000.0 * BLOCK / RATE:.1f} ms)")

    first = next((i for i in range(max(0, play - RATE), stop) if capture.peak[i] > 10 ** (SILENCE_DB / 20)), None)
    latency = None if first is None else (first - play) * 1000.0 / RATE
    report.check(f"{label}: sound starts after the Play click", latency is not None and 0 <= latency < 500,
                 "no sound" if latency is None else f"{latency:.0f} ms after the click (frame {play}, first sound {first})")

    onsets = capture.onsets(play, stop)
    deviation = grid_deviation(onsets, SIXTEENTH)
    worst = max((abs(d) for d in deviation), default=0.0) * 1000.0 / RATE
    span = (onsets[-1] - onsets[0]) / RATE if onsets else 0.0
    report.check(f"{label}: hits on the 120 BPM sixteenth grid", len(onsets) >= 6 and span >= 2.0
                 and worst <= GRID_TOLERANCE_MS,
                 f"{len(onsets)} onsets over {span:.2f} s, worst {worst:.2f} ms off the grid")

    # The app takes as long to act on Stop as it took to act on Play: on a busy machine a hit due
    # within that time after the click may still sound. 100 ms is the least allowed.
    reaction = max(0.1, (latency or 0.0) / 1000.0 + 0.05)
    late = capture.onsets(stop + int(reaction * RATE))
    report.check(f"{label}: no hit after Stop", not late,
                 f"none later than {reaction:.3f} s" if not late
                 else f"hits {[round((o - stop) / RATE, 3) for o in late]} s after (allowed {reaction:.3f} s)")
    return capture.peak_db(play, stop)


def quit_app(report, app, editor, label):
    """Clicks the title bar's close button; the app saves and exits with 0."""
    click_close_button(app, editor)
    code = app.wait_exit(30)
    report.check(f"{label}: the close button quits the app cleanly", code == 0,
                 "still running after 30 s" if code is None else f"exit code {code}")
    app.stop()
    settings = os.path.join(app.home, ".config", "ZORV.settings")
    state = plugin_state(settings) if os.path.exists(settings) else None
    report.check(f"{label}: the app saved its state on quit", state is not None, settings)
    return state


def run(args, report):
    os.makedirs(args.out, exist_ok=True)
    for name in os.listdir(args.out):
        if name.endswith((".png", ".wav", ".log", "-clock.txt")):
            os.remove(os.path.join(args.out, name))
    home = os.path.join(args.out, "home")
    presets_root = make_home(args, home)
    report.note(f"private home {home}")

    display = Display(*SCREEN, os.path.join(args.out, "xvfb.log"))
    apps = []
    try:
        scenario(args, report, display, home, presets_root, apps)
    except Exception:
        # A window lost mid-scenario: say whether the app behind it died, and how.
        for app in apps:
            if app.process is not None:
                report.note(f"{app.name}: see {app.name}.log")
                describe_process(report, app.process)
        raise
    finally:
        for app in apps:
            app.stop()
        display.stop()


def describe_process(report, process):
    """Where a process that should have shown a window is: exited, or each thread's wait."""
    if process.poll() is not None:
        report.note(f"the app exited with {process.returncode}")
        return
    tasks = f"/proc/{process.pid}/task"
    for task in sorted(os.listdir(tasks)):
        with open(f"{tasks}/{task}/comm") as comm, open(f"{tasks}/{task}/wchan") as wchan:
            report.note(f"app thread {task} ({comm.read().strip()}) waits in {wchan.read().strip() or '-'}")


def start(args, report, display, home, name, apps):
    t0 = time.monotonic()
    app = App(args, display, home, name)
    apps.append(app)
    app.launch()
    found = app.find_window(30)
    report.check(f"{name}: the window opens", found is not None,
                 f"after {time.monotonic() - t0:.1f} s" if found else "no window within 30 s")
    if not found:
        describe_process(report, app.process)
        raise RuntimeError("no window")
    still = wait_still(app.window, 30)
    report.check(f"{name}: the window settles (content loaded)", still is not None,
                 f"{time.monotonic() - t0:.1f} s after launch")
    return app


def play_for(app, start_click, stop_click, seconds, during=None):
    """Clicks Play, waits for the sound to come (a busy machine may pass the click on late), lets it
    play for `seconds` (calling `during(time the sound came)` on the way) and clicks Stop; returns
    the two click times."""
    t_play = start_click()

    def sounding():
        level = tail_peak_db(app.wav, 0.1)
        return level is not None and level > SILENCE_DB

    poll(sounding, 15)
    t_sound = time.monotonic()
    if during:
        during(t_sound)
    remaining = t_sound + seconds - time.monotonic()
    if remaining > 0:
        time.sleep(remaining)
    return t_play, stop_click()


def check_idle_paints(report, app, editor, label):
    """With nothing changing and the pointer away, the window paints nothing for a second but the
    sample memory readout, which follows the pack's round robins as they load; the same count sees the
    paints a hovered button makes, so a quiet second is not a blind one."""
    app.window.move(*editor.point("caption_tips"))
    time.sleep(0.5)
    memory = [tuple(int(round(v)) for v in editor.rect("mem"))]
    idle = paints_within(app.display.name, app.window.id, 1.0, memory)
    idle_areas = getattr(paints_within, "last_areas", [])
    timer = threading.Timer(0.2, lambda: app.window.move(*editor.point("beat_inc")))
    timer.start()
    hovered = paints_within(app.display.name, app.window.id, 1.0)
    timer.join()
    app.window.move(*editor.point("caption_tips"))
    report.check(f"{label}: the idle window paints nothing for a second but the memory readout", idle == 0 and hovered is not None and hovered > 0,
                 f"{idle} paints while idle {idle_areas}, {hovered} while a button is hovered")


def check_resident_memory(report, app, label, bound_mb):
    """The app's resident memory, read from /proc, stays under the bound."""
    with open(f"/proc/{app.process.pid}/status") as f:
        resident = next((int(line.split()[1]) / 1024.0 for line in f if line.startswith("VmRSS:")), None)
    report.check(f"{label}: resident memory after every page stays under {bound_mb} MB",
                 resident is not None and resident < bound_mb, f"{resident:.0f} MB" if resident is not None else "unknown")


def measure_editor(report, app, design, label):
    """Finds the editor inside the window from the window's size and the editor's first size (the
    design's size: normal width, drawer open): an even border on three sides, the title bar on top."""
    _, _, width, height = app.window.geometry()
    border = (width - design.width) / 2
    top = height - border - design.height
    report.check(f"{label}: the window holds the design at scale 1.0 under a title bar",
                 0 <= border <= 10 and 20 <= top - border <= 40,
                 f"window {width} x {height}: border {border:g}, title bar {top - border:g}")
    return Editor(app.window, design, border, top, border, border)


def wait_change(window, region, before, enough=1, timeout=15.0):
    """Polls screenshots until at least `enough` pixels of `region(shot)` differ from `before`;
    returns the last (shot, changed pixels)."""
    result = [None, 0]

    def changed():
        shot = window.screenshot()
        count = region(shot).changed_pixels(before)
        result[:] = [shot, count]
        return count >= enough

    poll(changed, timeout, 0.1)
    return result


def lit_button(editor, shot, names):
    """The button that looks least like the others (the lit one in a row of equal buttons), or
    None when none stands out."""
    crops = [editor.crop(shot, name) for name in names]
    size = min(c.width for c in crops), min(c.height for c in crops)
    crops = [c.crop(0, 0, *size) for c in crops]
    scores = []
    for i, crop in enumerate(crops):
        others = sorted(crop.mean_difference(other) for j, other in enumerate(crops) if j != i)
        scores.append(others[len(others) // 2])
    ranked = sorted(range(len(names)), key=lambda i: scores[i], reverse=True)
    return names[ranked[0]] if scores[ranked[0]] > 2 * scores[ranked[1]] else None


def lanes_rect(editor):
    """The ten step lanes' area in window pixels."""
    x, y, w, _ = editor.rect("lane0_steps")
    _, y9, _, h9 = editor.rect("lane9_steps")
    return x, y, w, y9 + h9 - y


def hits_in_lane(pattern, lane, bar_index=0):
    """Steps with at least one sounding substep in a lane of one bar of a pattern element."""
    count = 0
    for bar in pattern.iter("Bar"):
        if bar.get("index") != str(bar_index):
            continue
        for element in bar.findall("Lane"):
            if element.get("index") == str(lane):
                count += sum(1 for step in element.findall("Step") if step.find("Substep") is not None)
    return count


def bar_content(pattern, bar_index):
    """A bar's lanes as comparable text (the bar's own index left out), or None when absent."""
    for bar in pattern.iter("Bar"):
        if bar.get("index") == str(bar_index):
            return "".join(ET.tostring(lane, encoding="unicode") for lane in bar.findall("Lane"))
    return None


def saved_info(state, name):
    info = state.find("KitInfo") if state is not None else None
    return info.get(name) if info is not None else None


def browse(report, app, editor, arrow, area, what):
    """Clicks an arrow and waits for its text area to show another name and the window to settle
    (the load done); returns whether the area changed."""
    region = lambda shot: editor.crop(shot, area)
    before = app.window.screenshot()
    editor.click(arrow)
    editor.window.move(*editor.point("caption_tips"))
    _, count = wait_change(app.window, region, region(before), 20)
    wait_still(app.window, 20)
    return report.check(f"run1: {arrow} shows another {what}", count >= 20, f"{count} pixels of {area} changed")


def choose_beat(app, editor, presets_root, folder, picture):
    """Opens the beat menu with a click on the beat's name, points at a folder's row (rows are the
    installed folders in name order) and clicks the first entry of the submenu that opens beside
    it; the menu is closed with Escape when no submenu came. Returns whether the entry was clicked."""
    beats = os.path.join(presets_root, "Beats")
    folders = sorted((name for name in os.listdir(beats) if os.path.isdir(os.path.join(beats, name))), key=str.lower)
    s = editor.scale()
    gap, padding, row = 2 * s, 4 * s, 24 * s     # the menu's spacing in design pixels, scaled
    x, y, _, h = editor.rect("beat_selection")
    # Low in the folder's row: the submenu's first row lies at that height too.
    row_y = y + h + 2 * gap + 2 * padding + (folders.index(folder) + 0.5) * row

    def changed(shot, reference):
        """The columns of the row's line that differ from `reference`."""
        a, b = shot.crop(0, row_y, shot.width, 1).rgb, reference.crop(0, row_y, shot.width, 1).rgb
        return [i // 3 for i in range(0, len(a), 3) if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 24]

    closed = app.window.screenshot()
    editor.click("beat_selection")
    menu = poll(lambda: changed(app.window.screenshot(), closed), 10, 0.1)
    if menu:
        # The submenu opens to the right of the menu, or to its left where the window ends.
        app.window.move(x + 20 * s, row_y)
        outside = lambda: [c for c in changed(app.window.screenshot(), closed) if c < menu[0] - 10 * s or c > menu[-1] + 10 * s]
        submenu = poll(lambda: (lambda cols: cols if len(cols) > 40 * s else None)(outside()), 10, 0.2)
    if menu:
        app.window.screenshot().save_png(picture)
    if not menu or not submenu:
        app.window.key("Escape")
        return False
    app.window.click(submenu[len(submenu) // 2], row_y)
    app.window.move(*editor.point("caption_tips"))
    wait_still(app.window, 20)
    return True


def editor_region(shot, editor, name, scale):
    """An element's rectangle in a screenshot taken at another scale than the editor's current one."""
    x, y, w, h = editor.design.rect(name)
    return shot.crop(editor.left + x * scale, editor.top + y * scale, w * scale, h * scale)


def scenario(args, report, display, home, presets_root, apps):
    """A new user's first session at the normal size: another beat from the arrows and the demo
    beat back from the beat menu, another kit, another variation of the selected drum, the page
    tabs, the default beat played and stopped on the sequencer page (the capture checked), a step
    painted, the volume knob turned down, a lane diced, bar 1 copied into bar 2, the keyboard
    drawer closed and opened, the window dragged up to 1.5 by its corner, and the close button. Then a second start, which opens at the size the first was left at, where a beat is saved through the options menu and the manual and the about page's account entry are opened in a stand-in browser."""
    design = Design(args.design)
    out = lambda name: os.path.join(args.out, name)
    closed_height = design.rect("background")[1] + design.rect("background")[3]

    # A new user's first start: the normal width, the keyboard drawer open.
    write_user_settings(presets_root, int(design.width), True)
    app = start(args, report, display, home, "run1", apps)
    editor = measure_editor(report, app, design, "run1")
    page = lambda shot: editor.crop(shot, "background")
    most_of_page = lambda: 0.2 * design.rect("background")[2] * design.rect("background")[3] * editor.scale() ** 2

    kit = app.window.screenshot()
    kit.save_png(out("window-1000-kit.png"))
    check_title_bar(report, kit, editor, out("window-title-bar.png"), "run1")

    # The beat arrows load another beat, and the beat menu brings back the demo beat, which the
    # playing and editing below expect; then the kit arrows load another kit (a beat load would
    # bring its own kit), and the drum arrows step the selected drum's variation.
    browse(report, app, editor, "beat_inc", "beat_selection", "beat")
    chosen = choose_beat(app, editor, presets_root, "Demo", out("window-1000-beat-menu.png"))
    shown = editor.crop(app.window.screenshot(), "beat_selection").mean_difference(editor.crop(kit, "beat_selection"))
    report.check("run1: the beat menu's entry brings back the demo beat", chosen and shown < 2,
                 f"beat_selection differs from the first start's by {shown:.1f} of 255"
                 + ("" if chosen else "; the submenu did not open"))
    browse(report, app, editor, "kit_inc", "kit_selection", "kit")
    browse(report, app, editor, "drum_inc", "select_drum", "variation of the selected drum")
    kit = wait_still(app.window, 10) or app.window.screenshot()

    editor.click("beatmaker")
    _, count = wait_change(app.window, page, page(kit), most_of_page())
    report.check("run1: the SEQUENCER tab shows the sequencer page", count > most_of_page(),
                 f"{count} pixels of the page changed")
    sequencer = wait_still(app.window, 10) or app.window.screenshot()
    sequencer.save_png(out("window-1000-sequencer.png"))

    # Play on the first bar; while it plays, the playhead walks the steps, and a click on the
    # second bar's button switches the playing bar (the beat goes on without a restart).
    bars = [f"btn_bar{i}" for i in range(1, 9)]
    editor.click("btn_bar1")
    time.sleep(0.3)
    shots = {}

    def while_playing(t_sound):
        time.sleep(max(0.0, t_sound + 0.5 - time.monotonic()))
        shots["first"] = app.window.screenshot()
        shots["playhead"] = wait_change(app.window, lanes, lanes(shots["first"]), 21, 3.0)[1]
        editor.click("btn_bar2")
        editor.window.move(*editor.point("caption_tips"))  # no hover shading on the buttons
        def second_lit():
            shots["switched"] = lit_button(editor, app.window.screenshot(), bars)
            return shots["switched"] == "btn_bar2"

        poll(second_lit, 5, 0.2)

    lanes = lambda shot: shot.crop(*lanes_rect(editor))
    t_play, t_stop = play_for(app, lambda: editor.click("play"), lambda: editor.click("play"), 4.6, while_playing)
    shots["first"].save_png(out("window-1000-sequencer-playing.png"))
    report.check("run1: the playhead walks the steps", shots["playhead"] > 20,
                 f"{shots['playhead']} pixels of the step lanes changed", needs="display refresh")
    first = lit_button(editor, shots["first"], bars)
    report.check("run1: a bar button clicked while playing lights up as the playing bar",
                 (first, shots["switched"]) == ("btn_bar1", "btn_bar2"), f"{first} lit, then {shots['switched']}",
                 needs="bar buttons")

    quiet = wait_silence(app, 8)
    report.check("run1: silence after Stop", quiet is not None,
                 f"below {SILENCE_DB:g} dBFS {time.monotonic() - t_stop:.1f} s after the click" if quiet else "")
    capture = app.capture()
    loud = check_beat(report, capture, 0.0, t_play, t_stop, "run1")
    report.check("run1: the capture holds only finite samples", capture.non_finite() == 0)
    check_drag_out(report, editor, args.out, "run1")
    # Targets that accept with another action than the copy proposed still get the file.
    for answer in ("move", "link"):
        check_drag_out(report, editor, args.out, "run1", answer)
    dropped = check_drop_in(report, editor, args.out, "run1")

    # A step painted into the tenth lane, empty in the first bar of the default beat.
    editor.click("btn_bar1")
    time.sleep(0.3)
    steps = lambda shot: editor.crop(shot, "lane9_steps")
    before = app.window.screenshot()
    editor.click("lane9_steps", 0.5 / 8, 0.3)
    _, count = wait_change(app.window, steps, steps(before), 20)
    report.check("run1: a click in a step lane paints a step", count > 20, f"{count} pixels of the lane changed")

    # The master volume knob, dragged down: its readout shows the value while the knob is held...
    readout = lambda shot: editor.crop(shot, "master_vol_readout")
    idle = readout(app.window.screenshot())
    held, count = editor.drag("master_vol", 0, 60, while_held=lambda: wait_change(app.window, readout, idle, 10, 5.0))
    held.crop(*editor.rect("topbar")).save_png(out("window-1000-volume-held.png"))
    report.check("run1: the volume readout shows the value while the knob is dragged", count > 10,
                 f"{count} pixels of the readout changed", needs="display refresh")

    # ... and the beat plays quieter.
    time.sleep(0.3)
    t_play, t_stop = play_for(app, lambda: editor.click("play"), lambda: editor.click("play"), 2.5)
    wait_silence(app, 8)
    capture = app.capture()
    soft = capture.peak_db(capture.frame_at(t_play), capture.frame_at(t_stop))
    report.check("run1: the beat plays quieter after the volume knob was turned down", soft < loud - 3.0,
                 f"peak {loud:.1f} dBFS before, {soft:.1f} dBFS after")

    # The first lane's dice rewrites its steps in the bar shown (bar 1); then bar 1 is copied, bar 2
    # shown and the copy pasted there: the lanes look as bar 1's did.
    editor.click("btn_bar1")
    editor.window.move(*editor.point("caption_tips"))
    steps = lambda shot: editor.crop(shot, "lane0_steps")
    before = wait_still(app.window, 10) or app.window.screenshot()
    editor.click("lane0_dice")
    editor.window.move(*editor.point("caption_tips"))
    _, count = wait_change(app.window, steps, steps(before), 20)
    report.check("run1: the first lane's dice changes its steps", count > 20, f"{count} pixels of the lane changed")

    bar1 = wait_still(app.window, 10) or app.window.screenshot()
    editor.click("measure_copy")
    editor.click("btn_bar2")
    editor.window.move(*editor.point("caption_tips"))
    _, count = wait_change(app.window, lanes, lanes(bar1), 20)
    report.check("run1: bar 2's button shows another bar", count > 20, f"{count} pixels of the step lanes changed",
                 needs="bar buttons")
    editor.click("measure_paste")
    editor.window.move(*editor.point("caption_tips"))
    pasted = poll(lambda: lanes(app.window.screenshot()).changed_pixels(lanes(bar1)) == 0, 10, 0.2)
    count = lanes(app.window.screenshot()).changed_pixels(lanes(bar1))
    report.check("run1: bar 1 pasted into bar 2 looks as bar 1", pasted, f"{count} pixels of the step lanes differ",
                 needs="bar buttons")

    # The keyboard drawer: the height follows, the width stays.
    for action, design_height in (("closes", closed_height), ("opens", design.height)):
        _, _, _, height_before = app.window.geometry()
        editor.click("keyboard_drawer_btn")
        poll(lambda: app.window.geometry()[3] != height_before, 15)
        width, height = editor.size()
        expected = width * design_height / design.width
        report.check(f"run1: the keyboard drawer {action}", width == design.width and abs(height - expected) <= 2,
                     f"editor {width} x {height}, expected {design.width:g} x {expected:.0f}")
        if action == "closes":
            (wait_still(app.window, 10) or app.window.screenshot()).save_png(out("window-1000-drawer-closed.png"))

    check_mapping(report, app, editor, presets_root, args.out, "run1")

    editor.click("home")
    _, count = wait_change(app.window, page, page(sequencer), most_of_page())
    report.check("run1: the KIT tab shows the kit page again", count > most_of_page(),
                 f"{count} pixels of the page changed")
    kit = wait_still(app.window, 10) or app.window.screenshot()
    # The kit, sequencer and mapping pages have all been shown (and the beat played): their art is
    # within the budget. The pack has long loaded: nothing changes, so nothing is painted.
    check_resident_memory(report, app, "run1", RESIDENT_BOUND_MB)
    check_idle_paints(report, app, editor, "run1")

    # The bottom-right resize corner, dragged past the largest size: the design scales to 1.5.
    width, height = editor.size()
    app.window.drag(editor.left + width - 5, editor.top + height - 5, 600, 600, steps=20)
    poll(lambda: editor.size()[0] != width, 15)
    large = wait_still(app.window, 10) or app.window.screenshot()
    width, height = editor.size()
    report.check("run1: dragging the resize corner scales the window up to 1.5", width == 1.5 * design.width
                 and abs(height - 1.5 * design.height) <= 2, f"editor {width} x {height}")
    large.save_png(out("window-1500-kit.png"))

    small_top = editor_region(kit, editor, "topbar", 1.0)
    large_top = editor_region(large, editor, "topbar", 1.5).scaled(small_top.width, small_top.height)
    difference = large_top.mean_difference(small_top)
    report.check("run1: the top bar at 1.5 is the top bar at 1.0, scaled", difference < 4,
                 f"mean difference {difference:.1f} of 255")

    editor.click("beatmaker")
    _, count = wait_change(app.window, page, page(large), most_of_page())
    report.check("run1: at 1.5 the SEQUENCER tab shows the sequencer page", count > most_of_page(),
                 f"{count} pixels of the page changed")
    (wait_still(app.window, 10) or app.window.screenshot()).save_png(out("window-1500-sequencer.png"))

    state = quit_app(report, app, editor, "run1")
    with open(out("run1.log")) as f:
        realtime = [line.strip() for line in f if line.startswith("ZORV: the audio thread")]
    report.check("run1: the audio thread's scheduling class is said once", len(realtime) == 1,
                 " / ".join(realtime) or "nothing said")
    remembered = remembered_width(presets_root)
    report.check("run1: the window width is remembered", remembered == 1.5 * design.width,
                 f"user settings width {remembered}")
    if state is not None:
        volume = parameter_value(state, "masterVolume")
        report.check("run1: the saved state holds the lower volume", volume is not None and volume < 0.5,
                     f"masterVolume {volume}")
        beat_file = os.path.join(presets_root, "Beats", "Demo", "120 Demo Beat.beat")
        installed = hits_in_lane(ET.parse(beat_file).getroot(), 9)
        saved = hits_in_lane(state.find("Patterns"), 9)
        report.check("run1: the saved pattern holds the painted step", saved == installed + 1,
                     f"tenth lane, bar 1: {installed} hits in the beat file, {saved} saved", needs="step edits")
        bars = [bar_content(state.find("Patterns"), i) for i in (0, 1)]
        report.check("run1: the saved bar 2 is the pasted bar 1", bars[0] is not None and bars[0] == bars[1],
                     "equal" if bars[0] == bars[1] else "they differ", needs="bar buttons")
        dropped(state)
        report.check("run1: the saved state names the demo beat chosen from the menu",
                     saved_info(state, "beatName") == "Demo/120 Demo Beat", f"beat {saved_info(state, 'beatName')!r}")
    run1_kit = saved_info(state, "kitName")

    # The second start opens at the width the first one was left at.
    app = start(args, report, display, home, "run2", apps)
    editor = Editor(app.window, design, editor.left, editor.top, editor.right, editor.bottom)
    width, height = editor.size()
    report.check("run2: the window reopens at the remembered width", width == 1.5 * design.width
                 and abs(height - 1.5 * design.height) <= 2, f"editor {width} x {height}")
    check_options(report, app, editor, presets_root, home, args.design)
    fresh = quit_app(report, app, editor, "run2")
    fresh_kit = saved_info(fresh, "kitName")
    report.check("run1: the saved state names the kit the arrows loaded", bool(run1_kit) and bool(fresh_kit)
                 and run1_kit != fresh_kit, f"run1 saved kit {run1_kit!r}, a fresh start's is {fresh_kit!r}")

    # The shell's other ways out (Ctrl+Q and the end-of-session signals), one start each at the
    # normal size, then a settings file written by the framework's own standalone shell.
    def launch(name):
        app = start(args, report, display, home, name, apps)
        return app, measure_editor(report, app, design, name)

    normal_size = lambda: write_user_settings(presets_root, int(design.width), True)
    check_quitting(report, launch, home, presets_root, args.design, args.out, normal_size)
    check_framework_settings(report, launch, home, normal_size)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--pack", required=True)
    parser.add_argument("--presets", required=True)
    parser.add_argument("--mappings", required=True)
    parser.add_argument("--manual", required=True, help="the user manual's HTML page")
    parser.add_argument("--design", required=True, help="the UI description (figma-elements.json)")
    parser.add_argument("--out", required=True)
    parser.add_argument("--pending", default="",
                        help="comma-separated parts of the window not in the app yet: their checks report SKIP")
    args = parser.parse_args()
    for key in ("app", "installer", "pack", "presets", "mappings", "manual", "design", "out"):
        setattr(args, key, os.path.abspath(getattr(args, key)))

    report = Report(filter(None, args.pending.split(",")))
    started = time.monotonic()
    try:
        run(args, report)
    except Exception:
        traceback.print_exc()
        report.check("the scenario ran to its end", False)
    print(f"window test took {time.monotonic() - started:.0f} s")
    print(f"window: {report.passed} passed, {report.failed} failed"
          + (f", {report.skipped} skipped" if report.skipped else ""))
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
