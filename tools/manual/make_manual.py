#!/usr/bin/env python3
"""Makes the user manual's one HTML page from its text chapters (docs/manual/*.md, in file-name
order). Standard library only; the same chapters always give the same bytes.

The chapters use a small part of Markdown:
  ## Chapter title {#anchor}     headings of levels 1 to 3; the anchor is optional (made from the
  ### Section                    title when missing) and every anchor is unique on the page
  - item / 1. item               lists (a line indented by two spaces goes on with the item)
  | a | b |                      tables (the first row is the header; the |---| row below it)
  **bold**, `code`, [text](#anchor) inside any text; links point at anchors on the page
  blank lines                    end a paragraph, list or table
A link to an anchor the page lacks, or to anything outside the page, stops the build.

    make_manual.py <chapters folder> <output html file>
"""

import html
import os
import re
import sys

TITLE = "ZORV User Manual"

STYLE = """
body { font-family: "TeX Gyre Heros", Helvetica, Arial, sans-serif; max-width: 52em; margin: 2em auto;
       padding: 0 1.5em; line-height: 1.5; color: #1d1d1f; background: #fafafa; }
h1 { font-size: 2em; margin-bottom: 0.2em; }
h2 { margin-top: 2.2em; padding-top: 0.6em; border-top: 1px solid #d4d4d4; }
h3 { margin-top: 1.6em; }
nav ol { columns: 2; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #c2c1c1; padding: 0.3em 0.7em; text-align: left; vertical-align: top; }
th { background: #ececec; }
code { background: #ececec; padding: 0 0.25em; border-radius: 3px; }
a { color: #0060c8; }
""".strip()


class ManualError(Exception):
    """A chapter the generator cannot make into the page: the message says where and why."""


def slug(text):
    words = re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")
    return words or "section"


def inline(text):
    """Escapes the text and turns **bold**, `code` and [text](#anchor) into HTML. Returns the HTML
    and the anchors its links name."""
    links = []
    out = []
    # Code spans first: nothing inside them is markup.
    for i, part in enumerate(re.split(r"`([^`]*)`", text)):
        if i % 2 == 1:
            out.append("<code>" + html.escape(part, quote=False) + "</code>")
            continue
        part = html.escape(part, quote=False)
        part = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", part)

        def link(match):
            label, target = match.group(1), match.group(2)
            if not target.startswith("#") or len(target) < 2:
                raise ManualError(f"the link to '{target}' leaves the page (only #anchors are allowed)")
            links.append(target[1:])
            return f'<a href="{html.escape(target)}">{label}</a>'

        out.append(re.sub(r"\[([^\]]+)\]\(([^)\s]*)\)", link, part))
    return "".join(out), links


class Page:
    def __init__(self):
        self.body = []
        self.anchors = ["top"]  # the page's title
        self.links = []  # (anchor, where)
        self.chapters = []  # (anchor, title) of the level-2 headings, for the contents

    def text(self, source, where):
        try:
            markup, links = inline(source)
        except ManualError as e:
            raise ManualError(f"{where}: {e}") from None
        self.links += [(anchor, where) for anchor in links]
        return markup

    def heading(self, level, title, anchor, where):
        if anchor in self.anchors:
            raise ManualError(f"{where}: the anchor '{anchor}' is already used")
        self.anchors.append(anchor)
        if level == 2:
            self.chapters.append((anchor, title))
        self.body.append(f'<h{level} id="{anchor}">{self.text(title, where)}</h{level}>')


HEADING = re.compile(r"^(#{1,3})\s+(.*?)(?:\s+\{#([A-Za-z][A-Za-z0-9_-]*)\})?\s*$")
BULLET = re.compile(r"^[-*]\s+(.*)$")
NUMBERED = re.compile(r"^\d+\.\s+(.*)$")


def read_blocks(lines):
    """Groups the lines into blocks: (kind, [(line number, text)]) where kind is heading,
    bullets, numbers, table or paragraph."""
    blocks = []
    current = None
    for number, raw in enumerate(lines, 1):
        line = raw.rstrip()
        if not line.strip():
            current = None
            continue
        if HEADING.match(line):
            blocks.append(("heading", [(number, line)]))
            current = None
            continue
        kind = ("table" if line.startswith("|") else "bullets" if BULLET.match(line)
                else "numbers" if NUMBERED.match(line) else None)
        if current is not None and kind is None and (line.startswith("  ") or current[0] == "paragraph"):
            # Goes on with the item or paragraph above.
            current[1].append((number, line))
            continue
        kind = kind or "paragraph"
        if current is None or current[0] != kind:
            current = (kind, [])
            blocks.append(current)
        current[1].append((number, line))
    return blocks


def list_items(rows, pattern):
    items = []
    for number, line in rows:
        match = pattern.match(line)
        if match:
            items.append((number, match.group(1)))
        else:
            items[-1] = (items[-1][0], items[-1][1] + " " + line.strip())
    return items


def table_cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def add_chapter(page, name, text):
    for kind, rows in read_blocks(text.splitlines()):
        where = f"{name}:{rows[0][0]}"
        if kind == "heading":
            match = HEADING.match(rows[0][1])
            level, title = len(match.group(1)), match.group(2)
            page.heading(level, title, match.group(3) or slug(title), where)
        elif kind in ("bullets", "numbers"):
            tag = "ul" if kind == "bullets" else "ol"
            items = list_items(rows, BULLET if kind == "bullets" else NUMBERED)
            page.body.append(f"<{tag}>" + "".join(f"<li>{page.text(t, f'{name}:{n}')}</li>" for n, t in items)
                             + f"</{tag}>")
        elif kind == "table":
            lines = [line for _, line in rows]
            if len(lines) < 2 or not re.fullmatch(r"\|?[\s:|-]+\|?", lines[1].strip()):
                raise ManualError(f"{where}: a table needs a header row and a |---| row under it")
            head = "".join(f"<th>{page.text(c, where)}</th>" for c in table_cells(lines[0]))
            body = "".join("<tr>" + "".join(f"<td>{page.text(c, where)}</td>" for c in table_cells(line)) + "</tr>"
                           for line in lines[2:])
            page.body.append(f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>")
        else:
            joined = " ".join(line.strip() for _, line in rows)
            page.body.append(f"<p>{page.text(joined, where)}</p>")


def make_page(chapters):
    """chapters: (file name, text) pairs in page order. Returns the HTML page as text."""
    page = Page()
    for name, text in chapters:
        add_chapter(page, name, text)

    missing = [f"{where}: no anchor '{anchor}' on the page" for anchor, where in page.links if anchor not in page.anchors]
    if missing:
        raise ManualError("; ".join(missing))

    contents = "".join(f'<li><a href="#{anchor}">{html.escape(title, quote=False)}</a></li>'
                       for anchor, title in page.chapters)
    parts = [
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        f"<title>{TITLE}</title>",
        f"<style>\n{STYLE}\n</style>",
        "</head>",
        "<body>",
        f'<h1 id="top">{TITLE}</h1>',
        f'<nav aria-label="Contents"><ol>{contents}</ol></nav>',
        *page.body,
        "</body>",
        "</html>",
        "",
    ]
    return "\n".join(parts)


def read_chapters(folder):
    names = sorted(n for n in os.listdir(folder) if n.endswith(".md"))
    if not names:
        raise ManualError(f"no chapters (*.md) in {folder}")
    chapters = []
    for name in names:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            chapters.append((name, f.read()))
    return chapters


def write_atomically(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    try:
        write_atomically(argv[2], make_page(read_chapters(argv[1])))
    except (ManualError, OSError) as e:
        print(f"make_manual: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
