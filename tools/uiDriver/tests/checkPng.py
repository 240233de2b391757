#!/usr/bin/env python3
"""Decodes a PNG file written by the UI driver and checks it:
   checkPng.py FILE [--size WxH] [--min WxH]
Verifies the signature, every chunk's CRC, the header (8-bit RGB), the
deflate stream and every row's filter; then that the picture is not blank
(some different colours). Exit code 0 when all of that holds."""
import struct
import sys
import zlib


def fail(message):
    print(f"checkPng: {sys.argv[1]}: {message}")
    sys.exit(1)


def size_arg(name):
    if name not in sys.argv:
        return None
    w, h = sys.argv[sys.argv.index(name) + 1].split("x")
    return int(w), int(h)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("no PNG signature")
    at, chunks = 8, []
    while at < len(data):
        if at + 12 > len(data):
            fail("a chunk is cut short")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            fail(f"bad CRC in {kind!r}")
        chunks.append((kind, body))
        at += 12 + length
    kinds = [k for k, _ in chunks]
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND":
        fail(f"chunks in the wrong order: {kinds}")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if depth != 8 or colour != 2 or interlace != 0:
        fail(f"not 8-bit RGB without interlace: {depth} {colour} {interlace}")
    raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    stride = width * 3
    if len(raw) != height * (stride + 1):
        fail(f"{len(raw)} bytes of image data for {width}x{height}")
    previous = bytearray(stride)
    colours = set()
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 0:
                add = 0
            elif kind == 1:
                add = left
            elif kind == 2:
                add = up
            elif kind == 3:
                add = (left + up) // 2
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                add = left if pa <= pb and pa <= pc else up if pb <= pc else corner
            else:
                fail(f"row {y} has filter type {kind}")
            row[i] = (row[i] + add) & 0xFF
        if y % 4 == 0:
            colours.update(bytes(row[i:i + 3]) for i in range(0, stride, 3 * 4))
        previous = row
    exact, least = size_arg("--size"), size_arg("--min")
    if exact and (width, height) != exact:
        fail(f"{width}x{height}, expected {exact[0]}x{exact[1]}")
    if least and (width < least[0] or height < least[1]):
        fail(f"{width}x{height}, expected at least {least[0]}x{least[1]}")
    if len(colours) < 4:
        fail(f"blank: only {len(colours)} colours")
    print(f"checkPng: {sys.argv[1]}: {width}x{height}, {len(colours)} colours sampled")


main()
