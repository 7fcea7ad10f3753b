#!/usr/bin/env python3
"""Writes a Windows icon file from PNG pictures: make_icon.py OUT.ico IN.png [IN.png ...].

Each picture becomes one image of the icon in the classic form every Windows version reads: a
32-bpp bitmap (blue, green, red, alpha; rows from the bottom) and its 1-bpp mask. The pictures must
be 8-bit RGBA PNGs without interlace, at most 256 pixels a side. Python's standard library only.
"""

import struct
import sys
import zlib


def read_png(path):
    """Returns (width, height, rows), each row a bytes object of RGBA pixels."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, header, compressed = 8, None, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError(f"{path}: no IHDR chunk")
    width, height, depth, color_type, _, _, interlace = header
    if (depth, color_type, interlace) != (8, 6, 0):
        raise ValueError(f"{path}: only 8-bit RGBA PNGs without interlace are taken")
    if not (0 < width <= 256 and 0 < height <= 256):
        raise ValueError(f"{path}: an icon image is at most 256 pixels a side")
    raw = zlib.decompress(compressed)
    stride, bpp = width * 4, 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - bpp] if x >= bpp else 0
            up = previous[x]
            up_left = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[x] = (line[x] + predictor) & 0xFF
            elif kind != 0:
                raise ValueError(f"{path}: unknown PNG row filter {kind}")
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def icon_image(width, height, rows):
    """The bitmap of one icon image: header (height counts colour and mask), pixels, mask."""
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: make_icon.py OUT.ico IN.png [IN.png ...]")
    images = [read_png(path) for path in argv[2:]]
    bodies = [icon_image(*image) for image in images]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (width, height, _), body in zip(images, bodies):
        # 256 is written as 0 in the one-byte size fields.
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    with open(argv[1], "wb") as f:
        f.write(directory + b"".join(bodies))


if __name__ == "__main__":
    main(sys.argv)
