"""The MIDI mapping page in the real window: opened from the options menu, a slot taught a note by
clicking its Learn button and then a key of the on-screen keyboard, the mapping saved as a preset
through the page's menu and name dialog (the file is checked on disk), and the page closed."""

import os
import time
import xml.etree.ElementTree as ET

from desktop import poll

SLOT = "perc3"            # the default mapping plays it on G2 (55)
KEY_NOTE, KEY_NAME = 57, "A2"  # a white key no slot of the default mapping uses
PRESET = "Window Learned"

# The popup menus' spacing in design pixels (the design's theme): the options menu's gap under its
# anchor (the others' is 2), the padding above the first row, a row and a separator.
MENU_GAP, MENU_PADDING, MENU_ROW, MENU_SEPARATOR = 3, 4, 24, 9
LOWEST_NOTE, WHITE_KEYS = 36, 22  # the keyboard's 36..72


def _changed_columns(shot, reference, y):
    """The columns of one line that differ clearly from the reference."""
    a, b = shot.crop(0, y, shot.width, 1).rgb, reference.crop(0, y, shot.width, 1).rgb
    return [i // 3 for i in range(0, len(a), 3) if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 24]


def _choose_row(window, before, anchor_bottom, rows, separators, scale, gap=MENU_GAP):
    """Clicks a row of a menu that opened under an anchor: the row's height comes from the rows and
    separators above it, its horizontal place from what the menu changed on that line. Returns
    whether a menu was there to click."""
    y = anchor_bottom + (gap + MENU_PADDING + rows * MENU_ROW + separators * MENU_SEPARATOR + MENU_ROW / 2) * scale
    columns = poll(lambda: _changed_columns(window.screenshot(), before, y), 10, 0.1)
    if not columns or len(columns) < 40 * scale:
        return False
    window.click(columns[len(columns) // 2], y)
    return True


def _white_key_point(editor, note):
    """The lower half of a white key of the on-screen keyboard, in window pixels."""
    white = sum(1 for n in range(LOWEST_NOTE, note) if n % 12 not in (1, 3, 6, 8, 10))
    x, y, w, h = editor.rect("keyboard")
    return x + (white + 0.5) * w / WHITE_KEYS, y + 0.85 * h


def _slot_note(path, slot):
    try:
        for element in ET.parse(path).getroot().iter("Slot"):
            if element.get("id") == slot:
                return int(element.get("note"))
    except (OSError, ET.ParseError, TypeError, ValueError):
        pass
    return None


def check_mapping(report, app, editor, presets_root, out_dir, label):
    """Needs the window at any size with the keyboard drawer open and no menu or dialog showing;
    leaves it so, with the mapping page closed."""
    window = editor.window
    scale = editor.scale()
    page = lambda shot: editor.crop(shot, "caption_mapping_title")
    rest = lambda: window.move(*editor.point("caption_tips"))
    before = window.screenshot()

    # The options menu's "MIDI Mapping..." entry: below Initialize, the two resets, the three saves
    # and two separators.
    _, options_y, _, options_h = editor.rect("options")
    editor.click("options")
    clicked = _choose_row(window, before, options_y + options_h, 6, 2, scale)
    rest()
    shown = poll(lambda: page(window.screenshot()).changed_pixels(page(before)) > 50, 10, 0.1)
    if not report.check(f"{label}: the options menu opens the MIDI mapping page", shown,
                        "shown" if shown else ("no menu opened" if not clicked else "the page did not show"),
                        needs="options menu"):
        window.key("Escape")
        return

    opened = window.screenshot()
    opened.save_png(os.path.join(out_dir, "window-mapping-page.png"))
    key = lambda shot: editor.crop(shot, f"{SLOT}_key")
    learn = lambda shot: editor.crop(shot, f"{SLOT}_learn")

    # Learn, then a key of the drawer: the slot's key pill shows the new note, the button Learn again.
    editor.click(f"{SLOT}_learn")
    rest()
    listening = poll(lambda: learn(window.screenshot()).changed_pixels(learn(opened)) > 20, 5, 0.1)
    report.check(f"{label}: the Learn button shows it listens", listening)

    window.click(*_white_key_point(editor, KEY_NOTE))
    rest()
    learned = poll(lambda: key(window.screenshot()).changed_pixels(key(opened)) > 10, 5, 0.1)
    time.sleep(0.3)
    shot = window.screenshot()
    x, y, _, h = editor.rect(f"caption_slot_{SLOT}")
    _, _, lw, _ = editor.rect(f"{SLOT}_learn")
    lx, _, _, _ = editor.rect(f"{SLOT}_learn")
    shot.crop(x, y - h, lx + lw - x, 3 * h).save_png(os.path.join(out_dir, "window-mapping-learned-slot.png"))
    report.check(f"{label}: a key of the keyboard is learned for {SLOT}", learned
                 and learn(shot).changed_pixels(learn(opened)) <= 10,
                 f"{key(shot).changed_pixels(key(opened))} pixels of the key pill changed, "
                 f"{learn(shot).changed_pixels(learn(opened))} of the Learn button differ from before")

    # Saved as a preset from the page's menu: below the installed presets and "Save".
    presets = [name for name in os.listdir(os.path.join(presets_root, "Mappings")) if name.endswith(".mapping")]
    _, sel_y, _, sel_h = editor.rect("mapping_selection")
    before = window.screenshot()
    editor.click("mapping_selection")
    if _choose_row(window, before, sel_y + sel_h, max(1, len(presets)) + 1, 1, scale, gap=2):
        time.sleep(0.5)
        window.move(*editor.point("save_mapping_as_text_input"))
        window.key("ctrl+a")
        window.display.run("xdotool", "type", "--delay", "40", PRESET)
        window.key("Return")
    else:
        window.key("Escape")
    path = os.path.join(presets_root, "Mappings", f"{PRESET}.mapping")
    saved = poll(lambda: _slot_note(path, SLOT), 10, 0.2)
    report.check(f"{label}: the learned note is saved in the mapping preset", saved == KEY_NOTE,
                 f"{SLOT} plays {saved} in {path}" if saved is not None else f"no {path}")

    editor.click("midi_mapping_close")
    rest()
    closed = poll(lambda: page(window.screenshot()).changed_pixels(page(opened)) > 50, 10, 0.1)
    report.check(f"{label}: the close button hides the mapping page", closed)
