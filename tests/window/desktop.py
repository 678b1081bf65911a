"""A virtual display, the app's top-level window on it, screenshots and a person's pointer.

Uses Xvfb, xdotool and xwd; pictures are read and written with the standard library only.
"""

import os
import struct
import subprocess
import tempfile
import time
import zlib


def poll(condition, timeout, interval=0.05):
    """Calls `condition` until it returns something true or `timeout` seconds pass; returns the
    last result."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(interval)


class Display:
    """An Xvfb server on a free display number, in a session of its own."""

    def __init__(self, width, height, log_path):
        read_fd, write_fd = os.pipe()
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("the virtual display (Xvfb) did not start")
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)

    def run(self, *args, check=True):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(args)}: {result.stderr.strip() or result.returncode}")
        return result.stdout

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Image:
    """A 24-bit picture: rows of packed RGB bytes."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_xwd(data):
        fields = struct.unpack(">25I", data[:100])
        header_size, _, pixmap_format, depth, width, height = fields[:6]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        red_mask, green_mask, blue_mask, ncolors = fields[14], fields[15], fields[16], fields[19]
        if pixmap_format != 2 or bits_per_pixel != 32 or depth != 24:
            raise ValueError(f"unexpected screenshot format (format {pixmap_format}, depth {depth}, {bits_per_pixel} bpp)")
        if (red_mask, green_mask, blue_mask) != (0xFF0000, 0xFF00, 0xFF):
            raise ValueError("unexpected screenshot colour masks")

        pixels = data[header_size + 12 * ncolors:]
        # Byte positions of red, green and blue in each 32-bit pixel.
        r, g, b = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
        rgb = bytearray(width * height * 3)
        for y in range(height):
            row = pixels[y * bytes_per_line:y * bytes_per_line + 4 * width]
            out = y * width * 3
            rgb[out:out + 3 * width:3] = row[r::4]
            rgb[out + 1:out + 3 * width:3] = row[g::4]
            rgb[out + 2:out + 3 * width:3] = row[b::4]
        return Image(width, height, bytes(rgb))

    def crop(self, x, y, w, h):
        x, y = max(0, int(round(x))), max(0, int(round(y)))
        w, h = min(int(round(w)), self.width - x), min(int(round(h)), self.height - y)
        if w <= 0 or h <= 0:
            return Image(0, 0, b"")
        stride = 3 * self.width
        rows = [self.rgb[(y + j) * stride + 3 * x:(y + j) * stride + 3 * (x + w)] for j in range(h)]
        return Image(w, h, b"".join(rows))

    def changed_pixels(self, other, tolerance=24):
        """Pixels whose colour differs by more than `tolerance` in any channel (sizes must match)."""
        if (self.width, self.height) != (other.width, other.height):
            raise ValueError("pictures of different sizes")
        stride = 3 * self.width
        count = 0
        for y in range(self.height):
            a = self.rgb[y * stride:(y + 1) * stride]
            b = other.rgb[y * stride:(y + 1) * stride]
            if a == b:
                continue
            changed = set()
            for i, (p, q) in enumerate(zip(a, b)):
                if abs(p - q) > tolerance:
                    changed.add(i // 3)
            count += len(changed)
        return count

    def scaled(self, width, height):
        """Box-filtered to a smaller size (each output pixel averages its source area)."""
        out = bytearray(width * height * 3)
        for oy in range(height):
            y0, y1 = oy * self.height // height, max(oy * self.height // height + 1, (oy + 1) * self.height // height)
            for ox in range(width):
                x0, x1 = ox * self.width // width, max(ox * self.width // width + 1, (ox + 1) * self.width // width)
                totals = [0, 0, 0]
                for y in range(y0, y1):
                    row = y * self.width * 3
                    for x in range(x0, x1):
                        i = row + 3 * x
                        totals[0] += self.rgb[i]
                        totals[1] += self.rgb[i + 1]
                        totals[2] += self.rgb[i + 2]
                n = (y1 - y0) * (x1 - x0)
                o = 3 * (oy * width + ox)
                out[o:o + 3] = bytes(t // n for t in totals)
        return Image(width, height, bytes(out))

    def mean_difference(self, other):
        """The mean absolute channel difference, 0-255."""
        if (self.width, self.height) != (other.width, other.height):
            raise ValueError("pictures of different sizes")
        return sum(abs(p - q) for p, q in zip(self.rgb, other.rgb)) / max(1, len(self.rgb))

    def save_png(self, path):
        stride = 3 * self.width
        raw = b"".join(b"\x00" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(tag, body):
            return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 6))
               + chunk(b"IEND", b""))
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(png)
        os.replace(tmp, path)


class Window:
    """The app's top-level window, found by its title, and a pointer that acts on it."""

    def __init__(self, display, window_id):
        self.display, self.id = display, window_id

    @staticmethod
    def find(display, title, timeout):
        def search():
            result = display.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$", check=False)
            ids = result.split()
            return ids[0] if ids else None

        window_id = poll(search, timeout, 0.1)
        return Window(display, window_id) if window_id else None

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        values = {}
        for line in self.display.run("xdotool", "getwindowgeometry", "--shell", self.id).splitlines():
            key, _, value = line.partition("=")
            values[key] = value
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self):
        with tempfile.NamedTemporaryFile(suffix=".xwd") as f:
            self.display.run("xwd", "-silent", "-id", self.id, "-out", f.name)
            return Image.from_xwd(f.read())

    def _xdotool(self, *commands):
        self.display.run("xdotool", *[str(c) for c in commands])

    def move(self, x, y):
        """Moves the pointer to a point in window coordinates."""
        wx, wy, _, _ = self.geometry()
        self._xdotool("mousemove", round(wx + x), round(wy + y), "sleep", 0.05)

    def key(self, name):
        """Presses and releases a key (an xdotool key name) in the focused window."""
        self._xdotool("key", name)

    def click(self, x, y, hold=0.12):
        """Clicks at a point in window coordinates, holding the button as a hand does (a press and
        release in the same instant can reach a busy app after the button is already up again);
        returns the time just before the button went up (time.monotonic()), when a click acts."""
        wx, wy, _, _ = self.geometry()
        self._xdotool("mousemove", round(wx + x), round(wy + y), "sleep", 0.08, "mousedown", 1)
        time.sleep(hold)
        released = time.monotonic()
        self._xdotool("mouseup", 1)
        return released

    def drag(self, x, y, dx, dy, steps=12, while_held=None):
        """Presses at (x, y), moves by (dx, dy) in small steps as a hand would, calls `while_held`
        (if given) before letting go, and returns what it returned."""
        wx, wy, _, _ = self.geometry()
        sx, sy = wx + x, wy + y
        path = []
        for i in range(1, steps + 1):
            path += ["mousemove", round(sx + dx * i / steps), round(sy + dy * i / steps), "sleep", 0.03]
        self._xdotool("mousemove", round(sx), round(sy), "sleep", 0.08, "mousedown", 1, "sleep", 0.05, *path)
        try:
            return while_held() if while_held else None
        finally:
            self._xdotool("sleep", 0.05, "mouseup", 1, "sleep", 0.05)
