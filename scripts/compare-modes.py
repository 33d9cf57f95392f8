#!/usr/bin/env python3
"""Runs both modes of `vantik` over the shared corpus of real pages and prints,
per page and mode, how many regions were corrected and how many pixels changed
outside the pages' white-on-black text regions (boxes widened by 2 pixels).

Usage: scripts/compare-modes.py [BUILD_DIR] [CORPUS_DIR]
  BUILD_DIR   default build
  CORPUS_DIR  default ../shared/corpus/real (holds manifest.json and bmp/)
"""
import json
import os
import struct
import subprocess
import sys
import tempfile


def read_bmp1(path):
    """(width, height, rows top to bottom as bytes, stride) of a 1-bit BMP."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = ((width + 31) // 32) * 4
    rows = [data[offset + y * stride: offset + (y + 1) * stride] for y in range(abs(height))]
    if height > 0:
        rows.reverse()
    return width, abs(height), rows


def changed_outside(before, after, boxes, margin=2):
    width, height, a = before
    _, _, b = after
    count = 0
    for y in range(height):
        if a[y] == b[y]:
            continue
        spans = [(x0 - margin, x1 + margin) for x0, y0, x1, y1 in boxes
                 if y0 - margin <= y < y1 + margin]
        for x in range(width):
            byte, bit = x >> 3, 0x80 >> (x & 7)
            if (a[y][byte] ^ b[y][byte]) & bit and not any(s <= x < e for s, e in spans):
                count += 1
    return count


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join("..", "shared", "corpus", "real")
    manifest = json.load(open(os.path.join(corpus, "manifest.json")))
    tool = os.path.join(build, "tools", "vantik")
    totals = {"exact": [0, 0, 0], "clean": [0, 0, 0]}
    print(f"{'page':32} {'exact regions':>13} {'outside px':>10} {'clean regions':>13} {'outside px':>10}")
    with tempfile.TemporaryDirectory() as tmp:
        for page in manifest["pages"]:
            bmp = os.path.join(corpus, "bmp", os.path.basename(page["bmp"]))
            boxes = [r["box"] for r in page["regions"] if r["kind"] == "inverted_text"]
            before = read_bmp1(bmp)
            cells = []
            for mode in ("exact", "clean"):
                out = os.path.join(tmp, mode + ".bmp")
                zones = subprocess.run([tool, bmp, "--mode", mode, "-o", out, "--overwrite",
                                        "--zones", "-", "-q"], check=True, capture_output=True,
                                       text=True).stdout
                regions = len(json.loads(zones)["zones"])
                outside = changed_outside(before, read_bmp1(out), boxes)
                totals[mode][0] += regions
                totals[mode][1] += outside
                totals[mode][2] += 1 if outside else 0
                cells += [regions, outside]
            name = os.path.splitext(os.path.basename(bmp))[0]
            print(f"{name:32} {cells[0]:>13} {cells[1]:>10} {cells[2]:>13} {cells[3]:>10}")
    for mode, (regions, outside, pages) in totals.items():
        print(f"{mode}: {regions} regions corrected, {outside} pixels changed outside "
              f"white-on-black text on {pages} pages")


if __name__ == "__main__":
    main()
