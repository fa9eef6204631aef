#!/usr/bin/env python3
"""Draws the built-in road textures and writes them as texture files.

Writes, into mapengine/render/layer/textures/ (or the folder given):
  lineround.data  the band of wide roads (id 3)
  roadarrow.data  the one-way arrow (id 2)
  dash.data       dashes of dash types 3 and 4 (id 8)
  dash_tq.data    two-tone dashes of types 8, 9, 11 and 12 (id 9)
  dash_cd.data    dots of type 5 (id 10)

Each file is a gzip-packed compressed-texture container (version 3 layout:
52-byte header, no metadata, one level, uncompressed 8-bit RGBA), which the
engine's texture loader takes. The pictures are white (the drawables tint
them with the stroke colour) and carry the shape in alpha.

How the road drawables address them: across a band u runs from -0.25 on the
left edge to 0.75 on the right (the centre at 0.25, the textures repeat), the
casing's second coordinate a little wider; along the band v is 0.5, and an
end cap runs from v 0.5 at the band's end to 0.25 at its tip. Dashes run v
along the line, one period per 1. The arrow quad is 10 window pixels across
(u 0 to 1) and repeats every 320 pixels along (v 0 to 1).

With --preview DIR the pictures are also written as PNG files there.
"""

import argparse
import gzip
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "mapengine", "render", "layer", "textures")

# Half the visible band in u around the centre 0.25; the band's texture
# coordinates span 0.5 each side, so a stroke shows 0.556 of the half width
# the builder gives it (0.9 of the GL width), i.e. its GL width. The edge
# fades over a few texels and is clear by 0.3, where a casing's widened
# second coordinate (at most 0.2 more each side) wraps round.
VISIBLE = 0.556
RAMP = 0.06


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def across(u):
    """Distance from the band's centre line in half widths (0 centre, 1 edge)."""
    d = abs(((u - 0.25) + 0.5) % 1.0 - 0.5)
    return d / 0.5


def edge(r):
    return clamp01((VISIBLE - r) / RAMP + 0.5)


def smooth_on(v, start, end, soft=0.02):
    """1 inside [start, end) along one period, with soft ends."""
    a = clamp01((v - start) / soft + 0.5)
    b = clamp01((end - v) / soft + 0.5)
    return min(a, b)


def picture(width, height, alpha_at):
    rows = []
    for j in range(height):
        v = (j + 0.5) / height
        row = bytearray()
        for i in range(width):
            u = (i + 0.5) / width
            a = alpha_at(u, v)
            if isinstance(a, tuple):
                grey, a = a
            else:
                grey = 255
            row += bytes((grey, grey, grey, int(round(clamp01(a) * 255))))
        rows.append(bytes(row))
    return width, height, rows


def line_round(u, v):
    x = across(u)
    if v < 0.5:
        y = (0.5 - v) / 0.25
        return edge(math.hypot(x, y))
    return edge(x)


def dash(u, v):
    return edge(across(u)) * smooth_on(v, 0.0, 0.6) if v >= 0.02 else edge(across(u)) * clamp01(v / 0.02 + 0.5)


def dash_two_tone(u, v):
    x = across(u)
    if v < 0.5:
        return edge(x) * smooth_on(v, 0.0, 0.5)
    # The second half: a narrow centre stripe at half strength.
    return edge(x * 2.0) * 0.5 * smooth_on(v, 0.5, 1.0)


def dash_dots(u, v):
    x = across(u)
    y = (v - 0.5) / 0.3
    return edge(math.hypot(x, y))


def road_arrow(u, v):
    # A grey arrow pointing along +v, about 50 of the 320 pixels long, in the
    # middle of the period; the rest is clear.
    x = abs(u - 0.5) * 2.0  # 0 centre, 1 edge of the 10-pixel quad
    grey = 112
    head0, tip = 0.50, 0.58
    if 0.42 <= v < head0:
        return grey, clamp01((0.35 - x) / 0.1 + 0.5) * smooth_on(v, 0.42, 1.0, 0.01)
    if head0 <= v < tip:
        half = 0.95 * (tip - v) / (tip - head0)
        return grey, clamp01((half - x) / 0.1 + 0.5)
    return grey, 0.0


def container(width, height, rows):
    """Version 3 compressed-texture container, uncompressed RGBA 8888."""
    header = struct.pack(
        "<IIQIIIIIIIII",
        0x03525650,  # version
        0,  # flags
        # Channel names r g b a in the low bytes, 8 bits each in the high ones.
        ord("r") | ord("g") << 8 | ord("b") << 16 | ord("a") << 24 | (8 | 8 << 8 | 8 << 16 | 8 << 24) << 32,
        0,  # colour space: linear
        0,  # channel type: unsigned byte, normalised
        height,
        width,
        1,  # depth
        1,  # surfaces
        1,  # faces
        1,  # levels
        0,  # metadata bytes
    )
    return header + b"".join(rows)


def png(width, height, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


TEXTURES = [
    ("lineround", 128, 64, line_round),
    ("roadarrow", 32, 512, road_arrow),
    ("dash", 128, 64, dash),
    ("dash_tq", 128, 64, dash_two_tone),
    ("dash_cd", 128, 64, dash_dots),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", nargs="?", default=DEFAULT_OUT)
    parser.add_argument("--preview", help="also write PNG pictures into this folder")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, w, h, fn in TEXTURES:
        pic = picture(w, h, fn)
        data = gzip.compress(container(*pic), compresslevel=9, mtime=0)
        with open(os.path.join(args.out, name + ".data"), "wb") as f:
            f.write(data)
        if args.preview:
            os.makedirs(args.preview, exist_ok=True)
            with open(os.path.join(args.preview, name + ".png"), "wb") as f:
                f.write(png(*pic))
        print(f"{name}.data: {w} x {h}, {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
