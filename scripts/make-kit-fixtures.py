#!/usr/bin/env python3
"""Writes the small image files of tests/data/kit/: the kit's test pictures
(37 x 23 pixels, odd so that rows need padding) saved by other programs in
every format and variant the kit reads, plus files that carry a resolution.
tests/imagekit/test_read_formats.cpp reads them and compares them pixel for
pixel with the same pictures drawn by tests/imagekit/kit_test_support.h, so
the kit's readers are tested without those programs installed. Run once from
the top of the checkout, and again only to add a case:

    scripts/make-kit-fixtures.py            # rewrites tests/data/kit/
    scripts/make-kit-fixtures.py NAME...    # writes only the files named

Needs netpbm, ImageMagick (convert), libtiff's tools (tiffcp, tiffset) and
OpenJPEG's tools (opj_compress, opj_decompress). Every program runs on one
thread. The commands are those of the tests' optional cross-checks, which
make the same files afresh when the programs are present.
"""
import os
import shutil
import subprocess
import sys
import tempfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "kit")
W, H = 37, 23

# (file, command, reference): IN the reference picture, OUT the file, {dir}
# a scratch folder. The same table as the tests' kCases and resolution cases.
CASES = [
    ("p1.bmp", "ppmtobmp IN > OUT", "ink.pbm"),
    ("p4.bmp", "ppmtobmp -bpp 4 IN > OUT", "few.ppm"),
    ("p8.bmp", "ppmtobmp -bpp 8 IN > OUT", "few.ppm"),
    ("p24.bmp", "ppmtobmp -bpp 24 IN > OUT", "rich.ppm"),
    ("os2.bmp", "ppmtobmp -os2 -bpp 8 IN > OUT", "few.ppm"),
    ("rle8.bmp", "convert IN -type Palette -compress RLE BMP3:OUT", "few.ppm"),
    ("rgb565.bmp", "convert IN -define bmp:subtype=RGB565 OUT", "rich.ppm"),
    ("argb32.bmp", "convert IN -alpha set BMP:OUT", "rich.ppm"),
    ("few.gif", "pamtogif IN > OUT", "few.ppm"),
    ("interlaced.gif", "pamtogif -interlace IN > OUT", "few.ppm"),
    ("rich.jpg", "pnmtojpeg -quality=100 -sample=1x1,1x1,1x1 IN > OUT", "rich.ppm"),
    ("grey.jpg", "pnmtojpeg -quality=100 IN > OUT", "grey.pgm"),
    ("cmyk.jpg", "convert IN -colorspace CMYK -sampling-factor 1x1 -quality 100 OUT", "rich.ppm"),
    ("rich.png", "pnmtopng IN > OUT", "rich.ppm"),
    ("few.png", "pnmtopng IN > OUT", "few.ppm"),
    ("grey.png", "pnmtopng IN > OUT", "grey.pgm"),
    ("ink.png", "pnmtopng IN > OUT", "ink.pbm"),
    ("interlaced.png", "pnmtopng -interlace IN > OUT", "rich.ppm"),
    ("deep.png", "pamdepth 65535 IN | pnmtopng > OUT", "rich.ppm"),
    ("deepgrey.png", "pamdepth 65535 IN | pnmtopng > OUT", "grey.pgm"),
    ("greyalpha.png", "pnmtopng -alpha=IN IN > OUT", "grey.pgm"),
    ("grey2.png", "pamdepth 3 IN | pnmtopng > OUT", "grey.pgm"),
    ("rich.ico", "pamtowinicon IN > OUT", "rich.ppm"),
    ("png.ico", "pamtowinicon -pngthreshold=1 IN > OUT", "rich.ppm"),
    ("g4.tif", "pnmtotiff -g4 IN > OUT", "ink.pbm"),
    ("g3.tif", "pnmtotiff -g3 IN > OUT", "ink.pbm"),
    ("g32d.tif", "pnmtotiff -g3 -2d -fill IN > OUT", "ink.pbm"),
    ("packbits.tif", "pnmtotiff -packbits -minisblack IN > OUT", "ink.pbm"),
    ("miniswhite.tif", "pnmtotiff -miniswhite IN > OUT", "ink.pbm"),
    ("lzw.tif", "pnmtotiff -lzw -truecolor IN > OUT", "rich.ppm"),
    ("flate.tif", "pnmtotiff -flate IN > OUT", "grey.pgm"),
    ("palette.tif", "pnmtotiff IN > OUT", "few.ppm"),
    ("tiled.tif", "pnmtotiff -truecolor IN > {dir}/t0.tif && tiffcp -t -w 16 -l 16 {dir}/t0.tif OUT",
     "rich.ppm"),
    ("planar.tif", "pnmtotiff -truecolor IN > {dir}/t1.tif && tiffcp -p separate {dir}/t1.tif OUT",
     "rich.ppm"),
    ("deep.tif", "pamdepth 65535 IN | pnmtotiff -truecolor > OUT", "rich.ppm"),
    ("jpeg.tif", "pnmtotiff -truecolor IN > {dir}/t2.tif && tiffcp -c jpeg:r:95 {dir}/t2.tif OUT",
     "rich.ppm"),
    ("raw.tga", "ppmtotga -rgb -norle IN > OUT", "rich.ppm"),
    ("rle.tga", "ppmtotga -rgb IN > OUT", "rich.ppm"),
    ("cmap.tga", "ppmtotga -cmap IN > OUT", "few.ppm"),
    ("mono.tga", "ppmtotga -mono IN > OUT", "grey.pgm"),
    ("rich.pcx", "ppmtopcx -24bit IN > OUT", "rich.ppm"),
    ("few.pcx", "ppmtopcx -8bit IN > OUT", "few.ppm"),
    ("planes.pcx", "ppmtopcx -planes=3 IN > OUT", "few.ppm"),
    ("planes4.pcx", "ppmtopcx -planes=4 IN > OUT", "few.ppm"),
    ("ink.pcx", "ppmtopcx IN > OUT", "ink.pbm"),
    ("ink.wbmp", "pbmtowbmp IN > OUT", "ink.pbm"),
    ("rich.jp2", "opj_compress -n 3 -i IN -o OUT", "rich.ppm"),
    ("grey.j2k", "opj_compress -n 3 -i IN -o OUT", "grey.pgm"),
    ("rich.j2c", "opj_compress -n 3 -i IN -o OUT", "rich.ppm"),
    ("grey_0.pgx",
     "opj_compress -n 3 -i IN -o {dir}/pg.j2k && opj_decompress -i {dir}/pg.j2k -o {dir}/grey.pgx",
     "grey.pgm"),
    ("plain.pbm", "pamtopnm -plain IN > OUT", "ink.pbm"),
    ("plain.pgm", "pamtopnm -plain IN > OUT", "grey.pgm"),
    ("plain.ppm", "pamtopnm -plain IN > OUT", "rich.ppm"),
    ("raw.pbm", "pamtopnm IN > OUT", "ink.pbm"),
    ("deep.pgm", "pamdepth 65535 IN > OUT", "grey.pgm"),
    ("deep.ppm", "pamdepth 65535 IN > OUT", "rich.ppm"),
    ("deepplain.ppm", "pamdepth 65535 IN | pamtopnm -plain > OUT", "rich.ppm"),
    ("narrow.pgm", "pamdepth 15 IN > OUT", "grey.pgm"),
    ("rich.ras", "pnmtorast -standard IN > OUT", "rich.ppm"),
    ("few.ras", "pnmtorast -rle IN > OUT", "few.ppm"),
    ("grey.ras", "pnmtorast IN > OUT", "grey.pgm"),
    # Resolution
    ("r.tif", "pnmtotiff -g4 -xresolution 300 -yresolution 200 IN > OUT", "ink.pbm"),
    ("rcm.tif",
     "pnmtotiff -g4 -xresolution 300 -yresolution 300 IN > {dir}/rc0.tif && "
     "tiffset -s 296 3 {dir}/rc0.tif && tiffset -s 282 118.11 {dir}/rc0.tif && cp {dir}/rc0.tif OUT",
     "ink.pbm"),
    ("r.png", "convert IN -units PixelsPerInch -density 300x150 OUT", "ink.pbm"),
    ("r.jpg", "pnmtojpeg -density=200x400dpi IN > OUT", "ink.pbm"),
    ("r.bmp", "convert IN -units PixelsPerInch -density 600 BMP3:OUT", "ink.pbm"),
    ("r.pcx", "convert IN -units PixelsPerInch -density 150 OUT", "ink.pbm"),
    ("nores.png", "pnmtopng IN > OUT", "ink.pbm"),
    # Bilevel Sun raster: pnmtorast drops the bits of a last partial byte, so
    # the picture is cut to a width of 32 first.
    ("ink32.ras", "pamcut -left 0 -width 32 IN | pnmtorast -standard > OUT", "ink.pbm"),
    ("ink32rle.ras", "pamcut -left 0 -width 32 IN | pnmtorast -rle > OUT", "ink.pbm"),
    # Transparency: red is the transparent colour; an alpha channel apart.
    ("transparent.gif", "pamtogif -transparent=rgb:ff/00/00 IN > OUT", "few.ppm"),
    ("transparent.png", "pnmtopng -transparent=rgb:ff/00/00 IN > OUT", "few.ppm"),
    ("richalpha.png", "pnmtopng -alpha={dir}/grey.pgm IN > OUT", "rich.ppm"),
    # Four black pixels with alpha 0, 127, 128 and 255.
    ("blackalpha.png", "pnmtopng -alpha={dir}/alpha4.pgm IN > OUT", "black4.ppm"),
]


