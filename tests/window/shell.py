"""The app's own shell in the real window: its title bar, quitting every way a person or a session
does, and its settings file.

- The title bar is the instrument's slim navy bar: no strip of the framework's grey and no second
  options button over the instrument.

- Ctrl+Q typed in the window, and the signals a session, a service manager or a terminal sends
  (SIGTERM, SIGINT, SIGHUP): each run turns the volume down and moves the window first, then quits;
  the app must exit with 0 and leave its settings file (~/.config/ZORV.settings) holding that state
  and position, and the instrument's user settings written again. Each start also opens where the
  last quit left the window. SIGTERM comes while the options menu's Audio/MIDI Settings dialog is
  open, which closes on the way out. (The close button is the scenario's own way out of its two
  runs.)
- A settings file written by the framework's own standalone shell (tests/data/shell) is read: the
  window opens where it says, the device runs with its buffer size, and after a quit the file is the
  same but for the plug-in state.
"""

import os
import shutil
import signal
import time
import xml.etree.ElementTree as ET

from app_state import parameter_value, plugin_state, read_properties
from desktop import Window, poll
from options import choose

SIGNALS = {"SIGTERM": signal.SIGTERM, "SIGINT": signal.SIGINT, "SIGHUP": signal.SIGHUP}
WAYS = ["Ctrl+Q", "SIGTERM", "SIGINT", "SIGHUP"]
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "shell", "framework-shell.settings")
SENTINEL = '<?xml version="1.0" encoding="UTF-8"?>\n<UserSettings>\n  <Sentinel/>\n</UserSettings>\n'


def shell_settings(home):
    return os.path.join(home, ".config", "ZORV.settings")


def user_settings(presets_root):
    return os.path.join(presets_root, "Settings", "user_settings.xml")


def saved_position(home):
    """(windowX, windowY) in the shell's settings file, or None."""
    path = shell_settings(home)
    if not os.path.exists(path):
        return None
    values = read_properties(path)
    try:
        return int(values["windowX"]), int(values["windowY"])
    except (KeyError, ValueError):
        return None


def device_setup(home):
    """The DEVICESETUP element the shell saved, or None."""
    path = shell_settings(home)
    if not os.path.exists(path):
        return None
    for value in ET.parse(path).getroot().iter("VALUE"):
        if value.get("name") == "audioSetup":
            return value.find("DEVICESETUP")
    return None


def without_plugin_state(path):
    """The file's lines but the plug-in state's (which differs from run to run)."""
    with open(path) as f:
        return [line for line in f.read().splitlines() if 'name="filterState"' not in line]


def played_frames(app):
    """Frames the sound device has played so far (the pacer's clock)."""
    try:
        with open(app.clock) as f:
            lines = f.read().splitlines()
        return int(lines[-1].split()[1]) if lines else 0
    except (OSError, IndexError, ValueError):
        return 0


def click_close_button(app, editor):
    """Clicks the title bar's close button: its rightmost, 1.2 title bar heights wide."""
    _, _, width, _ = app.window.geometry()
    title_height = editor.top - editor.left
    app.window.click(width - editor.right - 0.6 * title_height, editor.left + title_height / 2)


def check_title_bar(report, shot, editor, picture, label):
    """The title bar left and right of its centred title is the shell's navy, nothing else on it
    but the two buttons at the right; keeps a picture of the window's top."""
    width = shot.width
    shot.crop(0, 0, width, editor.top + 60).save_png(picture)
    left, top, bottom = editor.left, editor.left, editor.top - 1     # the rule under the bar is darker
    buttons = 2 * 1.2 * (editor.top - editor.left)
    spans = [(left, 0.35 * width), (0.65 * width, width - editor.right - buttons - 4)]

    def navy(r, g, b):
        return r <= 0x24 and g <= 0x24 and 0x10 <= b <= 0x38 and b >= r + 6

    total = off = 0
    for x0, x1 in spans:
        area = shot.crop(x0, top, x1 - x0, bottom - top)
        for i in range(0, len(area.rgb), 3):
            total += 1
            off += not navy(*area.rgb[i:i + 3])
    report.check(f"{label}: the title bar is the instrument's navy, with no button but its own two", total > 0 and off == 0,
                 f"{off} of {total} pixels beside the title are another colour ({picture})")


def check_opens_where_saved(report, app, label, expected):
    if expected is None:
        return
    where = poll(lambda: app.window.geometry()[:2] == expected, 5) and expected or app.window.geometry()[:2]
    report.check(f"{label}: the window opens where the last quit left it", tuple(where) == tuple(expected),
                 f"at {where[0]}, {where[1]}; saved {expected[0]}, {expected[1]}")


