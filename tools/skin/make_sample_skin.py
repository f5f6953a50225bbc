#!/usr/bin/env python3
"""Draws the sample skin (deploy/skin/) with the standard library only, so its look can be changed here.

Usage: tools/skin/make_sample_skin.py [--news URL] [output folder]
       (default folder: deploy/skin beside this repository's tools)
       tools/skin/make_sample_skin.py --help

Besides skin.xml and its images it draws Swarmfix.ico, the window's icon. With --news the window is
taller and shows the page at URL in a news rectangle under its header (an iframe control); the body
below moves down by NEWS_SHIFT. scripts/demo draws that variant; deploy/skin is the one without.

The background's pure black pixels (0, 0, 0) are outside the window: they give it its rounded outline.
No pixel inside the outline is pure black. Tests read the geometry constants below from skin.xml, so
change the layout there and here together.
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT, RADIUS = 480, 300, 24
GAUGE_MAIN = (24, 142, 432, 14)
GAUGE_SUB = (24, 192, 432, 8)
START = (344, 248, 112, 36)
EXIT = (232, 248, 100, 36)
CLOSE = (440, 16, 24, 24)

BODY = (28, 34, 48)
HEADER = (40, 52, 72)
TRACK = (16, 20, 28)
MAIN_BAR = (60, 179, 113)
SUB_BAR = (80, 140, 220)

# The body's text rows (y), the header's bottom, and the news variant's rectangle and shift.
TEXT_TORRENT_Y, TEXT_MAIN_Y, TEXT_SUB_Y, TEXT_SPEED_Y = 72, 118, 168, 210
HEADER_BOTTOM = 56
NEWS = (24, 64, 432, 176)
NEWS_SHIFT = NEWS[3] + 16
news_rect = None  # set by with_news()


def with_news():
    """Moves the body down under a news rectangle and makes the window taller to match."""
    global HEIGHT, GAUGE_MAIN, GAUGE_SUB, START, EXIT, news_rect
    global TEXT_TORRENT_Y, TEXT_MAIN_Y, TEXT_SUB_Y, TEXT_SPEED_Y

    def down(rect):
        return (rect[0], rect[1] + NEWS_SHIFT) + tuple(rect[2:])

    HEIGHT += NEWS_SHIFT
    GAUGE_MAIN, GAUGE_SUB, START, EXIT = down(GAUGE_MAIN), down(GAUGE_SUB), down(START), down(EXIT)
    TEXT_TORRENT_Y, TEXT_MAIN_Y, TEXT_SUB_Y, TEXT_SPEED_Y = (
        y + NEWS_SHIFT for y in (TEXT_TORRENT_Y, TEXT_MAIN_Y, TEXT_SUB_Y, TEXT_SPEED_Y))
    news_rect = NEWS


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); written as 8-bit RGBA."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def icon(path, size, pixel):
    """A Windows icon with one 32-bit image (bottom-up BGRA rows and an all-clear AND mask)."""
    rows = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixel(x, y)
            rows.extend((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    image = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(rows), 0, 0, 0, 0)
    image += bytes(rows) + bytes(mask_row * size)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + image)


def disc(x, y):
    d2 = (2 * x - 31) ** 2 + (2 * y - 31) ** 2
    if d2 > 31 * 31:
        return (0, 0, 0, 0)
    return (150, 200, 255, 255) if d2 > 22 * 22 else (60, 179, 113, 255)


def inside_rounded(x, y, w, h, r):
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_rect(x, y, rect, grow=0):
    rx, ry, rw, rh = rect
    return rx - grow <= x < rx + rw + grow and ry - grow <= y < ry + rh + grow


def background(x, y):
    if not inside_rounded(x, y, WIDTH, HEIGHT, RADIUS):
        return (0, 0, 0, 255)
    if in_rect(x, y, GAUGE_MAIN, 2) or in_rect(x, y, GAUGE_SUB, 2):
        return TRACK + (255,)
    if news_rect and in_rect(x, y, news_rect, 2):
        return TRACK + (255,)  # what shows while the page loads, and around it
    if y < HEADER_BOTTOM:
        return HEADER + (255,)
    shade = y * 12 // HEIGHT  # a slight gradient; never black
    return (BODY[0] + shade, BODY[1] + shade, BODY[2] + shade, 255)


def button(colour, border):
    def pixel(x, y, w, h):
        if x in (0, w - 1) or y in (0, h - 1):
            return border + (255,)
        return colour + (255,)
    return pixel


def close_mark(colour):
    def pixel(x, y, w, h):
        if abs(x - y) <= 1 or abs(x - (w - 1 - y)) <= 1:
            return colour + (255,) if 5 <= x < w - 5 else (0, 0, 0, 0)
        return (0, 0, 0, 0)  # transparent: the header shows through
    return pixel


def write_button(folder, name, rect, states):
    _, _, w, h = rect
    for suffix, draw in states.items():
        png(os.path.join(folder, f"{name}_{suffix}.png"), w, h, lambda x, y: draw(x, y, w, h))


SKIN_XML = """<?xml version="1.0" encoding="UTF-8"?>
<!-- The sample skin, drawn by tools/skin/make_sample_skin.py. Colours are #RRGGBB; texts and links
     are keys of the string table. The background's pure black pixels lie outside the window. -->
