#!/usr/bin/env python3
"""Writes the image fixtures of this folder: tiny files that announce huge images, and broken ones.

    tests/data/images/make-images.py    (run from anywhere; rewrites the files next to it)
"""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def put(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, bit_depth, colour, rows=None):
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, colour, 0, 0, 0)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
    if rows is not None:
        out += png_chunk(b"IDAT", zlib.compress(rows, 9))
    return out + png_chunk(b"IEND", b"")


# A valid white 20000 x 20000 image of one bit per pixel: 50 KB on disk, 1.6 GB as pixels.
row = b"\x00" + b"\xff" * (20000 // 8)
put("huge-20000.png", png(20000, 20000, 1, 0, row * 20000))
# Only a header: 30000 x 30000 grey, no pixels at all.
put("huge-30000.png", png(30000, 30000, 8, 0))
# One side over the limit, few pixels: 20000 x 4.
put("wide-20000x4.png", png(20000, 4, 8, 0, (b"\x00" + b"\xff" * 20000) * 4))
# Just inside the side limit: 16384 x 2.
put("wide-16384x2.png", png(16384, 2, 8, 0, (b"\x00" + b"\xff" * 16384) * 2))
# A PNG cut short inside its pixels.
put("cut.png", png(64, 64, 8, 0, (b"\x00" + b"\x80" * 64) * 64)[:60])


def tiff(width, height):
    # Little-endian, one IFD: width, length, 8 bits, no compression, grey, one strip of 16 bytes.
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 1),
               (262, 3, 1, 1), (273, 4, 1, 8 + 2 + 12 * 9 + 4), (277, 3, 1, 1), (278, 4, 1, height),
               (279, 4, 1, 16)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHII", tag, kind, count, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, count, value, 0)
    return b"II*\x00" + struct.pack("<I", 8) + ifd + b"\x00\x00\x00\x00" + b"\x80" * 16


put("huge-20000.tif", tiff(20000, 20000))


def jpeg(width, height):
    # Baseline grey JPEG: quantisation and Huffman tables, frame header, scan header, then nothing.
    def segment(marker, data):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(data) + 2) + data
    dqt = segment(0xDB, b"\x00" + bytes([1] * 64))
    sof = segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    dht_dc = segment(0xC4, b"\x00" + bytes([0, 1] + [0] * 14) + b"\x00")
    dht_ac = segment(0xC4, b"\x10" + bytes([0, 1] + [0] * 14) + b"\x00")
    sos = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    return b"\xff\xd8" + dqt + sof + dht_dc + dht_ac + sos + b"\x00" * 16 + b"\xff\xd9"


put("huge-20000.jpg", jpeg(20000, 20000))
put("small-grey.jpg", jpeg(8, 8))
# A JPEG that ends right after its scan header.
put("cut.jpg", jpeg(64, 64)[:-18])

# A PNM header announcing 20000 x 20000.
put("huge-20000.pgm", b"P5\n20000 20000\n255\n" + b"\x80" * 16)
