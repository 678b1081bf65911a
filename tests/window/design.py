"""Where the designed window's elements are: rectangles from the UI description
(figma-elements.json: nested elements with x, y, width and height relative to their parent, in design
pixels of a window `width` wide), scaled to the editor's width and placed at the editor's origin
inside the app's top-level window."""

import json


class Design:
    def __init__(self, path):
        with open(path) as f:
            description = json.load(f)
        self.width = float(description["width"])
        self.height = float(description["height"])
        self.rects = {}

        def walk(element, ox, oy):
            x, y = ox + float(element.get("x", 0)), oy + float(element.get("y", 0))
            self.rects[element["name"]] = (x, y, float(element.get("width", 0)), float(element.get("height", 0)))
            for child in element.get("children", []):
                walk(child, x, y)

        for element in description["elements"]:
            walk(element, 0.0, 0.0)

    def rect(self, name):
        if name not in self.rects:
            raise KeyError(f"no element '{name}' in the UI description")
        return self.rects[name]


class Editor:
    """The editor inside the app's window: its origin there (below the title bar, inside the
    border) and its scale, the editor's width over the design's."""

    def __init__(self, window, design, left, top, right, bottom):
        self.window, self.design = window, design
        self.left, self.top, self.right, self.bottom = left, top, right, bottom

    def size(self):
        _, _, width, height = self.window.geometry()
        return round(width - self.left - self.right), round(height - self.top - self.bottom)

    def scale(self):
        return self.size()[0] / self.design.width

    def rect(self, name):
        """The element's rectangle in window pixels."""
        x, y, w, h = self.design.rect(name)
        s = self.scale()
        return self.left + x * s, self.top + y * s, w * s, h * s

    def point(self, name, fx=0.5, fy=0.5):
        """A point of the element, as fractions of its width and height, in window pixels."""
        x, y, w, h = self.rect(name)
        return x + w * fx, y + h * fy

    def click(self, name, fx=0.5, fy=0.5):
        return self.window.click(*self.point(name, fx, fy))

    def drag(self, name, dx, dy, while_held=None):
        """Drags from the element's centre by (dx, dy) screen pixels."""
        x, y = self.point(name)
        return self.window.drag(x, y, dx, dy, while_held=while_held)

    def crop(self, image, name, margin=0):
        x, y, w, h = self.rect(name)
        return image.crop(x - margin, y - margin, w + 2 * margin, h + 2 * margin)