<skin background_image="background">
  <control type="text" id="TITLE" text="TORRENT_PATCH" x="24" y="16" color="#f0e6d2" fontsize="14" bold="true"/>
  <control type="button" id="CLOSE" image="close" x="{close[0]}" y="{close[1]}"/>
{news}  <control type="text" id="TEXT_TORRENT" x="24" y="{y_torrent}" color="#a0a8b8"/>
  <control type="text" id="TEXT_MAIN" x="24" y="{y_main}" color="#e8e8e8"/>
  <control type="gauge" id="PROGRESS_MAIN" image="gauge_main" x="{gm[0]}" y="{gm[1]}"/>
  <control type="text" id="TEXT_SUB" x="24" y="{y_sub}" color="#c7b69b"/>
  <control type="gauge" id="PROGRESS_SUB" image="gauge_sub" x="{gs[0]}" y="{gs[1]}"/>
  <control type="text" id="TEXT_DNSPEED" x="24" y="{y_speed}" color="#a0a8b8" fontsize="8"/>
  <control type="text" id="TEXT_UPSPEED" x="240" y="{y_speed}" color="#a0a8b8" fontsize="8"/>
  <control type="button" id="EXIT" image="exit" text="TORRENT_TRAY_EXIT" x="{exit[0]}" y="{exit[1]}" color="#f0e6d2"/>
  <control type="button" id="START" image="start" text="TORRENT_PATCH_START" x="{start[0]}" y="{start[1]}"
           color="#ffffff" bold="true" enable_on_complete="true"/>
</skin>
"""


def news_control(url):
    if not url:
        return ""
    quoted = url.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")
    x, y, w, h = news_rect
    return (f'  <control type="iframe" id="NEWS" link_url="{quoted}" x="{x}" y="{y}" width="{w}"'
            f' height="{h}"/>\n')


def wrong_command_line(message):
    """Exits with status 2 before anything is written."""
    sys.stderr.write(f"make_sample_skin.py: {message}\n{__doc__.split(chr(10) * 2)[1]}\n")
    sys.exit(2)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    if args[:1] in (["--help"], ["-h"]):
        print(__doc__.strip())
        return
    news_url = None
    if args[:1] == ["--news"]:
        # "--news --help" asks for help, not for a page at "--help" drawn over the committed skin.
        if len(args) < 2 or not args[1] or args[1].startswith("-"):
            wrong_command_line("--news needs the page's URL")
        news_url = args[1]
        args = args[2:]
        with_news()
    # A folder name that looks like an option is a mistyped option, not a folder to create.
    if args[:1] and args[0].startswith("-"):
        wrong_command_line(f"unknown option {args[0]}")
    if len(args) > 1:
        wrong_command_line("one output folder at most")
    folder = args[0] if args else os.path.join(here, "..", "..", "deploy", "skin")
    os.makedirs(folder, exist_ok=True)
    png(os.path.join(folder, "background.png"), WIDTH, HEIGHT, background)
    png(os.path.join(folder, "gauge_main.png"), GAUGE_MAIN[2], GAUGE_MAIN[3], lambda x, y: MAIN_BAR + (255,))
    png(os.path.join(folder, "gauge_sub.png"), GAUGE_SUB[2], GAUGE_SUB[3], lambda x, y: SUB_BAR + (255,))
    write_button(folder, "start", START, {
        "up": button((70, 130, 200), (120, 170, 230)),
        "on": button((100, 160, 230), (150, 200, 250)),
        "ds": button((70, 74, 84), (90, 94, 104)),
        "dn": button((40, 90, 150), (120, 170, 230)),
    })
    write_button(folder, "exit", EXIT, {
        "up": button((150, 60, 60), (190, 100, 100)),
        "on": button((180, 80, 80), (220, 120, 120)),
        "ds": button((70, 74, 84), (90, 94, 104)),
        "dn": button((110, 40, 40), (190, 100, 100)),
    })
    write_button(folder, "close", CLOSE, {
        "up": close_mark((200, 200, 210)),
        "on": close_mark((255, 255, 255)),
        "ds": close_mark((110, 110, 120)),
        "dn": close_mark((150, 150, 160)),
    })
    icon(os.path.join(folder, "Swarmfix.ico"), 32, disc)
    with open(os.path.join(folder, "skin.xml"), "w", encoding="utf-8") as f:
        f.write(SKIN_XML.format(close=CLOSE, gm=GAUGE_MAIN, gs=GAUGE_SUB, exit=EXIT, start=START,
                                news=news_control(news_url), y_torrent=TEXT_TORRENT_Y, y_main=TEXT_MAIN_Y,
                                y_sub=TEXT_SUB_Y, y_speed=TEXT_SPEED_Y))


if __name__ == "__main__":
    main()
