#!/usr/bin/env python3
"""Writes the small crafted image files of tests/data/hostile/: files whose
headers declare sizes, sample layouts or streams that their data cannot back,
each a few hundred bytes to a few kilobytes. The image kit must refuse every
one with a clear reason, quickly and in little memory (tests/imagekit/
test_hostile_files.cpp). TIFF, BMP and PNG files are built here byte by byte;
the JPEG and JPEG 2000 files start from pnmtojpeg and opj_compress output of a
seeded noise picture and are then patched. Run from the top of the checkout:

    scripts/make-hostile-files.py            # rewrites tests/data/hostile/

Needs netpbm (pnmtojpeg) and OpenJPEG's tools (opj_compress).
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "hostile")


def tiff(width, height, entries, data, extra=b""):
    """A little-endian TIFF of one page: entries is a list of (tag, type,
    count, value-or-bytes); strip data follow the directory."""
    entries = sorted(entries)
    ifd_at = 8
    ifd_size = 2 + 12 * len(entries) + 4
    blob_at = ifd_at + ifd_size
    blobs = b""
    body = b""
    for tag, typ, count, value in entries:
        if isinstance(value, bytes):
            if len(value) <= 4:
                body += struct.pack("<HHI", tag, typ, count) + value.ljust(4, b"\0")
            else:
                body += struct.pack("<HHII", tag, typ, count, blob_at + len(blobs))
                blobs += value
                if len(blobs) % 2:
                    blobs += b"\0"
        elif typ == 3 and count == 1:
            body += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            body += struct.pack("<HHII", tag, typ, count, value)
    head = b"II*\0" + struct.pack("<I", ifd_at)
    ifd = struct.pack("<H", len(entries)) + body + struct.pack("<I", 0)
    return head + ifd + blobs + extra + data


SHORT, LONG = 3, 4
STRIP_OFFSET = 273
STRIP_BYTES = 279


def tiff_strips(width, height, bits, spp, photometric, compression, strip, rows_per_strip=None, more=()):
    """A one-strip (or few-strip) TIFF whose strip offsets point at strip."""
    rows_per_strip = rows_per_strip or height
    entries = [
        (256, LONG, 1, width),
        (257, LONG, 1, height),
        (258, SHORT, 1, bits),
        (259, SHORT, 1, compression),
        (262, SHORT, 1, photometric),
        (277, SHORT, 1, spp),
        (278, LONG, 1, rows_per_strip),
        (284, SHORT, 1, 1),
    ] + list(more)
    # Offsets are fixed up once the directory size is known.
    entries.append((STRIP_OFFSET, LONG, 1, 0))
    entries.append((STRIP_BYTES, LONG, 1, len(strip)))
    probe = tiff(width, height, entries, b"")
    entries[-2] = (STRIP_OFFSET, LONG, 1, len(probe))
    return tiff(width, height, entries, strip)


def bmp_rle8(width, height, stream):
    palette = b"".join(struct.pack("<BBBB", v, v, v, 0) for v in range(256))
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(stream), 2835, 2835, 256, 0)
    head = b"BM" + struct.pack("<IHHI", offset + len(stream), 0, 0, offset)
    return head + info + palette + stream


def png(width, height, depth, colour, idat):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def noise_pgm(width, height, seed):
    rnd = random.Random(seed)
    pixels = bytes(rnd.randrange(256) for _ in range(width * height))
    return b"P5\n%d %d\n255\n" % (width, height) + pixels


def noise_ppm(width, height, seed):
    rnd = random.Random(seed)
    pixels = bytes(rnd.randrange(256) for _ in range(width * height * 3))
    return b"P6\n%d %d\n255\n" % (width, height) + pixels


def run(command, stdin=None):
    return subprocess.run(command, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def jpeg_files(tmp):
    jpg = run(["pnmtojpeg", "-quality=90"], noise_ppm(64, 48, 7))
    sof = jpg.index(b"\xff\xc0")
    files = {}
    # The frame header patched to 30000 x 20000 pixels.
    big = bytearray(jpg)
    struct.pack_into(">HH", big, sof + 5, 20000, 30000)
    files["jpeg-frame-30000x20000.jpg"] = bytes(big)
    # The scan cut in the middle and the file ended there: libjpeg reports a
    # premature end of the data segment and would fill the rest with grey.
    sos = jpg.index(b"\xff\xda")
    cut = sos + (len(jpg) - sos) // 2
    files["jpeg-scan-cut.jpg"] = jpg[:cut] + b"\xff\xd9"
    # Bytes of the scan overwritten by a run of restart markers the file does
    # not use: corrupt data in a file of full length.
    bad = bytearray(jpg)
    middle = sos + (len(jpg) - sos) // 2
    bad[middle:middle + 8] = b"\xff\xd3\xff\xd5\xff\xd1\xff\xd7"
    files["jpeg-bad-markers.jpg"] = bytes(bad)
    return files


def noise_pbm(width, height, seed):
    rnd = random.Random(seed)
    return b"P4\n%d %d\n" % (width, height) + bytes(rnd.randrange(256) for _ in range((width + 7) // 8 * height))


def g4_files(tmp):
    """A G4 page of noise whose strip byte count is cut to a third: the
    decoder runs out of data and, left alone, would return white rows."""
    src = os.path.join(tmp, "noise.pbm")
    with open(src, "wb") as f:
        f.write(noise_pbm(64, 48, 5))
    data = bytearray(run(["pnmtotiff", "-g4", src]))
    little = data[:2] == b"II"
    e = "<" if little else ">"
    ifd = struct.unpack_from(e + "I", data, 4)[0]
    count = struct.unpack_from(e + "H", data, ifd)[0]
    for k in range(count):
        at = ifd + 2 + 12 * k
        tag, typ, n = struct.unpack_from(e + "HHI", data, at)
        if tag == STRIP_BYTES and n == 1:
            if typ == LONG:
                value = struct.unpack_from(e + "I", data, at + 8)[0]
                struct.pack_into(e + "I", data, at + 8, value // 3)
            else:
                value = struct.unpack_from(e + "H", data, at + 8)[0]
                struct.pack_into(e + "H", data, at + 8, value // 3)
    return {"tiff-g4-cut.tif": bytes(data)}


def j2k_files(tmp):
    src = os.path.join(tmp, "noise.pgm")
    with open(src, "wb") as f:
        f.write(noise_pgm(96, 80, 11))
    files = {}
    for ext in ("j2k", "jp2"):
        out = os.path.join(tmp, "noise." + ext)
        run(["opj_compress", "-i", src, "-o", out, "-r", "1"])
        with open(out, "rb") as f:
            data = bytearray(f.read())
        siz = data.index(b"\xff\x51")
        # Xsiz, Ysiz and the tile size (one tile) patched to 30000 x 30000.
        struct.pack_into(">IIII", data, siz + 6, 30000, 30000, 0, 0)
        struct.pack_into(">II", data, siz + 22, 30000, 30000)
        if ext == "jp2":
            ihdr = data.index(b"ihdr")
            struct.pack_into(">II", data, ihdr + 4, 30000, 30000)
        files["j2k-siz-30000x30000." + ext] = bytes(data)
    # A code stream cut in half: OpenJPEG would complete it with zeros.
    out = os.path.join(tmp, "noise.j2k")
    with open(out, "rb") as f:
        whole = f.read()
    files["j2k-cut.j2k"] = whole[: len(whole) // 2]
    return files


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {}
    # 29697 samples per pixel of 8 bits, PackBits: the header asks for 29697
    # bytes a pixel.
    files["tiff-spp-29697.tif"] = tiff_strips(64, 48, 8, 29697, 1, 32773, b"\xfe\x00" * 8)
    # 30000 x 30000 16-bit RGB, one uncompressed strip of 64 bytes.
    files["tiff-rgb16-30000-strip64.tif"] = tiff_strips(30000, 30000, 16, 3, 2, 1, bytes(64))
    # The same with Deflate: 64 bytes cannot inflate to 5.4 GB.
    files["tiff-rgb16-30000-deflate.tif"] = tiff_strips(
        30000, 30000, 16, 3, 2, 8, zlib.compress(bytes(4096))[:64])
    # 8-bit grey 30000 x 30000, G4-sized rows in a PackBits strip of 64 bytes
    # (below the memory limit, refused from its data).
    files["tiff-grey-30000-packbits.tif"] = tiff_strips(30000, 30000, 8, 1, 1, 32773, b"\x81\x00" * 32)
    # 1-bit 40000 x 40000 G4 strip of 16 bytes: at most 128 rows.
    files["tiff-g4-40000-16bytes.tif"] = tiff_strips(40000, 40000, 1, 1, 0, 4, b"\x00" * 16)
    # Tiles of 512 x 512 over 20000 x 20000 grey pixels (1600 tiles), every
    # one 256 bytes long where it should be 262144.
    tiles = 40 * 40
    tile_entries = [
        (256, LONG, 1, 20000), (257, LONG, 1, 20000), (258, SHORT, 1, 8), (259, SHORT, 1, 1),
        (262, SHORT, 1, 1), (277, SHORT, 1, 1), (284, SHORT, 1, 1), (322, LONG, 1, 512), (323, LONG, 1, 512),
        (324, LONG, tiles, bytes(4 * tiles)), (325, LONG, tiles, struct.pack("<I", 256) * tiles),
    ]
    probe = tiff(20000, 20000, tile_entries, b"")
    tile_entries[-2] = (324, LONG, tiles, struct.pack("<I", len(probe)) * tiles)
    files["tiff-tiles-20000.tif"] = tiff(20000, 20000, tile_entries, bytes(256))
    # 16 bits a sample declared as 65535 bits.
    files["tiff-bits-65535.tif"] = tiff_strips(64, 48, 65535, 1, 1, 1, bytes(64))
    # 37 x 16777216 RLE8 pixels: a few runs and line ends, then the end of
    # the bitmap, padded to 1.5 KB.
    stream = b"\x05\x01\x00\x00\x03\x00\x00\x00" * 4 + b"\x00\x01"
    files["bmp-rle8-37x16777216.bmp"] = bmp_rle8(37, 16777216, stream.ljust(1536 - 1078, b"\0"))
    # PNG of 30000 x 30000 grey pixels with 100 bytes of image data.
    files["png-30000-idat100.png"] = png(30000, 30000, 8, 0, zlib.compress(bytes(100000))[:100])
    # A 64 x 48 grey PNG whose complete zlib stream holds 10 rows only.
    files["png-rows-missing.png"] = png(64, 48, 8, 0, zlib.compress(b"".join(b"\0" + bytes(range(64)) for _ in range(10))))
    with tempfile.TemporaryDirectory() as tmp:
        files.update(g4_files(tmp))
        files.update(jpeg_files(tmp))
        files.update(j2k_files(tmp))
    for name, data in sorted(files.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print("%-34s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    sys.exit(main())
