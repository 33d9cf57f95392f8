#!/usr/bin/python3
"""Draws one-bit A4 pages at 300 dpi with white-on-black text of many shapes
among the things clean mode must leave alone, and writes them with a
manifest that scripts/compare-modes.py reads:

    scripts/make-wob-pages.py [--seed N] [--pages N] [--plain] FOLDER
    scripts/compare-modes.py build FOLDER

Every page is drawn from its own seed (seed + page number), so a page can be
drawn again alone. A page is a column layout of items, picked at random:
body text, bold black headlines, white-on-black text (reversed boxes of
several lines, pull quotes, dark slides, page numbers in boxes, tables with a
white-on-black header row or header cells, label strips, sidebars, blocks
joined by rules or touching each other directly, banners with a small
running head touching them from above), and what must stay as it is (solid
bars and rules, black borders and scan margins, halftone photographs with a
sign printed inside, partly dithered panels). Text cap heights run from 15
pixels up, in DejaVu's sans, serif, condensed and mono faces and weights.

With --wide, the variety is wider (boxes padded down to a sixth of their
cap height, larger text, letters within 2 rows of a band's edge, shallower
header rows, turns up to 0.5 degrees); without it a seed draws the same
pages as before.

Unless --plain is given, some pages are turned by up to 0.3 degrees and every
page's edges are roughened (a slight blur and noise before the threshold),
as a scan would leave them. Region boxes are those of the drawn blocks (for
a turned page, the box round the turned block).

Manifest regions: "inverted_text" for every white-on-black text block
(solid_black_background false for a sign inside a photograph and for a
partly dithered panel, which may stay), "dark_nontext" for bars, borders,
photographs and bold headlines. Needs python3-pil, python3-numpy and
fonts-dejavu-core. A tool, not a test: the pages are not committed.
"""
import argparse
import json
import math
import os
import random
import sys

import numpy
from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 2480, 3508  # A4 at 300 dpi
WIDE = False  # --wide: the wider variety (old seeds' pages are drawn as before without it)
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
REGULAR = ["DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansCondensed.ttf",
           "DejaVuSerifCondensed.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSerif-Italic.ttf",
           "DejaVuSansMono.ttf"]
BOLD = ["DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansCondensed-Bold.ttf",
        "DejaVuSerifCondensed-Bold.ttf", "DejaVuSans-BoldOblique.ttf"]
WORDS = """the of and to in is for that on with as by at from this are be or an it
which not have was has new their more one all will its about other market price
report annual year growth sales company service market people business first
public water energy plan project city school health policy results research
future world value share program total cost change data figure table quarter
support group members local office history review contents summary notes
chapter section results profit revenue earnings employees products systems
design quality network account customer contact order number page index
letter national council board meeting minutes budget income tax return
offer free delivery today special edition weekly news sports science travel
""".split()


def font(name, cap):
    """A DejaVu face whose capital letters are about cap pixels tall."""
    return ImageFont.truetype(os.path.join(FONT_DIR, name), max(8, round(cap / 0.729)))


def cap_height(face):
    box = face.getbbox("H", anchor="ls")
    return box[3] - box[1]


def words(rng, n, capitals=False):
    text = " ".join(rng.choice(WORDS) for _ in range(n))
    if capitals:
        return text.upper()
    return text[0].upper() + text[1:]


def wrap(face, text, width):
    lines, line = [], ""
    for word in text.split():
        trial = (line + " " + word).strip()
        if line and face.getlength(trial) > width:
            lines.append(line)
            line = word
        else:
            line = trial
    if line:
        lines.append(line)
    return lines


class Page:
    """A page being drawn: the grey picture, the areas to dither rather than
    threshold, and the manifest's regions."""

    def __init__(self, rng):
        self.rng = rng
        self.grey = Image.new("L", (WIDTH, HEIGHT), 255)
        self.draw = ImageDraw.Draw(self.grey)
        self.dither = []  # boxes dithered instead of thresholded
        self.regions = []

    def region(self, kind, box, note, **extra):
        entry = {"kind": kind, "box": [int(v) for v in box], "note": note}
        entry.update(extra)
        self.regions.append(entry)

    def inverted(self, box, cap, note, solid=True):
        self.region("inverted_text", box, note, text_px=int(cap), solid_black_background=solid,
                    expected_corrected=solid and cap >= 15)

    def lines(self, x, y, lines, face, fill, leading):
        """Draws lines of text with their cap tops from y; returns the y below
        the last line's baseline."""
        cap = cap_height(face)
        for line in lines:
            self.draw.text((x, y + cap), line, font=face, fill=fill, anchor="ls")
            y += leading
        return y - leading + cap