def open_audio_settings(report, app, editor, design_path, picture, label):
    """Audio/MIDI Settings... from the options menu opens the framework's device dialog."""
    choose(app, editor, design_path, "Audio/MIDI Settings...")
    dialog = Window.find(app.display, "Audio/MIDI Settings", 10)
    if dialog is not None:
        time.sleep(0.5)
        dialog.screenshot().save_png(picture)
    report.check(f"{label}: Audio/MIDI Settings... in the options menu opens the device dialog", dialog is not None,
                 picture if dialog is not None else "no dialog window within 10 s")


def quit_one_way(report, launch, home, presets_root, design_path, out, way, position):
    """One start: the volume turned down, the window moved to `position`, then quit `way`."""
    label = f"quit by {way}"
    expected = saved_position(home)
    app, editor = launch(f"quit-{way.lower().replace('+', '')}")
    check_opens_where_saved(report, app, label, expected)

    editor.drag("master_vol", 0, 60)
    app.display.run("xdotool", "windowmove", app.window.id, *[str(v) for v in position])
    poll(lambda: app.window.geometry()[:2] == position, 5)

    # The user settings as something the app never writes: whatever is there after the quit, the
    # app wrote while quitting.
    with open(user_settings(presets_root), "w") as f:
        f.write(SENTINEL)
    if os.path.exists(shell_settings(home)):
        os.remove(shell_settings(home))

    if way == "Ctrl+Q":
        editor.click("caption_tips")
        app.window.key("ctrl+q")
    elif way == "SIGTERM":
        open_audio_settings(report, app, editor, design_path, os.path.join(out, "window-audio-settings.png"), label)
        app.process.send_signal(SIGNALS[way])
    else:
        app.process.send_signal(SIGNALS[way])
    code = app.wait_exit(30)
    report.check(f"{label}: the app quits cleanly", code == 0,
                 "still running after 30 s" if code is None else f"exit code {code}")
    app.stop()

    path = shell_settings(home)
    state = plugin_state(path) if os.path.exists(path) else None
    volume = parameter_value(state, "masterVolume") if state is not None else None
    report.check(f"{label}: the settings file holds the state at quit (the lower volume)",
                 volume is not None and volume < 0.5,
                 "no settings file" if not os.path.exists(path) else f"masterVolume {volume}")
    where = saved_position(home)
    report.check(f"{label}: the settings file holds the window position", where == position,
                 f"saved {where}, the window was at {position}")
    values = read_properties(path) if os.path.exists(path) else {}
    report.check(f"{label}: the settings file holds the device keys", "audioSetup" in values and "shouldMuteInput" in values,
                 ", ".join(sorted(values)) or "nothing")
    with open(user_settings(presets_root)) as f:
        rewritten = f.read() != SENTINEL
    report.check(f"{label}: the user settings are written on quit", rewritten, user_settings(presets_root))


def check_quitting(report, launch, home, presets_root, design_path, out, write_user_settings):
    """Every way out but the close button, one start each, the window moved each time."""
    for i, way in enumerate(WAYS):
        write_user_settings()
        quit_one_way(report, launch, home, presets_root, design_path, out, way, (120 + 40 * i, 90 + 30 * i))


def check_framework_settings(report, launch, home, write_user_settings):
    """The framework shell's own settings file, read and written back by ours."""
    os.makedirs(os.path.dirname(shell_settings(home)), exist_ok=True)
    shutil.copyfile(FIXTURE, shell_settings(home))
    write_user_settings()
    expected = saved_position(home)
    fixture_setup = device_setup(home)

    app, editor = launch("framework-settings")
    check_opens_where_saved(report, app, "framework shell's settings", expected)
    start = played_frames(app)
    poll(lambda: played_frames(app) - start > 44100, 10)
    played = played_frames(app) - start
    report.check("framework shell's settings: the device plays with the saved setup", played > 44100,
                 f"{played} frames played in the last seconds")

    click_close_button(app, editor)
    code = app.wait_exit(30)
    report.check("framework shell's settings: the close button quits the app cleanly", code == 0,
                 "still running after 30 s" if code is None else f"exit code {code}")
    app.stop()

    setup = device_setup(home)
    report.check("framework shell's settings: the device setup is kept (buffer size 1024)",
                 setup is not None and setup.attrib == fixture_setup.attrib,
                 f"saved {setup.attrib if setup is not None else None}")
    same = without_plugin_state(shell_settings(home)) == without_plugin_state(FIXTURE)
    report.check("framework shell's settings: written back in the same form, key for key", same,
                 "identical but for the plug-in state" if same
                 else "\n".join(without_plugin_state(shell_settings(home))))
