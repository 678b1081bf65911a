"""Counts what a program paints into its window, from outside: the X server's DAMAGE extension
reports every drawing that reaches the window. Uses libX11 and libXdamage through ctypes."""

import ctypes
import time

_X11 = ctypes.CDLL("libX11.so.6")
_DAMAGE = ctypes.CDLL("libXdamage.so.1")

_X11.XOpenDisplay.restype = ctypes.c_void_p
_X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_X11.XPending.argtypes = [ctypes.c_void_p]
_X11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_X11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_DAMAGE.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_DAMAGE.XDamageCreate.restype = ctypes.c_ulong
_DAMAGE.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_DAMAGE.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

_REPORT_RAW_RECTANGLES = 0
_DAMAGE_NOTIFY = 0


class _Rectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class _DamageNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                ("area", _Rectangle), ("geometry", _Rectangle)]


def _inside(area, rectangles):
    return any(x <= area.x and y <= area.y and area.x + area.width <= x + w and area.y + area.height <= y + h
               for x, y, w, h in rectangles)


def paints_within(display_name, window_id, seconds, ignored=()):
    """The number of drawings that reached the window during `seconds`, leaving out those wholly
    inside one of the `ignored` rectangles (x, y, width, height in window pixels); None when the
    display has no DAMAGE extension."""
    display = _X11.XOpenDisplay(display_name.encode())
    if not display:
        return None
    try:
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not _DAMAGE.XDamageQueryExtension(display, ctypes.byref(event_base), ctypes.byref(error_base)):
            return None
        damage = _DAMAGE.XDamageCreate(display, int(window_id), _REPORT_RAW_RECTANGLES)
        _X11.XSync(display, 0)
        event = ctypes.create_string_buffer(256)  # an XEvent union is 192 bytes
        # A new damage object reports the whole window once, as it is: not a paint.
        time.sleep(0.05)
        while _X11.XPending(display):
            _X11.XNextEvent(display, event)
        count, end = 0, time.monotonic() + seconds
        seen = []
        while time.monotonic() < end:
            while _X11.XPending(display):
                _X11.XNextEvent(display, event)
                notify = _DamageNotify.from_buffer(event)
                if notify.type == event_base.value + _DAMAGE_NOTIFY and not _inside(notify.area, ignored):
                    count += 1
                    a = notify.area
                    seen.append((a.x, a.y, a.width, a.height))
            time.sleep(0.01)
        _DAMAGE.XDamageDestroy(display, damage)
        paints_within.last_areas = seen
        return count
    finally:
        _X11.XCloseDisplay(display)
