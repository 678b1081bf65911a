"""A MIDI file dropped onto a bar button from another program's window: the drag source
(zorv_dragsource, named by the ZORV_DRAGSOURCE environment variable) opens beside the app on the same
display and offers a small MIDI file written here; the pointer drags it onto the third bar's button.
The bar on show must stay as it was, the third bar must show the file's notes, and the state the app
saves on quit must hold them."""

import os
import struct
import subprocess
import time

from desktop import Window, poll
from drag_out import _drag_to

TITLE = "ZORV Drag Source"

# The file: kicks on the quarter notes, snares on beats 2 and 4, hats on the eighths (960 ticks a
# quarter, 4/4). Imported through the default mapping, each lane gets the grid its notes fit.
TICKS = 960
NOTES = {36: [0, 960, 1920, 2880], 38: [960, 2880], 42: list(range(0, 3840, 480))}
# lane -> (step count, hits) expected in the saved bar.
EXPECTED = {0: (4, 4), 1: (4, 2), 2: (8, 8)}
BAR_BUTTON, BAR_INDEX = "btn_bar3", 2


def _vlq(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def write_midi(path):
    """A format 0 Standard MIDI File of NOTES on the tenth channel."""
    events = []
    for note, ticks in NOTES.items():
        for tick in ticks:
            events.append((tick, bytes([0x99, note, 100])))
            events.append((tick + 60, bytes([0x89, note, 0])))
    body, now = b"", 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        body += _vlq(tick - now) + message
        now = tick
    body += b"\x00\xFF\x2F\x00"
    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(body)) + body
    with open(path, "wb") as f:
        f.write(data)


def _settled(window, region, timeout=5.0):
    """The region once two screenshots 0.3 s apart agree (or the last one after `timeout`)."""
    last = [region(window.screenshot())]

    def still():
        time.sleep(0.3)
        shot = region(window.screenshot())
        same = shot.changed_pixels(last[0]) == 0
        last[0] = shot
        return same

    poll(still, timeout, 0.0)
    return last[0]


def _lanes(editor):
    x, y, w, _ = editor.rect("lane0_steps")
    _, y9, _, h9 = editor.rect("lane9_steps")
    return lambda shot: shot.crop(x, y, w, y9 + h9 - y)


def check_drop_in(report, editor, out_dir, label):
    """Drops the file onto the third bar's button while another bar is on show. The app's window must
    show the sequencer page with the beat stopped; it is left showing the third bar. Returns a check
    of the state the app saves on quit (call it with the plug-in state's XML, or None)."""
    name = f"{label}: a MIDI file dropped on {BAR_BUTTON} fills bar {BAR_INDEX + 1}"
    saved = lambda state: check_saved(report, state, label)
    tool = os.environ.get("ZORV_DRAGSOURCE", "")
    if not tool or not os.access(tool, os.X_OK):
        report.check(name, False, f"no drag source program (ZORV_DRAGSOURCE={tool!r})")
        return saved

    window, display = editor.window, editor.window.display
    lanes = _lanes(editor)
    away = editor.point("caption_tips")

    # The third bar as it was, then the bar on show during the drop: the one before it.
    editor.click(BAR_BUTTON)
    window.move(*away)
    bar_before = _settled(window, lanes)
    editor.click("btn_bar2")
    window.move(*away)
    shown_before = _settled(window, lanes)

    midi = os.path.join(out_dir, "dropped-bar.mid")
    write_midi(midi)
    ax, ay, aw, _ = window.geometry()
    screen_width = int(display.run("xdotool", "getdisplaygeometry").split()[0])
    x = ax + aw + 80 if ax + aw + 80 + 400 <= screen_width else max(0, ax - 480)
    log_path = os.path.join(out_dir, "dragsource.log")
    log = open(log_path, "w")
    process = subprocess.Popen([tool, midi, str(x), str(ax + 100)], env=display.env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=subprocess.STDOUT)
    try:
        source = Window.find(display, TITLE, 20)
        if source is None:
            report.check(name, False, "the drag source's window did not open")
            return saved
        sx, sy, sw, sh = source.geometry()
        bx, by = editor.point(BAR_BUTTON)
        _drag_to(display, (sx + sw / 2, sy + sh / 2), (ax + bx, ay + by))
        ended = poll(lambda: "drag ended" in open(log_path).read(), 10, 0.1)
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        log.close()
        window.move(*away)

    shown_after = _settled(window, lanes)
    unchanged = shown_after.changed_pixels(shown_before)
    report.check(f"{label}: a MIDI file dropped on {BAR_BUTTON} leaves the bar on show as it was", ended and unchanged == 0,
                 f"{unchanged} pixels of the step lanes changed" + ("" if ended else "; the drag did not end"))

    editor.click(BAR_BUTTON)
    window.move(*away)
    filled = poll(lambda: lanes(window.screenshot()).changed_pixels(bar_before) >= 20, 10, 0.2)
    count = lanes(window.screenshot()).changed_pixels(bar_before)
    window.screenshot().save_png(os.path.join(out_dir, "window-1000-dropped-bar.png"))
    report.check(name, bool(filled), f"{count} pixels of bar {BAR_INDEX + 1}'s step lanes changed")
    return saved


def check_saved(report, state, label):
    """The saved bar holds the file: each lane's step count and hits, and nothing in the other lanes."""
    found = {}
    patterns = state.find("Patterns") if state is not None else None
    for bar in (patterns.iter("Bar") if patterns is not None else []):
        if bar.get("index") != str(BAR_INDEX):
            continue
        for lane in bar.findall("Lane"):
            hits = sum(1 for step in lane.findall("Step") if step.find("Substep") is not None)
            if hits:
                found[int(lane.get("index"))] = (int(lane.get("numSteps", "0")), hits)
    report.check(f"{label}: the saved bar {BAR_INDEX + 1} holds the dropped file's notes", found == EXPECTED,
                 f"lanes (steps, hits): {found}, expected {EXPECTED}")