def rich(x, y):
    return (x * 255 // (W - 1), y * 255 // (H - 1), (x * 13 + y * 29) & 255)


FEW = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 255, 255),
       (0, 0, 0), (128, 64, 32)]


def few(x, y):
    return FEW[(x // 5 + y // 3) % 8]


def grey(x, y):
    return (x * 7 + y * 11) & 255


def ink(x, y):
    return (x * x + y * 3) % 7 < 3


def write_references(folder):
    """The four pictures of kit_test_support.h's WriteRefs, byte for byte,
    and the 4 x 1 black picture and alpha ramp of the alpha test."""
    size = b"%d %d\n" % (W, H)
    pictures = {
        "rich.ppm": b"P6\n" + size + b"255\n" + bytes(c for y in range(H) for x in range(W)
                                                     for c in rich(x, y)),
        "few.ppm": b"P6\n" + size + b"255\n" + bytes(c for y in range(H) for x in range(W)
                                                    for c in few(x, y)),
        "grey.pgm": b"P5\n" + size + b"255\n" + bytes(grey(x, y) for y in range(H)
                                                     for x in range(W)),
    }
    bits = bytearray()
    for y in range(H):
        row = bytearray((W + 7) // 8)
        for x in range(W):
            if ink(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        bits += row
    pictures["ink.pbm"] = b"P4\n" + size + bytes(bits)
    pictures["black4.ppm"] = b"P6\n4 1\n255\n" + bytes(12)
    pictures["alpha4.pgm"] = b"P5\n4 1\n255\n" + bytes([0, 127, 128, 255])
    for name, data in pictures.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def expand(command, source, out, folder):
    """IN, OUT and {dir} replaced in one pass, as the tests' ExpandCommand."""
    keys = (("IN", source), ("OUT", out), ("{dir}", folder))
    result, at = "", 0
    while at < len(command):
        for key, value in keys:
            if command.startswith(key, at):
                result += value
                at += len(key)
                break
        else:
            result += command[at]
            at += 1
    return result


def main():
    os.makedirs(OUT, exist_ok=True)
    env = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")
    with tempfile.TemporaryDirectory() as folder:
        write_references(folder)
        only = set(sys.argv[1:])
        unknown = only - {name for name, _, _ in CASES}
        if unknown:
            sys.exit("no such case: " + " ".join(sorted(unknown)))
        cases = [c for c in CASES if not only or c[0] in only]
        for name, command, reference in cases:
            out = os.path.join(folder, name)
            line = expand(command, os.path.join(folder, reference), out, folder)
            if subprocess.run(line, shell=True, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0 or \
                    not os.path.exists(out):
                sys.exit("failed: " + line)
            shutil.copyfile(out, os.path.join(OUT, name))
    print("wrote %d files to %s" % (len(cases), os.path.normpath(OUT)))


if __name__ == "__main__":
    main()
