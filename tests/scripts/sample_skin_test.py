#!/usr/bin/env python3
"""sample_skin_test.py <make_sample_skin.py> <deploy/skin>

The sample skin's drawing script: without options it draws exactly the committed deploy/skin (the
window tests' coordinates come from there); with --news it draws a taller window whose news rectangle
lies inside the outline, under the header, clear of every other control. Asked for help or given a
wrong command line it writes nothing.
"""
import filecmp
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

SCRIPT, COMMITTED = sys.argv[1], sys.argv[2]


def draw(folder, *options):
    subprocess.run([sys.executable, SCRIPT, *options, folder], check=True)


def read_png(path):
    """(width, height, rows of RGBA tuples) of an 8-bit RGBA PNG with unfiltered rows, as the script writes."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + width * 4
    rows = []
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        assert row[0] == 0, "filtered row"
        rows.append([tuple(row[1 + 4 * x:5 + 4 * x]) for x in range(width)])
    return width, height, rows


class SampleSkin(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def test_without_options_it_draws_the_committed_skin(self):
        draw(self.scratch.name)
        comparison = filecmp.dircmp(self.scratch.name, COMMITTED)
        self.assertEqual(comparison.left_only + comparison.right_only, [])
        _, mismatch, errors = filecmp.cmpfiles(self.scratch.name, COMMITTED, os.listdir(COMMITTED), shallow=False)
        self.assertEqual(mismatch + errors, [])

    def test_the_news_variant_puts_the_page_inside_the_window_clear_of_the_other_controls(self):
        plain = os.path.join(self.scratch.name, "plain")
        news = os.path.join(self.scratch.name, "news")
        draw(plain)
        url = "http://127.0.0.1:8080/news.html?lang=en&x=\"1\""
        draw(news, "--news", url)

        controls = ET.parse(os.path.join(news, "skin.xml")).getroot().findall("control")
        frames = [c for c in controls if c.get("type") == "iframe"]
        self.assertEqual(len(frames), 1)
        frame = frames[0]
        self.assertEqual(frame.get("link_url"), url)
        x, y, w, h = (int(frame.get(k)) for k in ("x", "y", "width", "height"))
        self.assertGreater(w * h, 0)

        _, plain_height, _ = read_png(os.path.join(plain, "background.png"))
        width, height, pixels = read_png(os.path.join(news, "background.png"))
        self.assertGreater(height, plain_height)
        black = [(px, py) for py in range(y, y + h) for px in range(x, x + w) if pixels[py][px][:3] == (0, 0, 0)]
        self.assertEqual(black, [], "the news rectangle leaves the window's outline")

        plain_controls = {c.get("id"): c for c in ET.parse(os.path.join(plain, "skin.xml")).getroot().findall("control")}
        for control in controls:
            if control is frame:
                continue
            cid = control.get("id")
            cx, cy = int(control.get("x")), int(control.get("y"))
            size = (0, 0)
            if control.get("image"):
                name = control.get("image") + ("_up" if control.get("type") == "button" else "") + ".png"
                size = read_png(os.path.join(news, name))[:2]
            overlaps = cx < x + w and x < cx + max(size[0], 1) and cy < y + h and y < cy + max(size[1], 1)
            self.assertFalse(overlaps, f"{cid} overlaps the news rectangle")
            # The same controls as the plain skin, in the same order across the window.
            self.assertEqual(int(plain_controls[cid].get("x")), cx, cid)

    def test_help_and_wrong_command_lines_write_nothing(self):
        committed = {name: os.stat(os.path.join(COMMITTED, name)).st_mtime_ns for name in os.listdir(COMMITTED)}
        for options, status in ((["--help"], 0), (["-h"], 0), (["--helq"], 2), (["--news"], 2),
                                (["--news", "http://127.0.0.1/", "--help"], 2), (["a", "b"], 2),
                                # An option where the page's address belongs is no address.
                                (["--news", "--help"], 2), (["--news", "-o"], 2)):
            with self.subTest(options=options):
                run = subprocess.run([sys.executable, SCRIPT, *options], cwd=self.scratch.name,
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn("Usage:", run.stdout if status == 0 else run.stderr)
                self.assertEqual(os.listdir(self.scratch.name), [])
        self.assertEqual({name: os.stat(os.path.join(COMMITTED, name)).st_mtime_ns for name in os.listdir(COMMITTED)},
                         committed, "the default folder was drawn again")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
