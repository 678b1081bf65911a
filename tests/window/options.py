"""The options menu in the real window: a beat saved through "Save Beat As..." with a name typed on
the keyboard (the file found on disk), and the user manual and the about page's account entry opened
in "the browser": a stand-in script named xdg-open in a folder first on the app's PATH (see
stub_browser_folder) that writes down the address it was given."""

import json
import os
import stat
import time
import urllib.parse
import xml.etree.ElementTree as ET

from desktop import poll

SAVED_NAME = "Typed In The Window"
MANUAL = os.path.join("Manual", "ZORV Manual.html")

# The options menu's rows above an entry: 1 a row, 0 a separator.
MENU_ROWS = {"Save Beat As...": [1, 1, 1, 0], "User Manual": [1, 1, 1, 0, 1, 1, 1, 0, 1],
             "Audio/MIDI Settings...": [1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0]}


def stub_browser_folder(home):
    """The folder that goes first on the app's PATH: it holds the stand-in browser."""
    return os.path.join(home, "bin")


def _browser_log(home):
    return os.path.join(home, "browser-opened.txt")


def _install_stub_browser(home):
    folder = stub_browser_folder(home)
    os.makedirs(folder, exist_ok=True)
    for name in ("xdg-open", "x-www-browser"):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{_browser_log(home)}'\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    if os.path.exists(_browser_log(home)):
        os.remove(_browser_log(home))


def _opened(home):
    if not os.path.exists(_browser_log(home)):
        return []
    with open(_browser_log(home)) as f:
        return [line.strip() for line in f if line.strip()]


def _menu_point(editor, design_path, entry):
    """Where the entry's row of the open options menu is, in window pixels: the menu opens 3 design
    pixels below the options button, its rows from the theme's heights, its panel against the
    window's right edge."""
    with open(os.path.join(os.path.dirname(design_path), "theme.json")) as f:
        theme = json.load(f)["menu"]
    item, padding, separator = theme["itemHeight"], theme["padding"], 9
    _, oy, _, oh = editor.design.rect("options")
    top = oy + oh + 3 + padding + sum(item if row else separator for row in MENU_ROWS[entry])
    s = editor.scale()
    return editor.left + (editor.design.width - 3 - 40) * s, editor.top + (top + item / 2) * s


def choose(app, editor, design_path, entry):
    editor.click("options")
    time.sleep(0.5)
    app.window.click(*_menu_point(editor, design_path, entry))
    time.sleep(0.3)


def _file_of(address):
    parsed = urllib.parse.urlsplit(address)
    return urllib.parse.unquote(parsed.path) if parsed.scheme == "file" else None


def check_options(report, app, editor, presets_root, home, design_path):
    """Run while the app shows its window with the beat stopped; leaves it as it was, except that the
    current beat is the one saved here."""
    label = app.name
    _install_stub_browser(home)

    # Save Beat As...: the dialog takes the typed name (the current one is selected, so typing
    # replaces it) and Return saves it into the user folder.
    target = os.path.join(presets_root, "Beats", "User Beats", SAVED_NAME + ".beat")
    dialog = lambda shot: editor.crop(shot, "save_beat_as_dialog")
    before = dialog(app.window.screenshot())
    choose(app, editor, design_path, "Save Beat As...")
    shown = poll(lambda: dialog(app.window.screenshot()).changed_pixels(before) > 1000, 10, 0.2)
    report.check(f"{label}: Save Beat As... in the options menu opens the save dialog", bool(shown))
    app.window.move(*editor.point("save_beat_as_text_input"))
    app.window.display.run("xdotool", "type", "--delay", "60", SAVED_NAME)
    time.sleep(0.3)
    app.window.key("Return")
    saved = poll(lambda: os.path.exists(target), 10, 0.2)
    root = ET.parse(target).getroot() if saved else None
    report.check(f"{label}: the beat typed into the dialog is saved on disk", root is not None and root.tag == "Beat",
                 target if saved else f"no {target} within 10 s")
    closed = poll(lambda: dialog(app.window.screenshot()).changed_pixels(before) < 200, 10, 0.2)
    report.check(f"{label}: the dialog closes after the save", bool(closed))

    # User Manual: the browser gets the installed manual's file address.
    manual = os.path.join(presets_root, MANUAL)
    choose(app, editor, design_path, "User Manual")
    opened = poll(lambda: _opened(home) or None, 10, 0.2) or []
    path = _file_of(opened[0]) if opened else None
    report.check(f"{label}: User Manual opens the installed manual in the browser",
                 len(opened) == 1 and path == manual and os.path.isfile(manual),
                 f"the browser got {opened!r}; the manual is {manual}")
    if os.path.isfile(manual):
        with open(manual, encoding="utf-8") as f:
            text = f.read()
        report.check(f"{label}: the installed manual is the user manual with its product page",
                     "<title>ZORV User Manual</title>" in text and 'id="about"' in text, manual)

    # The about page: the logo opens it, its account entry opens the manual's product page, and its
    # close button closes it.
    page = lambda shot: editor.crop(shot, "about_window")
    before = page(app.window.screenshot())
    editor.click("logo")
    shown = poll(lambda: page(app.window.screenshot()).changed_pixels(before) > 1000, 10, 0.2)
    report.check(f"{label}: the logo opens the about page", bool(shown))
    editor.click("my_kestrune")
    opened = poll(lambda: _opened(home)[1:] or None, 10, 0.2) or []
    report.check(f"{label}: the account entry opens the manual's page about the product",
                 len(opened) == 1 and opened[0].endswith("#about") and _file_of(opened[0].split("#")[0]) == manual,
                 f"the browser got {opened!r}")
    editor.click("about_close")
    closed = poll(lambda: page(app.window.screenshot()).changed_pixels(before) < 200, 10, 0.2)
    report.check(f"{label}: the about page's close button closes it", bool(closed))
    app.window.move(*editor.point("caption_tips"))
