#!/usr/bin/env python3
"""Writes the map resource bundle mapkit/resources/Vexa.bundle:

- Vexa3D.bundle/<name>.data: the engine's built-in style sheets (the gzip
  sheets that tools/gen_style_sheets.py writes, under the names the resource
  tables use), the road arrow, line and dash texture files (copied from the
  ones tools/gen_line_textures.py writes for the road drawables) and textures
  (PNG pictures: icon atlases, grid background tiles, the traffic line
  textures of the day, night and third sets, and the two skies);
- images/<name>.png: the pin, line and floor picker pictures of the map view.

Plain Python, deterministic output. Run from the repository root:

    python3 tools/gen_map_resources.py
"""

import os
import shutil
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUNDLE = os.path.join(ROOT, "mapkit", "resources", "Vexa.bundle")
SHEETS = os.path.join(ROOT, "mapengine", "render", "style", "sheets")
LINE_TEXTURES = os.path.join(ROOT, "mapengine", "render", "layer", "textures")
# Texture files of the road drawables, shipped as they are.
LINE_TEXTURE_NAMES = ("roadarrow", "lineround", "dash", "dash_tq", "dash_cd")

# Style slot files and the look each one holds.
STYLES = {
    "style_1_7_1445219169": "standard",    # day map
    "style_5_7_1445391719": "night",       # night map, night navigation
    "style_3_7_1445827513": "satellite",   # labels and roads over satellite images
    "style_4_7_1445391691": "navigation",  # day navigation
    "style_6_7_1445325996": "standard",    # the fourth style
    "style_50_7_1445670996": "indoor",
}


