"""A bar dragged out of the app onto another program's window: the drop target (zorv_droptarget,
named by the ZORV_DROPTARGET environment variable) opens beside the app on the same display, takes
the dropped file and writes what it read to a result file: "ok <tracks> <notes>" or "bad <reason>".
The target is the framework's own (which accepts with the copy action the app proposes) or a bare
XDND target that accepts with another action (move, link), as some programs do."""

import os
import subprocess
import time

from desktop import Window, poll

TITLE = "ZORV Drop Target"


def _pointer(display, *commands):
    display.run("xdotool", *[str(c) for c in commands])


def _drag_to(display, start, end, steps=20):
    """Presses at `start` (screen pixels), nudges the pointer so the press becomes a drag, moves in
    small steps to `end` with pauses (the two programs talk between the moves), and lets go."""
    sx, sy = start
    ex, ey = end
    _pointer(display, "mousemove", round(sx), round(sy), "sleep", 0.1, "mousedown", 1, "sleep", 0.1)
    for i in range(1, 6):
        _pointer(display, "mousemove", round(sx + 3 * i), round(sy), "sleep", 0.05)
    time.sleep(0.3)
    for i in range(1, steps + 1):
        _pointer(display, "mousemove", round(sx + (ex - sx) * i / steps), round(sy + (ey - sy) * i / steps), "sleep", 0.05)
    # A drag source sends a new position only once the target has answered the last one, so a move
    # made while an answer is on its way is never seen. On a busy machine that can be the last few
    # moves; small moves around the end, each after a pause, make sure the target hears of the end.
    # A machine busy with other work (two cores running the whole of CI) can hold an answer back for
    # a second or more, and a position sent before the answer came is the one the drop lands on: keep
    # nudging for a few seconds.
    for dx, dy in ((2, 2), (1, 1), (2, 1), (1, 2)) * 3:
        _pointer(display, "mousemove", round(ex) + dx, round(ey) + dy, "sleep", 0.4)
    _pointer(display, "mouseup", 1, "sleep", 0.1)


def check_drag_out(report, editor, out_dir, label, answer=None):
    """Drags the bar on show from the MIDI handle onto the drop target; PASS when the target read a
    MIDI file with notes. `answer` None is the framework's target; "move", "link", ... a bare target
    that accepts with that action. The app's window must show the sequencer page, with the beat
    stopped."""
    name = f"{label}: a bar dragged out lands as a MIDI file with notes"
    if answer:
        name += f" on a target that accepts with {answer}"
    tool = os.environ.get("ZORV_DROPTARGET", "")
    if not tool or not os.access(tool, os.X_OK):
        report.check(name, False, f"no drop target program (ZORV_DROPTARGET={tool!r})")
        return

    display = editor.window.display
    ax, ay, aw, _ = editor.window.geometry()
    screen_width = int(display.run("xdotool", "getdisplaygeometry").split()[0])
    # Beside the app's window, on whichever side has room.
    x = ax + aw + 80 if ax + aw + 80 + 400 <= screen_width else max(0, ax - 480)
    y = ay + 100

    suffix = f"-{answer}" if answer else ""
    result = os.path.join(out_dir, f"drop-result{suffix}.txt")
    for path in (result, result + ".partial"):
        if os.path.exists(path):
            os.remove(path)
    log = open(os.path.join(out_dir, f"droptarget{suffix}.log"), "w")
    command = [tool, result, str(x), str(y)] + (["--answer", answer] if answer else [])
    process = subprocess.Popen(command, env=display.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    try:
        target = Window.find(display, TITLE, 20)
        if target is None:
            report.check(name, False, "the drop target's window did not open")
            return
        tx, ty, tw, th = target.geometry()
        hx, hy = editor.point("midi_drag")
        _drag_to(display, (ax + hx, ay + hy), (tx + tw / 2, ty + th / 2))

        line = poll(lambda: open(result).read().strip() if os.path.exists(result) else None, 10, 0.1)
        words = (line or "").split()
        ok = len(words) == 3 and words[0] == "ok" and int(words[2]) > 0
        report.check(name, ok, line or "the drop target got nothing within 10 s")
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        log.close()
        # The pointer is back over the app, with no button held.
        editor.window.move(*editor.point("caption_tips"))
