#!/usr/bin/env python3
"""Runs both modes of `vantik` over a folder of pages with a manifest and
prints, per page and mode:
  - zones: the regions the mode corrected (its zone count);
  - fixed: the manifest's white-on-black text regions of which at least half
    the pixels changed, out of all such regions;
  - half: regions left half done (at least 5 % but less than half changed);
  - outside: pixels changed outside every white-on-black text region (boxes
    widened by 2 pixels).
Under clean mode's line, each region it must fix (see below) but left or
left half done is listed with the manifest's note, text height and box.
The summary also counts, apart, the regions on a solid black background with
text of 15 px or more: those a correction must fix (a partly dithered panel
or a sign inside a photograph may stay).
When Tesseract is installed (Debian: tesseract-ocr, tesseract-ocr-eng) it
also measures OCR word recall inside the white-on-black text regions: each
region is cut from the page as it was (before), from each mode's result, and
from the page with the region's box exactly inverted (perfect); the words
Tesseract reads in the perfect cut are the reference, and recall is the share
of them (as a multiset, case and surrounding punctuation ignored) read in the
other cut. Measured twice: with Tesseract's inverted-line retry on (its
default) and off (as other OCR engines and older Tesseracts behave).

With --missed, each region's line is followed by the reference words clean
mode's cut did not give (to tell a region not corrected, a partial
correction and OCR noise on a good one apart).

Usage: scripts/compare-modes.py [--no-ocr] [--missed] [--lang LANG] [BUILD_DIR] [FOLDER]
  BUILD_DIR   default build
  FOLDER      default ../shared/corpus/real; holds manifest.json and bmp/
A tool, not a test: it prints figures and always exits 0 once it ran.
"""
import argparse
import collections
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

MARGIN = 2  # pixels a change may lie beyond a region's box
MIN_TEXT_PX = 15  # text at least this tall on a solid background must be corrected


def target(region):
    """A region every correction must fix: solid black background, text of
    MIN_TEXT_PX or more (a manifest without text_px counts every region)."""
    return (region.get("solid_black_background", True)
            and region.get("text_px", MIN_TEXT_PX) >= MIN_TEXT_PX)


def read_bmp1(path):
    """(width, height, rows top to bottom as bytearrays) of a 1-bit BMP."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = ((width + 31) // 32) * 4
    rows = [bytearray(data[offset + y * stride: offset + (y + 1) * stride])
            for y in range(abs(height))]
    if height > 0:
        rows.reverse()
    # Palette entry 0 black means bit 0 is dark; store rows as "bit 1 = dark".
    if data[54:57] == b"\0\0\0":
        rows = [bytearray(b ^ 0xFF for b in row) for row in rows]
    return width, abs(height), rows


def bits(row, x0, x1):
    """Integer whose bit i is pixel x0 + i of a row (1 = dark)."""
    value = int.from_bytes(row, "big")
    total = len(row) * 8
    return (value >> (total - x1)) & ((1 << (x1 - x0)) - 1)


def popcount(value):
    return bin(value).count("1")


def changed_outside(before, after, boxes):
    width, height, a = before
    b = after[2]
    count = 0
    for y in range(height):
        if a[y] == b[y]:
            continue
        diff = bits(a[y], 0, width) ^ bits(b[y], 0, width)
        for x0, y0, x1, y1 in boxes:
            if y0 - MARGIN <= y < y1 + MARGIN:
                lo, hi = max(0, x0 - MARGIN), min(width, x1 + MARGIN)
                diff &= ~(((1 << (hi - lo)) - 1) << (width - hi))
        count += popcount(diff)
    return count


def changed_share(before, after, box):
    """Per mille of the box's pixels that changed."""
    x0, y0, x1, y1 = box
    changed = sum(popcount(bits(before[2][y], x0, x1) ^ bits(after[2][y], x0, x1))
                  for y in range(y0, y1))
    return changed * 1000 // max(1, (x1 - x0) * (y1 - y0))


def write_pbm(path, image, box, invert=False):
    """The box of an image as a P4 file (1 = black)."""
    x0, y0, x1, y1 = box
    w = x1 - x0
    with open(path, "wb") as out:
        out.write(b"P4\n%d %d\n" % (w, y1 - y0))
        nbytes = (w + 7) // 8
        for y in range(y0, y1):
            v = bits(image[2][y], x0, x1)
            if invert:
                v ^= (1 << w) - 1
            out.write((v << (nbytes * 8 - w)).to_bytes(nbytes, "big"))


def ocr_words(path, lang, retry):
    args = ["tesseract", path, "stdout", "-l", lang, "--psm", "6"]
    if not retry:
        args += ["-c", "tessedit_do_invert=0", "-c", "invert_threshold=0"]
    args += ["tsv"]
    out = subprocess.run(args, capture_output=True, text=True).stdout
    words = collections.Counter()
    for line in out.splitlines()[1:]:
        cells = line.split("\t")
        if len(cells) < 12 or cells[0] != "5":
            continue
        word = re.sub(r"^\W+|\W+$", "", cells[11]).lower()
        if word:
            words[word] += 1
    return words


def recall(found, reference):
    return sum(min(n, found[w]) for w, n in reference.items())


