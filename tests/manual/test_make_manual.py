"""The user manual's generator (tools/manual/make_manual.py): the markup it understands, the links it
refuses, and the real chapters made into the same page twice."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ.get("ZORV_MANUAL_TOOL", os.path.join(os.path.dirname(__file__), "..", "..", "tools", "manual"))
CHAPTERS = os.environ.get("ZORV_MANUAL_CHAPTERS", os.path.join(os.path.dirname(__file__), "..", "..", "docs", "manual"))
sys.path.insert(0, TOOL)

import make_manual  # noqa: E402


def page(*texts):
    return make_manual.make_page([(f"{i:02d}.md", t) for i, t in enumerate(texts)])


class Markup(unittest.TestCase):
    def test_blocks_and_inline_markup(self):
        cases = [
            ("## Saving {#saving}\n", '<h2 id="saving">Saving</h2>'),
            ("### Bar keys & pedal\n", '<h3 id="bar-keys-pedal">Bar keys &amp; pedal</h3>'),
            ("one\ntwo\n\nthree\n", "<p>one two</p>\n<p>three</p>"),
            ("- a **b**\n  goes on\n- `<c>`\n", "<ul><li>a <strong>b</strong> goes on</li><li><code>&lt;c&gt;</code></li></ul>"),
            ("1. first\n2. second\n", "<ol><li>first</li><li>second</li></ol>"),
            ("| A | B |\n|---|---|\n| 1 | 2 |\n",
             "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"),
            ("see [the top](#top), `**not bold**`\n", '<p>see <a href="#top">the top</a>, <code>**not bold**</code></p>'),
            ("x < y > z \"q\"\n", "<p>x &lt; y &gt; z \"q\"</p>"),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertIn(expected, page(source))

    def test_level_two_headings_make_the_contents(self):
        out = page("## One {#one}\n### Inside\n", "## Two\n")
        self.assertIn('<nav aria-label="Contents"><ol><li><a href="#one">One</a></li><li><a href="#two">Two</a></li></ol></nav>', out)


class Refusals(unittest.TestCase):
    def test_broken_or_outside_links_and_reused_anchors_stop_the_build(self):
        cases = [
            ("see [x](#nowhere)\n", "no anchor 'nowhere'"),
            ("see [x](https://example.invalid/)\n", "leaves the page"),
            ("see [x](other.html)\n", "leaves the page"),
            ("## A {#a}\n## B {#a}\n", "'a' is already used"),
            ("## Top\n", "'top' is already used"),
            ("| A | B |\n| 1 | 2 |\n", "a table needs"),
        ]
        for source, message in cases:
            with self.subTest(source=source):
                with self.assertRaises(make_manual.ManualError) as raised:
                    page(source)
                self.assertIn(message, str(raised.exception))
                self.assertIn("00.md:", str(raised.exception))


class RealChapters(unittest.TestCase):
    def run_tool(self, out):
        return subprocess.run([sys.executable, os.path.join(TOOL, "make_manual.py"), CHAPTERS, out],
                              capture_output=True, text=True)

    def test_the_chapters_make_the_same_page_every_time_with_every_place_the_app_opens(self):
        with tempfile.TemporaryDirectory() as folder:
            first, second = os.path.join(folder, "a", "manual.html"), os.path.join(folder, "b.html")
            for out in (first, second):
                result = self.run_tool(out)
                self.assertEqual(result.returncode, 0, result.stderr)
            with open(first, "rb") as a, open(second, "rb") as b:
                text = a.read()
                self.assertEqual(text, b.read())
            text = text.decode("utf-8")
            for anchor in ("getting-started", "kit-page", "sequencer", "midi", "files-and-folders", "shortcuts", "about"):
                self.assertIn(f'id="{anchor}"', text)
            self.assertEqual(os.listdir(os.path.dirname(first)), ["manual.html"])

    def test_a_failed_run_says_why_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            chapters = os.path.join(folder, "chapters")
            os.mkdir(chapters)
            with open(os.path.join(chapters, "01.md"), "w") as f:
                f.write("## One\n\nsee [x](#missing)\n")
            out = os.path.join(folder, "out.html")
            result = subprocess.run([sys.executable, os.path.join(TOOL, "make_manual.py"), chapters, out],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("01.md:3: no anchor 'missing'", result.stderr)
            self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