# ---------------------------------------------------------------------------
# Items. Each draws into [x0, x0 + width) from row y and returns its height.


def body(page, rng, x0, y, width):
    face = font(rng.choice(REGULAR), rng.choice([20, 22, 24, 26, 30]))
    cap = cap_height(face)
    lines = wrap(face, words(rng, rng.randint(25, 90)), width)
    page.lines(x0, y, lines, face, 0, int(cap * 2.0))
    return int(cap * 2.0) * (len(lines) - 1) + int(cap * 1.4)


def headline(page, rng, x0, y, width):
    face = font(rng.choice(BOLD), rng.choice([60, 70, 85, 100]))
    text = words(rng, rng.randint(2, 4), capitals=rng.random() < 0.5)
    while face.getlength(text) > width and " " in text:
        text = text.rsplit(" ", 1)[0]
    box = page.draw.textbbox((x0, y), text, font=face, anchor="la")
    page.draw.text((x0, y), text, font=face, fill=0, anchor="la")
    page.region("dark_nontext", box, "bold black headline")
    return box[3] - y


def reversed_box(page, rng, x0, y, width, note="reversed box of several lines"):
    cap = rng.choice([15, 16, 17, 18, 20, 22, 25, 28, 32, 40] + ([24, 36, 48, 60] if WIDE else []))
    face = font(rng.choice(REGULAR + BOLD), cap)
    cap = cap_height(face)
    # The wider variety also draws tight boxes, down to a sixth of the cap height.
    pad = rng.randint(max(4, cap // 6) if WIDE else max(8, cap // 2), max(12, cap + 10))
    inner = rng.randint(min(width, 300), width) - 2 * pad
    lines = wrap(face, words(rng, rng.randint(6, 40)), inner)[: rng.randint(2, 6)]
    inner = max(int(face.getlength(line)) for line in lines) + rng.randint(0, 40)
    leading = int(cap * rng.choice([1.5, 1.7, 2.0]))
    height = 2 * pad + leading * (len(lines) - 1) + cap
    box = (x0, y, x0 + inner + 2 * pad, y + height)
    page.draw.rectangle((box[0], box[1], box[2] - 1, box[3] - 1), fill=0)
    page.lines(x0 + pad, y + pad, lines, face, 255, leading)
    page.inverted(box, cap, note)
    return height


def pull_quote(page, rng, x0, y, width):
    cap = rng.choice([22, 26, 30, 36])
    face = font(rng.choice(["DejaVuSerif-Italic.ttf", "DejaVuSerif.ttf", "DejaVuSans-Oblique.ttf"]),
                cap)
    cap = cap_height(face)
    pad = rng.randint(24, 50)
    bw = min(width, rng.randint(420, 800))
    lines = wrap(face, "\u201c" + words(rng, rng.randint(10, 24)) + "\u201d", bw - 2 * pad)
    small = font("DejaVuSans.ttf", max(15, cap * 2 // 3))
    leading = int(cap * 1.8)
    height = 2 * pad + leading * len(lines) + cap_height(small)
    box = (x0, y, x0 + bw, y + height)
    page.draw.rectangle((box[0], box[1], box[2] - 1, box[3] - 1), fill=0)
    page.lines(x0 + pad, y + pad, lines, face, 255, leading)
    page.lines(x0 + pad, y + pad + leading * len(lines), ["\u2014 " + words(rng, 2)], small, 255, 1)
    page.inverted(box, cap, "pull quote")
    return height


def slide(page, rng, x0, y, width):
    bw = min(width, rng.randint(900, 1400))
    bh = bw * 3 // 4
    title = font(rng.choice(BOLD), rng.choice([32, 40, 48]))
    text = font(rng.choice(REGULAR), rng.choice([22, 26, 30]))
    pad = bw // 16
    box = (x0, y, x0 + bw, y + bh)
    page.draw.rectangle((box[0], box[1], box[2] - 1, box[3] - 1), fill=0)
    yy = page.lines(x0 + pad, y + pad, [words(rng, rng.randint(2, 4))], title, 255, 1)
    yy += cap_height(title) * 2
    leading = cap_height(text) * 2
    for _ in range(rng.randint(3, 5)):
        if yy + leading > y + bh - pad:
            break
        line = wrap(text, words(rng, rng.randint(3, 8)), bw - 3 * pad)[0]
        page.draw.ellipse((x0 + pad, yy + 4, x0 + pad + 12, yy + 16), fill=255)
        page.lines(x0 + pad + 30, yy, [line], text, 255, 1)
        yy += leading
    page.inverted(box, cap_height(text), "dark slide")
    return bh


def page_number(page, rng, x0, y, width):
    face = font(rng.choice(BOLD + REGULAR), rng.choice([18, 22, 26, 30]))
    cap = cap_height(face)
    number = str(rng.randint(1, 399))
    pad = rng.randint(max(4, cap // 6), 20) if WIDE else rng.randint(8, 20)
    w = int(face.getlength(number)) + 2 * pad
    box = (x0, y, x0 + w, y + cap + 2 * pad)
    page.draw.rectangle((box[0], box[1], box[2] - 1, box[3] - 1), fill=0)
    page.lines(x0 + pad, y + pad, [number], face, 255, 1)
    label = font("DejaVuSans.ttf", cap)
    page.lines(box[2] + 30, y + pad, [words(rng, 3, capitals=True)], label, 0, 1)
    page.inverted(box, cap, "page number in a box")
    return box[3] - y


def table(page, rng, x0, y, width):
    """A ruled table; its header row white-on-black (one dark mass with the
    rules), or separate header cells with white gaps, or a white-on-black
    first column."""
    columns = rng.randint(3, 5)
    cw = min(width, rng.randint(900, 1600)) // columns
    rows = rng.randint(3, 6)
    face = font(rng.choice(REGULAR), rng.choice([16, 18, 20, 24]))
    head = font(rng.choice(BOLD + REGULAR), rng.choice([16, 18, 20, 24]))
    cap, hcap = cap_height(face), cap_height(head)
    rh = cap * 2 + 16
    hh = hcap * 2 + 16 if not WIDE else hcap + 2 * rng.randint(max(4, hcap // 5), hcap // 2 + 8)
    rule = rng.randint(2, 4)
    style = rng.choice(["row", "row", "cells", "column"])
    x1 = x0 + cw * columns
    y1 = y + hh + rh * rows
    if style == "row":
        page.draw.rectangle((x0, y, x1 - 1, y + hh - 1), fill=0)
        page.inverted((x0, y, x1, y + hh), hcap, "white-on-black header row of a ruled table")
    for r in range(rows + 1):
        yy = y + hh + rh * r
        page.draw.rectangle((x0, yy - rule // 2, x1 - 1, yy - rule // 2 + rule - 1), fill=0)
    for c in range(columns + 1):
        xx = min(x0 + cw * c, x1 - rule)
        page.draw.rectangle((xx, y if style == "row" else y + hh, xx + rule - 1, y1 - 1), fill=0)
    for c in range(columns):
        cx = x0 + cw * c
        label = wrap(head, words(rng, 2, capitals=rng.random() < 0.5), cw - 30)[0]
        if style == "cells":
            gap = rng.randint(4, 8)
            cell = (cx + (gap if c else 0), y, cx + cw - (gap if c < columns - 1 else 0),
                    y + hh - gap)
            page.draw.rectangle((cell[0], cell[1], cell[2] - 1, cell[3] - 1), fill=0)
            top = y + (hh - gap - hcap) // 2 if WIDE else y + 8 + hcap // 2
            page.lines(cell[0] + 14, top, [label], head, 255, 1)
            page.inverted(cell, hcap, "header cell")
        elif style == "row":
            page.lines(cx + 14, y + (hh - hcap) // 2, [label], head, 255, 1)
        else:
            page.lines(cx + 14, y + (hh - hcap) // 2, [label], head, 0, 1)
        for r in range(rows):
            top = y + hh + rh * r
            if style == "column" and c == 0:
                continue
            page.lines(cx + 14, top + 8 + cap // 2,
                       [wrap(face, words(rng, 2), cw - 30)[0]], face, 0, 1)
    if style == "column":
        for r in range(rows):
            top = y + hh + rh * r
            cell = (x0, top, x0 + cw, top + rh)
            page.draw.rectangle((cell[0], cell[1], cell[2] - 1, cell[3] - 1), fill=0)
        page.draw.rectangle((x0 + cw - 2, y + hh, x0 + cw - 1, y1 - 1), fill=0)
        for r in range(rows):
            top = y + hh + rh * r
            page.lines(x0 + 14, top + 8 + hcap // 2,
                       [wrap(head, words(rng, 2), cw - 30)[0]], head, 255, 1)
        # The column's black runs on into the table's rule at its right side.
        page.inverted((x0, y + hh - rule, x0 + cw + rule, y1), hcap,
                      "white-on-black first column of a ruled table")
    return y1 - y


def label_strip(page, rng, x0, y, width):
    face = font(rng.choice(BOLD + REGULAR), rng.choice([15, 16, 18, 20, 24] + ([30, 36] if WIDE else [])))
    cap = cap_height(face)
    pad = rng.randint(4 if WIDE else 6, 14)
    labels = [words(rng, rng.randint(1, 2), capitals=True) for _ in range(rng.randint(2, 5))]
    gap = rng.randint(40, 120)
    w = sum(int(face.getlength(t)) for t in labels) + gap * (len(labels) - 1) + 2 * pad + 20
    w = min(w, width)
    box = (x0, y, x0 + w, y + cap + 2 * pad)
    page.draw.rectangle((box[0], box[1], box[2] - 1, box[3] - 1), fill=0)
    xx = x0 + pad + 10
    for t in labels:
        if xx + face.getlength(t) > box[2] - pad:
            break
        page.lines(xx, y + pad, [t], face, 255, 1)
        xx += int(face.getlength(t)) + gap
    page.inverted(box, cap, "label strip")
    return box[3] - y


def sidebar(page, rng, x0, y, width):
    bw = min(width, rng.randint(300 if WIDE else 420, 900 if WIDE else 700))
    face = font(rng.choice(REGULAR + (BOLD if WIDE else [])), rng.choice([16, 18, 20, 22]))
    head = font(rng.choice(BOLD), rng.choice([24, 30]))
    cap = cap_height(face)
    pad = rng.randint(10 if WIDE else 20, 40)
    lines = wrap(face, words(rng, rng.randint(40, 120)), bw - 2 * pad)
    leading = int(cap * 1.9)
    height = 2 * pad + cap_height(head) * 3 + leading * len(lines)
    box = (x0, y, x0 + bw, y + height)
    page.draw.rectangle((box[0], box[1], box[2] - 1, box[3] - 1), fill=0)
    page.lines(x0 + pad, y + pad, [words(rng, 2, capitals=True)], head, 255, 1)
    page.lines(x0 + pad, y + pad + cap_height(head) * 3, lines, face, 255, leading)
    page.inverted(box, cap, "sidebar")
    return height


def joined(page, rng, x0, y, width):
    """Two or three reversed boxes in a column joined by rules, or touching
    each other directly (a heading tab on a box, boxes of different widths)."""
    how = rng.choice(["rules", "short rules", "touching", "touching"])
    yy = y
    boxes = []
    for i in range(rng.randint(2, 3)):
        before = len(page.regions)
        offset = rng.randint(0, 120) if how != "rules" else 0
        height = reversed_box(page, rng, x0 + offset, yy, width - offset,
                              note="reversed box, " + ("joined to the next by rules"
                                                       if "rules" in how else "touching the next"))
        boxes.append(page.regions[before]["box"])
        yy += height
        if how == "rules":
            gap = rng.randint(12, 60)
        elif how == "short rules":
            gap = rng.randint(2, 4)
        else:
            gap = 0
        yy += gap
    yy -= gap
    if "rules" in how:
        thick = rng.randint(2, 4)
        for a, b in zip(boxes, boxes[1:]):
            lo, hi = max(a[0], b[0]), min(a[2], b[2])
            for xx in (lo + 20, hi - 20 - thick):
                page.draw.rectangle((xx, a[3], xx + thick - 1, b[1] - 1), fill=0)
    return yy - y


def side_by_side(page, rng, x0, y, width):
    """Two reversed boxes side by side touching, of different heights."""
    half = width // 2
    h1 = reversed_box(page, rng, x0, y, half, note="reversed box touching the next at its side")
    b1 = page.regions[-1]["box"]
    h2 = reversed_box(page, rng, b1[2], y + rng.choice([0, 0, 30]), width - (b1[2] - x0),
                      note="reversed box touching the previous at its side")
    return max(h1, h2 + 30)


def banner(page, rng, x0, y, width):
    face = font(rng.choice(BOLD + REGULAR), rng.choice([18, 22, 28, 36, 50]))
    cap = cap_height(face)
    # The wider variety lets the letters come within 2 rows of the band's edge.
    pad = rng.randint(2 if WIDE else 8, 24)
    head = rng.random() < 0.5
    top = y
    if head:
        small = font(rng.choice(REGULAR + BOLD), rng.choice([15, 18, 22]))
        top = y + cap_height(small) + 4
        # The running head's baseline sits 1 to 3 rows inside the bar.
        page.draw.text((x0 + rng.randint(0, 400), top + rng.randint(1, 3)),
                       words(rng, 4, capitals=rng.random() < 0.6), font=small, fill=0, anchor="ls")
    box = (x0, top, x0 + width, top + cap + 2 * pad)
    page.draw.rectangle((box[0], box[1], box[2] - 1, box[3] - 1), fill=0)
    page.lines(x0 + rng.randint(pad, 200), top + pad,
               [wrap(face, words(rng, 6, capitals=rng.random() < 0.5), width - 300)[0]],
               face, 255, 1)
    page.inverted(box, cap, "banner" + (", a running head touching it from above" if head else ""))
    return box[3] - y


def bar(page, rng, x0, y, width):
    h = rng.choice([3, 6, 12, 24, 40, 60])
    w = rng.randint(width // 3, width)
    page.draw.rectangle((x0, y, x0 + w - 1, y + h - 1), fill=0)
    page.region("dark_nontext", (x0, y, x0 + w, y + h), "solid bar or rule")
    return h


def photo(page, rng, x0, y, width):
    """A smooth random picture, dithered, often with a white-on-black sign in
    it and a caption below."""
    w = min(width, rng.randint(500, 1100))
    h = rng.randint(350, 800)
    seed = rng.randrange(1 << 30)
    noise = numpy.random.default_rng(seed)
    yy, xx = numpy.mgrid[0:h, 0:w].astype(numpy.float32)
    field = numpy.full((h, w), rng.uniform(60, 180), numpy.float32)
    for _ in range(12):
        cx, cy = noise.uniform(0, w), noise.uniform(0, h)
        r = noise.uniform(40, 300)
        field += noise.uniform(-140, 140) * numpy.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * r * r))
    field += noise.normal(0, 18, (h, w))
    picture = Image.fromarray(numpy.clip(field, 0, 255).astype(numpy.uint8), "L")
    draw = ImageDraw.Draw(picture)
    if rng.random() < 0.6:
        face = font(rng.choice(BOLD), rng.choice([24, 30, 40]))
        text = words(rng, 2, capitals=True)
        sw = int(face.getlength(text)) + 40
        sx, sy = rng.randint(10, max(11, w - sw - 10)), rng.randint(10, h - cap_height(face) - 50)
        draw.rectangle((sx, sy, sx + sw - 1, sy + cap_height(face) + 29), fill=0)
        draw.text((sx + 20, sy + 15 + cap_height(face)), text, font=face, fill=255, anchor="ls")
        page.inverted((x0 + sx, y + sy, x0 + sx + sw, y + sy + cap_height(face) + 30),
                      cap_height(face), "sign inside a photograph", solid=False)
    page.grey.paste(picture, (x0, y))
    page.dither.append((x0, y, x0 + w, y + h))
    if rng.random() < 0.5:
        page.draw.rectangle((x0, y, x0 + w - 1, y + h - 1), outline=0, width=rng.randint(2, 6))
    page.region("dark_nontext", (x0, y, x0 + w, y + h), "dithered photograph")
    caption = font("DejaVuSans-Oblique.ttf", 18)
    page.lines(x0, y + h + 16, [words(rng, 6)], caption, 0, 1)
    return h + 16 + cap_height(caption)


def dithered_panel(page, rng, x0, y, width):
    """A black panel of white text whose upper part is a dithered grey."""
    bw = min(width, rng.randint(300, 600))
    face = font(rng.choice(BOLD + REGULAR), rng.choice([24, 30]))
    cap = cap_height(face)
    lines = wrap(face, words(rng, rng.randint(6, 14), capitals=True), bw - 60)
    leading = cap * 2
    bh = 60 + leading * len(lines)
    split = rng.randint(bh // 4, bh * 2 // 3)
    page.draw.rectangle((x0, y, x0 + bw - 1, y + bh - 1), fill=0)
    page.draw.rectangle((x0, y, x0 + bw - 1, y + split - 1), fill=rng.choice([70, 90, 110]))
    page.lines(x0 + 30, y + 30, lines, face, 255, leading)
    page.dither.append((x0, y, x0 + bw, y + split))
    page.inverted((x0, y, x0 + bw, y + bh), cap, "panel, partly dithered", solid=False)
    return bh


WOB = [reversed_box, pull_quote, slide, page_number, table, label_strip, sidebar, joined,
       side_by_side, banner, dithered_panel]
OTHER = [body, body, body, headline, bar, photo]
NARROW = {reversed_box, pull_quote, page_number, label_strip, sidebar, body, bar, photo,
          dithered_panel, joined}


def layout(page, rng, left, top, right, bottom):
    """Fills the page with rows of items: one over the full width, or two
    columns; every second item or so is white-on-black."""
    y = top
    while True:
        gap = rng.randint(40, 90)
        two = rng.random() < 0.4
        spans = ([(left, (left + right) // 2 - 30), ((left + right) // 2 + 30, right)] if two
                 else [(left, right)])
        height = 0
        for x0, x1 in spans:
            for _ in range(4):
                pool = WOB if rng.random() < 0.55 else OTHER
                item = rng.choice(pool)
                if two and item not in NARROW:
                    item = rng.choice(sorted(NARROW, key=lambda f: f.__name__))
                # Draw on a scratch page first: keep the item only if it fits.
                state = rng.getstate()
                h = item(Page(rng), rng, x0, y, x1 - x0)
                if y + h <= bottom:
                    rng.setstate(state)
                    height = max(height, item(page, rng, x0, y, x1 - x0))
                    break
        if height == 0:
            return
        y += height + gap


def turn(box, angle):
    """The box round a box turned by angle degrees about the page's centre."""
    a = math.radians(angle)
    cx, cy = WIDTH / 2, HEIGHT / 2
    xs, ys = [], []
    for x, y in ((box[0], box[1]), (box[2], box[1]), (box[0], box[3]), (box[2], box[3])):
        # PIL turns anticlockwise for a positive angle; rows go down.
        dx, dy = x - cx, y - cy
        xs.append(cx + dx * math.cos(a) + dy * math.sin(a))
        ys.append(cy - dx * math.sin(a) + dy * math.cos(a))
    return [max(0, math.floor(min(xs)) - 1), max(0, math.floor(min(ys)) - 1),
            min(WIDTH, math.ceil(max(xs)) + 1), min(HEIGHT, math.ceil(max(ys)) + 1)]


def make_page(seed, plain):
    rng = random.Random(seed)
    page = Page(rng)
    frame = None if rng.random() < 0.7 else rng.choice(["frame", "margin"])
    inset = 150 if frame else 0
    layout(page, rng, 180 + inset, 160 + inset, WIDTH - 180 - inset, HEIGHT - 160 - inset)
    turn_by = 0.5 if WIDE else 0.3
    angle = 0.0 if plain or rng.random() < 0.6 else rng.uniform(-turn_by, turn_by)
    grey = page.grey
    if angle:
        grey = grey.rotate(angle, resample=Image.BICUBIC, fillcolor=255)
        for r in page.regions:
            r["box"] = turn(r["box"], angle)
        page.dither = [turn(b, angle) for b in page.dither]
    values = numpy.asarray(grey, numpy.float32)
    if not plain:
        noise = numpy.random.default_rng(seed)
        blurred = numpy.asarray(grey.filter(ImageFilter.GaussianBlur(0.8)), numpy.float32)
        values = blurred + noise.normal(0, 22, blurred.shape)
    dark = values < 128
    for x0, y0, x1, y1 in page.dither:
        cut = grey.crop((x0, y0, x1, y1)).convert("1")  # Floyd-Steinberg
        dark[y0:y1, x0:x1] = ~numpy.asarray(cut, bool)
    if frame == "frame":
        t = rng.randint(20, 45)
        for box in ((0, 0, WIDTH, t), (0, HEIGHT - t, WIDTH, HEIGHT), (0, 0, t, HEIGHT),
                    (WIDTH - t, 0, WIDTH, HEIGHT)):
            dark[box[1]:box[3], box[0]:box[2]] = True
            page.region("dark_nontext", box, "black border round the page")
    elif frame == "margin":
        # A scanner's black margin along one side, its inner edge uneven.
        side = rng.choice(["left", "right", "top", "bottom"])
        depth = rng.randint(60, 160)
        wobble = numpy.random.default_rng(seed + 1).integers(-8, 9, max(WIDTH, HEIGHT))
        if side in ("left", "right"):
            for yy in range(HEIGHT):
                d = depth + int(wobble[yy])
                if side == "left":
                    dark[yy, :d] = True
                else:
                    dark[yy, WIDTH - d:] = True
            box = (0, 0, depth + 9, HEIGHT) if side == "left" else (WIDTH - depth - 9, 0, WIDTH, HEIGHT)
        else:
            for xx in range(WIDTH):
                d = depth + int(wobble[xx])
                if side == "top":
                    dark[:d, xx] = True
                else:
                    dark[HEIGHT - d:, xx] = True
            box = (0, 0, WIDTH, depth + 9) if side == "top" else (0, HEIGHT - depth - 9, WIDTH, HEIGHT)
        page.region("dark_nontext", box, "black scan margin")
    picture = Image.fromarray(numpy.where(dark, 0, 255).astype(numpy.uint8), "L").convert(
        "1", dither=Image.Dither.NONE)
    return picture, page.regions, angle, frame


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pages", type=int, default=12)
    parser.add_argument("--plain", action="store_true",
                        help="no turn, no roughened edges")
    parser.add_argument("--wide", action="store_true",
                        help="wider variety: tight padding, larger text, letters near a "
                             "band's edge, shallower header rows, turns up to 0.5 degrees")
    options = parser.parse_args()
    global WIDE
    WIDE = options.wide
    os.makedirs(os.path.join(options.folder, "bmp"), exist_ok=True)
    pages = []
    for n in range(options.pages):
        seed = options.seed * 1000 + n
        picture, regions, angle, frame = make_page(seed, options.plain)
        name = f"wob-{seed}"
        path = os.path.join(options.folder, "bmp", name + ".bmp")
        picture.save(path)
        inverted = [r for r in regions if r["kind"] == "inverted_text"]
        pages.append({
            "file": f"bmp/{name}.bmp", "bmp": f"bmp/{name}.bmp",
            "source": {"generator": "scripts/make-wob-pages.py", "seed": seed,
                       "plain": options.plain, "wide": options.wide},
            "width": WIDTH, "height": HEIGHT, "dpi": 300,
            "description": f"drawn page, turned {angle:.2f} degrees"
                           + (f", {frame}" if frame else ""),
            "has_inverted_text": bool(inverted), "regions": regions})
        print(f"{name}: {len(inverted)} white-on-black text regions, turned {angle:.2f}",
              file=sys.stderr)
    manifest = {
        "corpus": "drawn pages (scripts/make-wob-pages.py)",
        "box_convention": "[left, top, right, bottom) in pixels, rows counted from the top of the picture",
        "bmp_convention": "1 bit per pixel, BITMAPINFOHEADER, palette entry 0 black, entry 1 white, bottom-up rows",
        "expected_corrected_rule": "true for every white-on-black text region on a solid background with text at least 15 px tall",
        "pages_total": len(pages),
        "pages_with_inverted_text": sum(1 for p in pages if p["has_inverted_text"]),
        "pages": pages}
    with open(os.path.join(options.folder, "manifest.json"), "w") as out:
        json.dump(manifest, out, indent=1)


if __name__ == "__main__":
    main()
