#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/NAME/) from
the fixtures the kit's tests use: the same reference pictures (37 x 23, as
tests/imagekit/kit_test_support.h draws them) converted by the same netpbm,
ImageMagick, libtiff and OpenJPEG commands, plus two small pages with a
white-on-black block for the engine and the command. Targets that serve
several formats take a first byte choosing the format (its index in the
target's list, tests/fuzz/CMakeLists.txt). Run from anywhere:

    scripts/make-fuzz-seeds.py

Needs netpbm, imagemagick, libtiff-tools and libopenjp2-tools.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")
W, H = 37, 23

FEW = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 255, 255), (0, 0, 0),
       (128, 64, 32)]


def rich_at(x, y):
    return (x * 255 // (W - 1), y * 255 // (H - 1), (x * 13 + y * 29) & 255)


def refs(tmp):
    rich = b"P6\n%d %d\n255\n" % (W, H)
    few = rich
    grey = b"P5\n%d %d\n255\n" % (W, H)
    ink = b"P4\n%d %d\n" % (W, H)
    for y in range(H):
        row = bytearray((W + 7) // 8)
        for x in range(W):
            rich += bytes(rich_at(x, y))
            few += bytes(FEW[(x // 5 + y // 3) % 8])
            grey += bytes([(x * 7 + y * 11) & 255])
            if (x * x + y * 3) % 7 < 3:
                row[x // 8] |= 0x80 >> (x % 8)
        ink += bytes(row)
    for name, data in (("rich.ppm", rich), ("few.ppm", few), ("grey.pgm", grey), ("ink.pbm", ink)):
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)


def banner_pbm(width, height):
    """A page with a dark block holding white strokes, and black strokes
    below it: what the engine looks for."""
    out = b"P4\n%d %d\n" % (width, height)
    for y in range(height):
        row = bytearray((width + 7) // 8)
        for x in range(width):
            inside = 8 <= x < width - 8 and 6 <= y < height // 2
            stroke = (x // 3 + y // 4) % 5 == 0 and 12 <= x < width - 12
            black = (inside and not (stroke and 10 <= y < height // 2 - 4)) or (y > height // 2 + 4 and stroke)
            if black:
                row[x // 8] |= 0x80 >> (x % 8)
        out += bytes(row)
    return out


# (target, selector byte or None, seed name, command, reference)
SEEDS = [
    ("kit_bmp", 0, "p1.bmp", "ppmtobmp IN > OUT", "ink.pbm"),
    ("kit_bmp", 0, "p4.bmp", "ppmtobmp -bpp 4 IN > OUT", "few.ppm"),
    ("kit_bmp", 0, "p24.bmp", "ppmtobmp -bpp 24 IN > OUT", "rich.ppm"),
    ("kit_bmp", 0, "os2.bmp", "ppmtobmp -os2 -bpp 8 IN > OUT", "few.ppm"),
    ("kit_bmp", 0, "rle8.bmp", "convert IN -type Palette -compress RLE BMP3:OUT", "few.ppm"),
    ("kit_bmp", 0, "argb32.bmp", "convert IN -alpha set BMP:OUT", "rich.ppm"),
    ("kit_bmp", 1, "rich.ico", "pamtowinicon IN > OUT", "rich.ppm"),
    ("kit_bmp", 1, "png.ico", "pamtowinicon -pngthreshold=1 IN > OUT", "rich.ppm"),
    ("kit_gif", None, "few.gif", "pamtogif IN > OUT", "few.ppm"),
    ("kit_gif", None, "interlaced.gif", "pamtogif -interlace IN > OUT", "few.ppm"),
    ("kit_jpeg", None, "rich.jpg", "pnmtojpeg IN > OUT", "rich.ppm"),
    ("kit_jpeg", None, "prog.jpg", "pnmtojpeg -progressive IN > OUT", "rich.ppm"),
    ("kit_jpeg", None, "grey.jpg", "pnmtojpeg IN > OUT", "grey.pgm"),
    ("kit_jpeg", None, "cmyk.jpg", "convert IN -colorspace CMYK JPEG:OUT", "rich.ppm"),
    ("kit_png", None, "rich.png", "pnmtopng IN > OUT", "rich.ppm"),
    ("kit_png", None, "interlaced.png", "pnmtopng -interlace IN > OUT", "rich.ppm"),
    ("kit_png", None, "few.png", "pnmtopng IN > OUT", "few.ppm"),
    ("kit_png", None, "ink.png", "pnmtopng IN > OUT", "ink.pbm"),
    ("kit_tiff", None, "g4.tif", "pnmtotiff -g4 IN > OUT", "ink.pbm"),
    ("kit_tiff", None, "g3.tif", "pnmtotiff -g3 IN > OUT", "ink.pbm"),
    ("kit_tiff", None, "packbits.tif", "pnmtotiff -packbits -minisblack IN > OUT", "ink.pbm"),
    ("kit_tiff", None, "lzw.tif", "pnmtotiff -lzw -truecolor IN > OUT", "rich.ppm"),
    ("kit_tiff", None, "flate.tif", "pnmtotiff -flate IN > OUT", "grey.pgm"),
    ("kit_tiff", None, "palette.tif", "pnmtotiff IN > OUT", "few.ppm"),
    ("kit_tiff", None, "tiled.tif", "pnmtotiff -truecolor IN > TMP/t0.tif && tiffcp -t -w 16 -l 16 TMP/t0.tif OUT",
     "rich.ppm"),
    ("kit_tiff", None, "planar.tif", "pnmtotiff -truecolor IN > TMP/t1.tif && tiffcp -p separate TMP/t1.tif OUT",
     "rich.ppm"),
    ("kit_tiff", None, "jpeg.tif", "pnmtotiff -truecolor IN > TMP/t2.tif && tiffcp -c jpeg:r:95 TMP/t2.tif OUT",
     "rich.ppm"),
    ("kit_tiff", None, "pages.tif", "pnmtotiff -g4 IN > TMP/p1.tif && pnmtotiff -flate TMP/grey.pgm > TMP/p2.tif"
     " && tiffcp TMP/p1.tif TMP/p2.tif OUT", "ink.pbm"),
    ("kit_jp2", 0, "rich.jp2", "opj_compress -n 3 -i IN -o OUT.jp2 && mv OUT.jp2 OUT", "rich.ppm"),
    ("kit_jp2", 0, "tiles.jp2", "opj_compress -n 2 -t 16,16 -i IN -o OUT.jp2 && mv OUT.jp2 OUT", "rich.ppm"),
    ("kit_jp2", 1, "grey.j2k", "opj_compress -n 3 -i IN -o OUT.j2k && mv OUT.j2k OUT", "grey.pgm"),
    ("kit_raster", 0, "raw.tga", "ppmtotga -rgb -norle IN > OUT", "rich.ppm"),
    ("kit_raster", 0, "rle.tga", "ppmtotga -rgb IN > OUT", "rich.ppm"),
    ("kit_raster", 0, "cmap.tga", "ppmtotga -cmap IN > OUT", "few.ppm"),
    ("kit_raster", 1, "rich.pcx", "ppmtopcx -24bit IN > OUT", "rich.ppm"),
    ("kit_raster", 1, "few.pcx", "ppmtopcx -8bit IN > OUT", "few.ppm"),
    ("kit_raster", 1, "planes.pcx", "ppmtopcx -planes=3 IN > OUT", "few.ppm"),
    ("kit_raster", 1, "ink.pcx", "ppmtopcx IN > OUT", "ink.pbm"),
    ("kit_raster", 2, "ink.wbmp", "pbmtowbmp IN > OUT", "ink.pbm"),
    ("kit_raster", 3, "placeable.wmf", "printf '\\327\\315\\306\\232' > OUT", "ink.pbm"),
    ("kit_raster", 4, "grey.pgx",
     "opj_compress -n 3 -i IN -o TMP/pg.j2k && opj_decompress -i TMP/pg.j2k -o TMP/pg.pgx && mv TMP/pg_0.pgx OUT",
     "grey.pgm"),
    ("kit_raster", 5, "plain.pbm", "pamtopnm -plain IN > OUT", "ink.pbm"),
    ("kit_raster", 5, "plain.ppm", "pamtopnm -plain IN > OUT", "rich.ppm"),
    ("kit_raster", 5, "raw.pbm", "pamtopnm IN > OUT", "ink.pbm"),
    ("kit_raster", 5, "raw.pgm", "pamtopnm IN > OUT", "grey.pgm"),
    ("kit_raster", 5, "deep.ppm", "pamdepth 65535 IN > OUT", "rich.ppm"),
    ("kit_raster", 6, "rich.ras", "pnmtorast -standard IN > OUT", "rich.ppm"),
    ("kit_raster", 6, "few.ras", "pnmtorast -rle IN > OUT", "few.ppm"),
    # The command: 1-bit BMPs (bottom-up, top-down, with resolution), a G4
    # TIFF of two pages and a grey PNG.
    ("page_io", None, "ink.bmp", "ppmtobmp IN > OUT", "ink.pbm"),
    ("page_io", None, "banner.bmp", "ppmtobmp TMP/banner.pbm > OUT", "ink.pbm"),
    ("page_io", None, "topdown.bmp", "convert TMP/banner.pbm -define bmp:top-down=true -type bilevel BMP3:OUT",
     "ink.pbm"),
    ("page_io", None, "pages.tif", "pnmtotiff -g4 IN > TMP/q1.tif && pnmtotiff -g4 TMP/banner.pbm > TMP/q2.tif"
     " && tiffcp TMP/q1.tif TMP/q2.tif OUT", "ink.pbm"),
    ("page_io", None, "grey.png", "pnmtopng IN > OUT", "grey.pgm"),
]


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    with tempfile.TemporaryDirectory() as tmp:
        refs(tmp)
        with open(os.path.join(tmp, "banner.pbm"), "wb") as f:
            f.write(banner_pbm(96, 64))
        for target, selector, name, command, ref in SEEDS:
            out = os.path.join(tmp, "out-" + name)
            line = command.replace("IN", os.path.join(tmp, ref)).replace("OUT", out).replace("TMP", tmp)
            subprocess.run(line, shell=True, check=True, stderr=subprocess.DEVNULL)
            with open(out, "rb") as f:
                data = f.read()
            folder = os.path.join(CORPUS, target)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name), "wb") as f:
                f.write((bytes([selector]) if selector is not None else b"") + data)
            # The engine's seeds: the packed DIB of each 1-bit BMP of the
            # command (the file without its 14-byte header), in both modes.
            if target == "page_io" and name.endswith(".bmp"):
                engine = os.path.join(CORPUS, "engine")
                os.makedirs(engine, exist_ok=True)
                for mode in (0, 1):
                    with open(os.path.join(engine, "%s-%d.dib" % (name[:-4], mode)), "wb") as f:
                        f.write(bytes([mode]) + data[14:])
        # The packed one-bit path's seeds: the one-bit TIFF, PNG and PBM
        # seeds of the readers, behind a page byte.
        kit_packed = os.path.join(CORPUS, "kit_packed")
        os.makedirs(kit_packed, exist_ok=True)
        for source, name, page in (("kit_tiff", "g4.tif", 0), ("kit_tiff", "g3.tif", 0), ("kit_tiff", "packbits.tif", 0),
                                   ("kit_tiff", "pages.tif", 0), ("kit_tiff", "pages.tif", 1), ("kit_png", "ink.png", 0),
                                   ("kit_raster", "raw.pbm", 0)):
            with open(os.path.join(CORPUS, source, name), "rb") as f:
                data = f.read()
            if source == "kit_raster":
                data = data[1:]  # without its format byte
            target = name if page == 0 else name.replace(".", "-%d." % (page + 1))
            with open(os.path.join(kit_packed, target), "wb") as f:
                f.write(bytes([page]) + data)
        # The plain-buffer entry point's seeds: the PBM rows (a 1 bit is ink)
        # behind the eight bytes that choose the call.
        packed = os.path.join(CORPUS, "packed")
        os.makedirs(packed, exist_ok=True)
        for ref, extra, mode in (("banner.pbm", 0, 0), ("banner.pbm", 0, 1), ("banner.pbm", 3, 0), ("ink.pbm", 0, 1)):
            with open(os.path.join(tmp, ref), "rb") as f:
                pbm = f.read()
            fields = pbm.split(b"\n", 2)
            width, height = (int(v) for v in fields[1].split())
            row = (width + 7) // 8
            rows = b"".join(fields[2][y * row:(y + 1) * row] + bytes(extra) for y in range(height))
            head = struct.pack("<HHBBBB", width, height, extra, 1 | (mode << 4), 32, 0)
            with open(os.path.join(packed, "%s-s%d-m%d.bin" % (ref[:-4], extra, mode)), "wb") as f:
                f.write(head + rows)
    for target in sorted(os.listdir(CORPUS)):
        files = os.listdir(os.path.join(CORPUS, target))
        size = sum(os.path.getsize(os.path.join(CORPUS, target, n)) for n in files)
        print("%-12s %3d seeds, %6d bytes" % (target, len(files), size))


if __name__ == "__main__":
    sys.exit(main())