def png_bytes(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def rgba(hex_text, alpha=255):
    v = int(hex_text.lstrip("#"), 16)
    return (v >> 16 & 255, v >> 8 & 255, v & 255, alpha)


def solid(colour):
    return lambda x, y: colour


def grid_tile(ground, line):
    # A 64 x 64 repeating tile: ground with a faint line on two edges.
    return lambda x, y: line if x == 0 or y == 0 else ground


def band(colour, edge):
    # A line texture across its width: the colour in the middle, softer edges.
    return lambda x, y: edge if y in (0, 15) else colour


def dash(colour):
    return lambda x, y: colour if (x // 8) % 2 == 0 else (0, 0, 0, 0)


def overlay_line(colour, edge):
    # The overlay kit's line textures run s (x) across the line and t (y)
    # along it: the colour in the middle with darker edges. GL modulates them
    # with the line's own colour, so they are white and grey.
    return lambda x, y: edge if x < 6 or x > 57 else colour


def overlay_dash(colour, edge):
    # One dash period along t: a dash over the first half, a gap after it.
    line = overlay_line(colour, edge)
    return lambda x, y: line(x, y) if y < 32 else (0, 0, 0, 0)


def sky(top, bottom):
    t, b = rgba(top), rgba(bottom)
    return lambda x, y: tuple(int(t[i] + (b[i] - t[i]) * y / 63) for i in range(3)) + (255,)


def icon_atlas(colours):
    # Four 32 x 32 round icons side by side.
    def pixel(x, y):
        c = colours[(x // 32) % len(colours)]
        dx, dy = x % 32 - 15.5, y - 15.5
        return c if dx * dx + dy * dy <= 13 * 13 else (0, 0, 0, 0)
    return pixel


def pin(colour, lifted=False):
    def pixel(x, y):
        y0 = y + (4 if lifted else 0)
        head = (x - 16) ** 2 + (y0 - 12) ** 2 <= 100
        stem = abs(x - 16) <= 1 and 12 <= y0 <= 36
        return colour if head or stem else (0, 0, 0, 0)
    return pixel


TRAFFIC = {
    # set suffix: (free flow, slow, jammed, very jammed, no data)
    "": ("#4CAF50", "#FFC107", "#F44336", "#8E1B1B", "#9E9E9E"),
    "_n": ("#2E7D32", "#C79100", "#B71C1C", "#5D0F0F", "#616161"),
    "_l": ("#66BB6A", "#FFD54F", "#E57373", "#A33A3A", "#BDBDBD"),
}


def textures():
    out = {
        "icons_1_7_1444880368": (128, 32, icon_atlas([rgba("#E8543F"), rgba("#3F7FE8"), rgba("#4CAF50"), rgba("#9C27B0")])),
        "icons_2_7_1445580283": (128, 32, icon_atlas([rgba("#B0453A"), rgba("#3A62B0"), rgba("#3E8A42"), rgba("#7A2A8A")])),
        "icons_3_7_1444880372": (128, 32, icon_atlas([rgba("#1E88E5"), rgba("#43A047"), rgba("#FB8C00"), rgba("#8E24AA")])),
        "icons_4_6_1437480571": (128, 32, icon_atlas([rgba("#777777")])),
        "icons_50_7_1444880375": (128, 32, icon_atlas([rgba("#00897B"), rgba("#5E35B1"), rgba("#F4511E"), rgba("#6D4C41")])),
        "bktile_1": (64, 64, grid_tile(rgba("#F2EFE9"), rgba("#E6E2DA"))),
        "bktile_2": (64, 64, grid_tile(rgba("#1F2430"), rgba("#272D3A"))),
        "3d_sky_1": (8, 64, sky("#9CC7EE", "#E6F0F8")),
        "3d_sky_2": (8, 64, sky("#0B1020", "#283048")),
    }
    for suffix, colours in TRAFFIC.items():
        for prefix, colour in zip(("tgl", "tyl", "trl", "tbl", "tnl"), colours):
            c = rgba(colour)
            edge = c[:3] + (160,)
            out[prefix + suffix] = (16, 16, band(c, edge))
    return out


def images():
    return {
        "greenPin": (32, 40, pin(rgba("#43A047"))),
        "redPin": (32, 40, pin(rgba("#E53935"))),
        "purplePin": (32, 40, pin(rgba("#8E24AA"))),
        "greenPin_lift": (32, 40, pin(rgba("#43A047"), True)),
        "redPin_lift": (32, 40, pin(rgba("#E53935"), True)),
        "purplePin_lift": (32, 40, pin(rgba("#8E24AA"), True)),
        "pin_shadow": (32, 16, lambda x, y: (0, 0, 0, 80) if ((x - 16) / 14) ** 2 + ((y - 8) / 6) ** 2 <= 1 else (0, 0, 0, 0)),
        "lineTexture": (64, 64, overlay_line(rgba("#FFFFFF"), rgba("#B4B4B4"))),
        "lineDashTexture": (64, 64, overlay_dash(rgba("#FFFFFF"), rgba("#B4B4B4"))),
        "select_": (40, 36, solid(rgba("#3F7FE8", 200))),
    }


def main():
    data = os.path.join(BUNDLE, "Vexa3D.bundle")
    pics = os.path.join(BUNDLE, "images")
    for folder in (data, pics):
        if os.path.isdir(folder):
            shutil.rmtree(folder)
        os.makedirs(folder)
    for name, look in STYLES.items():
        with open(os.path.join(SHEETS, look + ".style.gz"), "rb") as f:
            sheet = f.read()
        with open(os.path.join(data, name + ".data"), "wb") as f:
            f.write(sheet)
    for name, (w, h, pixel) in sorted(textures().items()):
        with open(os.path.join(data, name + ".data"), "wb") as f:
            f.write(png_bytes(w, h, pixel))
    for name in LINE_TEXTURE_NAMES:
        shutil.copyfile(os.path.join(LINE_TEXTURES, name + ".data"), os.path.join(data, name + ".data"))
    for name, (w, h, pixel) in sorted(images().items()):
        with open(os.path.join(pics, name + ".png"), "wb") as f:
            f.write(png_bytes(w, h, pixel))


if __name__ == "__main__":
    main()