def missed(found, reference):
    """The reference words (with repeats) not in found."""
    return sorted((reference - found).elements())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("folder", nargs="?",
                        default=os.path.join("..", "shared", "corpus", "real"))
    parser.add_argument("--no-ocr", action="store_true", help="skip the OCR recall")
    parser.add_argument("--lang", default="eng", help="Tesseract language (default eng)")
    parser.add_argument("--missed", action="store_true",
                        help="list the reference words clean mode's cut did not give")
    options = parser.parse_args()

    tool = os.path.join(options.build, "tools", "vantik")
    if not os.access(tool, os.X_OK):
        sys.exit(f"compare-modes: {tool}: not built (cmake --build BUILD --target vantik_cli)")
    manifest_path = os.path.join(options.folder, "manifest.json")
    try:
        manifest = json.load(open(manifest_path))
    except (OSError, ValueError) as error:
        sys.exit(f"compare-modes: {manifest_path}: {error}")
    ocr = not options.no_ocr and shutil.which("tesseract") is not None
    if not options.no_ocr and not ocr:
        print("tesseract not found: OCR recall skipped", file=sys.stderr)

    modes = ("exact", "clean")
    variants = ("before",) + modes
    totals = {m: collections.Counter() for m in modes}
    words = {(v, r): 0 for v in variants for r in (True, False)}
    reference_total = {True: 0, False: 0}
    print(f"{'page':28} {'mode':5} {'zones':>5} {'fixed':>7} {'half':>4} {'outside':>8}")
    with tempfile.TemporaryDirectory() as tmp:
        for page in manifest["pages"]:
            bmp = os.path.join(options.folder, "bmp", os.path.basename(page["bmp"]))
            regions = [r for r in page["regions"] if r["kind"] == "inverted_text"]
            boxes = [r["box"] for r in regions]
            images = {"before": read_bmp1(bmp)}
            name = os.path.splitext(os.path.basename(bmp))[0]
            for mode in modes:
                out = os.path.join(tmp, mode + ".bmp")
                zones = subprocess.run([tool, bmp, "--mode", mode, "-o", out, "--overwrite",
                                        "--zones", "-", "-q"], check=True, capture_output=True,
                                       text=True).stdout
                images[mode] = read_bmp1(out)
                shares = [changed_share(images["before"], images[mode], b) for b in boxes]
                solid = [s for s, r in zip(shares, regions) if target(r)]
                row = collections.Counter(
                    zones=len(json.loads(zones)["zones"]),
                    fixed=sum(1 for s in shares if s >= 500),
                    half=sum(1 for s in shares if 50 <= s < 500),
                    outside=changed_outside(images["before"], images[mode], boxes),
                    regions=len(boxes),
                    solid=len(solid),
                    solid_fixed=sum(1 for s in solid if s >= 500),
                    solid_half=sum(1 for s in solid if 50 <= s < 500))
                totals[mode].update(row)
                totals[mode]["harmed"] += 1 if row["outside"] else 0
                print(f"{name:28} {mode:5} {row['zones']:>5} "
                      f"{row['fixed']:>3}/{row['regions']:<3} {row['half']:>4} "
                      f"{row['outside']:>8}")
                if mode == "clean":
                    for share, region in zip(shares, regions):
                        if target(region) and share < 500:
                            state = "half done" if share >= 50 else "left"
                            print(f"    {state}: {region.get('note', '')}, "
                                  f"text {region.get('text_px', '?')} px, box {region['box']}, "
                                  f"{share} per mille changed")
            if not ocr:
                continue
            for index, box in enumerate(boxes):
                path = os.path.join(tmp, "cut.pbm")
                for retry in (True, False):
                    write_pbm(path, images["before"], box, invert=True)
                    reference = ocr_words(path, options.lang, retry)
                    reference_total[retry] += sum(reference.values())
                    found = []
                    for variant in variants:
                        write_pbm(path, images[variant], box)
                        read = ocr_words(path, options.lang, retry)
                        hit = recall(read, reference)
                        words[(variant, retry)] += hit
                        found.append(hit)
                    print(f"    region {index} {box} retry {'on ' if retry else 'off'}: "
                          f"{sum(reference.values())} words; read before/exact/clean "
                          + "/".join(str(n) for n in found))
                    if options.missed and found[-1] < sum(reference.values()):
                        print("        clean missed: " + " ".join(missed(read, reference)))
    print()
    for mode in modes:
        t = totals[mode]
        print(f"{mode}: {t['zones']} zones, {t['fixed']}/{t['regions']} white-on-black text "
              f"regions fixed, {t['half']} half done, {t['outside']} pixels changed outside "
              f"white-on-black text on {t['harmed']} pages")
        print(f"{'':{len(mode) + 2}}on a solid background with text of {MIN_TEXT_PX} px or more: "
              f"{t['solid_fixed']}/{t['solid']} fixed, {t['solid_half']} half done")
    if ocr:
        for retry in (True, False):
            total = max(1, reference_total[retry])
            cells = ", ".join(f"{v} {100.0 * words[(v, retry)] / total:.1f} %" for v in variants)
            print(f"OCR word recall, inverted-line retry {'on' if retry else 'off'} "
                  f"({reference_total[retry]} words): {cells}")


if __name__ == "__main__":
    main()
