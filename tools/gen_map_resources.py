#!/usr/bin/env python3
"""Writes the map resource bundle mapkit/resources/Vexa.bundle:

- Vexa3D.bundle/<name>.data: the engine's built-in style sheets (the gzip
  sheets that tools/gen_style_sheets.py writes, under the names the resource
  tables use), the road arrow, line and dash texture files (copied from the
  ones tools/gen_line_textures.py writes for the road drawables) and textures
  (PNG pictures: icon atlases of 10 columns of 48-pixel cells, grid background tiles, the traffic line
  textures of the day, night and third sets, and the two skies);
- images/<name>.png: the pin, line and floor picker pictures of the map view;
- mapkit/services/qv_resources_embedded.cpp: the map's logo, compiled into
  the kit as Base64 texts of PNG files, "telvoran" (55 x 13 pixels, scale 1)
  and "telvoran2x" (110 x 26 pixels, scale 2): 55 x 13 points either way.

Plain Python, deterministic output. Run from the repository root:

    python3 tools/gen_map_resources.py
"""

import math
import os
import shutil
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # the shared module leaves no __pycache__ in tools/
from embedded_pictures import write_embedded_pictures  # noqa: E402
from stroked_logo import letter_strokes, sample_counts  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUNDLE = os.path.join(ROOT, "mapkit", "resources", "Vexa.bundle")
EMBEDDED_CPP = os.path.join(ROOT, "mapkit", "services", "qv_resources_embedded.cpp")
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


# The icon atlases: 10 columns of square 48-pixel cells in a 512 x 1024
# picture, so a cell is 0.09375 x 0.046875 of the atlas as the label items
# address them (icon id n in column (n - 1) mod 10, row (n - 1) div 10).
ATLAS_W, ATLAS_H, CELL = 512, 1024, 48


def _marker(u, v):
    return u * u + v * v <= 0.16


def _tree(u, v):
    crown = abs(u) <= 0.55 * (v + 0.65) and -0.65 <= v <= 0.3
    trunk = abs(u) <= 0.09 and 0.3 <= v <= 0.6
    return crown or trunk


def _book(u, v):
    page = -0.55 <= u <= 0.55 and -0.4 <= v <= 0.45
    spine = abs(u) <= 0.06
    return page and not spine


def _cross(u, v):
    return (abs(u) <= 0.18 and abs(v) <= 0.55) or (abs(v) <= 0.18 and abs(u) <= 0.55)


def _star(u, v):
    import math
    points = []
    for k in range(10):
        r = 0.65 if k % 2 == 0 else 0.27
        a = math.pi * k / 5
        points.append((r * math.sin(a), -r * math.cos(a)))
    inside = False
    for i in range(10):
        (x1, y1), (x2, y2) = points[i], points[(i + 1) % 10]
        if (y1 > v) != (y2 > v) and u < x1 + (v - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def _bag(u, v):
    body = -0.45 <= u <= 0.45 and -0.15 <= v <= 0.55
    handle = 0.07 <= (u * u + (v + 0.15) ** 2) <= 0.13 and v <= -0.15
    return body or handle


def _ring(u, v):
    r2 = u * u + v * v
    return 0.12 <= r2 <= 0.3


def _fork(u, v):
    fork = -0.45 <= u <= -0.15 and -0.6 <= v <= 0.6 and (v >= -0.1 or abs((u + 0.3) % 0.12 - 0.03) < 0.03 or v >= -0.15)
    prongs = -0.45 <= u <= -0.15 and -0.6 <= v <= -0.15 and int((u + 0.45) / 0.1) % 2 == 0
    stem = -0.35 <= u <= -0.25 and -0.15 <= v <= 0.6
    knife = 0.15 <= u <= 0.4 and -0.6 <= v <= 0.6 and (u <= 0.28 or v <= 0.0)
    return prongs or stem or knife or (fork and False)


def _rail(u, v):
    body = -0.42 <= u <= 0.42 and -0.6 <= v <= 0.3
    window = -0.3 <= u <= 0.3 and -0.45 <= v <= -0.1
    wheels = v > 0.3 and v <= 0.55 and abs(abs(u) - 0.25) <= 0.1
    return (body and not window) or wheels


def _lift(u, v):
    """A lift: a cabin's frame with an arrow up over an arrow down."""
    frame = max(abs(u), abs(v)) <= 0.58 and not max(abs(u), abs(v)) <= 0.46
    up = v <= -0.04 and v >= -0.38 and abs(u) <= (v + 0.38) * 0.8
    down = v >= 0.04 and v <= 0.38 and abs(u) <= (0.38 - v) * 0.8
    return frame or up or down


def _stairs(u, v):
    """Stairs: three steps rising to the right."""
    for k in range(3):
        x0 = -0.55 + 0.37 * k
        if x0 <= u <= 0.55 and 0.45 - 0.33 * (k + 1) <= v <= 0.45 - 0.33 * k:
            return True
    return False


def _parking(u, v):
    """A parking place: the letter P."""
    stem = -0.35 <= u <= -0.15 and -0.55 <= v <= 0.55
    r = ((u + 0.05) ** 2 + (v + 0.22) ** 2) ** 0.5
    bowl = u >= -0.15 and 0.14 <= r <= 0.33
    bars = -0.15 <= u <= -0.05 and (abs(v + 0.46) <= 0.09 or abs(v - 0.02) <= 0.09)
    return stem or bowl or bars


# id: (glyph, background colour index)
ICONS = {
    1: (_marker, 0), 2: (_tree, 1), 3: (_book, 2), 4: (_cross, 3), 5: (_star, 4), 6: (_bag, 5), 7: (_ring, 6),
    12: (_fork, 7), 13: (_lift, 4), 14: (_stairs, 5), 15: (_parking, 9), 40: (_rail, 8),
}
SHIELD_ICON = 201


def icon_atlas(colours):
    """The atlas as a pixel function: a round coloured mark with a white
    pictogram in every cell of ICONS, a rounded road shield at SHIELD_ICON."""
    cells = {}
    samples = [(i + 0.5) / 3 for i in range(3)]
    for icon, (glyph, colour) in list(ICONS.items()) + [(SHIELD_ICON, (None, 9))]:
        ox, oy = (icon - 1) % 10 * CELL, (icon - 1) // 10 * CELL
        back = colours[colour % len(colours)]
        for y in range(CELL):
            for x in range(CELL):
                disc = ink = 0
                for sy in samples:
                    for sx in samples:
                        u, v = (x + sx - CELL / 2) / 20.0, (y + sy - CELL / 2) / 20.0
                        if glyph is None:
                            inside = max(abs(u) - 0.7, abs(v) - 0.5, 0) ** 2 + 0 <= 0.09 and abs(u) <= 1 and abs(v) <= 0.8
                            disc += inside
                        else:
                            if u * u + v * v <= 1.0:
                                disc += 1
                                ink += glyph(u, v)
                if disc == 0:
                    continue
                a = disc / 9.0
                t = ink / max(disc, 1)
                c = tuple(int(back[i] + (255 - back[i]) * t) for i in range(3))
                cells[(ox + x, oy + y)] = c + (int(255 * a),)
    return lambda x, y: cells.get((x, y), (0, 0, 0, 0))


def pin(colour, lifted=False, scale=1):
    """A map pin of 32 x 40 points drawn at `scale` pixels a point: a round
    head with a darker rim and a soft highlight on a thin needle whose tip
    is the pin's point. Every edge is anti-aliased: each pixel is the
    coverage of 4 x 4 samples, so the head stays round at any scale."""
    rim = tuple(int(c * 0.72) for c in colour[:3])
    light = tuple(int(c + (255 - c) * 0.55) for c in colour[:3])
    needle = (96, 96, 96)
    # Lifted, the whole pin stands 2 points higher: the head's top then
    # meets the picture's top edge (more would cut the head flat).
    lift = 2 if lifted else 0
    n = 4

    def sample(px, py):
        # px, py in points; the head's centre at (16, 12), radius 10.
        y0 = py + lift
        d = math.hypot(px - 16, y0 - 12)
        if d <= 10:
            if d > 8.6:
                return rim
            h = math.hypot(px - 13, y0 - 9)
            return light if h <= 2.6 else colour[:3]
        if abs(px - 16) <= 1 and 12 <= y0 <= 36:
            return needle
        return None

    def pixel(x, y):
        r = g = b = 0
        hits = 0
        for i in range(n):
            for j in range(n):
                c = sample((x + (i + 0.5) / n) / scale, (y + (j + 0.5) / n) / scale)
                if c is not None:
                    r += c[0]
                    g += c[1]
                    b += c[2]
                    hits += 1
        if hits == 0:
            return (0, 0, 0, 0)
        return (r // hits, g // hits, b // hits, (255 * hits) // (n * n))
    return pixel


def pin_shadow(scale=1):
    def pixel(x, y):
        hits = 0
        for i in range(4):
            for j in range(4):
                px, py = (x + (i + 0.5) / 4) / scale, (y + (j + 0.5) / 4) / scale
                hits += ((px - 16) / 14) ** 2 + ((py - 8) / 6) ** 2 <= 1
        return (0, 0, 0, (80 * hits) // 16)
    return pixel


TRAFFIC = {
    # set suffix: (free flow, slow, jammed, very jammed, no data)
    "": ("#4CAF50", "#FFC107", "#F44336", "#8E1B1B", "#9E9E9E"),
    "_n": ("#2E7D32", "#C79100", "#B71C1C", "#5D0F0F", "#616161"),
    "_l": ("#66BB6A", "#FFD54F", "#E57373", "#A33A3A", "#BDBDBD"),
}


def textures():
    out = {
        "icons_1_7_1444880368": (ATLAS_W, ATLAS_H, icon_atlas([rgba("#8A8A8A"), rgba("#4CAF50"), rgba("#A1887F"), rgba("#E53935"), rgba("#8E24AA"), rgba("#1E88E5"), rgba("#00897B"), rgba("#F08A24"), rgba("#3C4696"), rgba("#3C6EB4")])),
        "icons_2_7_1445580283": (ATLAS_W, ATLAS_H, icon_atlas([rgba("#6A6A6A"), rgba("#3E8A42"), rgba("#7D6A60"), rgba("#B0453A"), rgba("#7A2A8A"), rgba("#3A62B0"), rgba("#1F6B62"), rgba("#B8671C"), rgba("#2E3670"), rgba("#2E568C")])),
        "icons_3_7_1444880372": (ATLAS_W, ATLAS_H, icon_atlas([rgba("#8A8A8A"), rgba("#43A047"), rgba("#A1887F"), rgba("#E53935"), rgba("#8E24AA"), rgba("#1E88E5"), rgba("#00897B"), rgba("#FB8C00"), rgba("#1E88E5"), rgba("#3C6EB4")])),
        "icons_4_6_1437480571": (ATLAS_W, ATLAS_H, icon_atlas([rgba("#777777")])),
        "icons_50_7_1444880375": (ATLAS_W, ATLAS_H, icon_atlas([rgba("#00897B"), rgba("#5E35B1"), rgba("#F4511E"), rgba("#6D4C41")])),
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


def logo(word="VEXA", width=110, height=26):
    """Dark letters on a translucent white rounded plate, both drawn smooth:
    each pixel is the coverage of 4 x 4 samples of the letters' strokes
    (round-ended, 2.8 pixels wide) and of the plate's rounded corners."""
    letter_w, letter_h, gap, half = 15.0, 20.0, 4.0, 1.4
    strokes = letter_strokes(word, width, height, letter_w, letter_h, gap, half)
    ink = (40, 56, 86)
    n = 4
    r = 6.0

    def plate(px, py):
        # Inset half a pixel: the corner pixels stay clear at either scale.
        inset = 0.5
        cx = min(max(px, r + inset), width - r - inset)
        cy = min(max(py, r + inset), height - r - inset)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r

    def pixel(x, y):
        on_ink, on_plate = sample_counts(x, y, 1, strokes, half, plate, n)
        total = n * n
        # Ink opaque, plate at 170 of 255: the pixel's colour and alpha as
        # the mix of its samples (straight alpha).
        a_ink, a_plate = 255 * on_ink, 170 * on_plate
        alpha = (a_ink + a_plate) / total
        if alpha <= 0:
            return (0, 0, 0, 0)
        rgb = tuple(int(round((ink[k] * a_ink + 255 * a_plate) / (a_ink + a_plate))) for k in range(3))
        return rgb + (int(round(alpha)),)
    return pixel


def pictures_at_scales(pictures):
    out = {}
    for name, (w, h, make) in pictures.items():
        out[name] = (w, h, make(1))
        for scale in (2, 3):
            out["%s@%dx" % (name, scale)] = (w * scale, h * scale, make(scale))
    return out


def halved(pixel):
    """The picture at half the size: each pixel the mean of a 2 x 2 block,
    colours weighted by their alpha."""
    def small(x, y):
        block = [pixel(2 * x + dx, 2 * y + dy) for dy in (0, 1) for dx in (0, 1)]
        alpha = sum(p[3] for p in block)
        if alpha == 0:
            return (0, 0, 0, 0)
        rgb = tuple((sum(p[i] * p[3] for p in block) + alpha // 2) // alpha for i in range(3))
        return rgb + ((alpha + 2) // 4,)
    return small


def embedded_logos():
    big = logo()
    return [("telvoran", 55, 13, halved(big)), ("telvoran2x", 110, 26, big)]


def write_embedded_logos():
    write_embedded_pictures(EMBEDDED_CPP, "gen_map_resources.py", "The map's embedded logo pictures",
                            "mapkit/services/qv_resources.hpp", "QVResources",
                            [(name, png_bytes(w, h, pixel)) for name, w, h, pixel in embedded_logos()])


def images():
    return {
        # The pins and their shadow at scale 1 and, as "@2x" and "@3x",
        # for screens of scale 2 and 3 (the pin views pick the screen's).
        **pictures_at_scales({
            "greenPin": (32, 40, lambda s: pin(rgba("#43A047"), scale=s)),
            "redPin": (32, 40, lambda s: pin(rgba("#E53935"), scale=s)),
            "purplePin": (32, 40, lambda s: pin(rgba("#8E24AA"), scale=s)),
            "greenPin_lift": (32, 40, lambda s: pin(rgba("#43A047"), True, s)),
            "redPin_lift": (32, 40, lambda s: pin(rgba("#E53935"), True, s)),
            "purplePin_lift": (32, 40, lambda s: pin(rgba("#8E24AA"), True, s)),
            "pin_shadow": (32, 16, pin_shadow),
        }),
        "lineTexture": (64, 64, overlay_line(rgba("#FFFFFF"), rgba("#B4B4B4"))),
        "lineDashTexture": (64, 64, overlay_dash(rgba("#FFFFFF"), rgba("#B4B4B4"))),
        "select_": (40, 36, lambda x, y: rgba("#3F7FE8", 230) if min(x, y, 39 - x, 35 - y) < 2 else rgba("#3F7FE8", 36)),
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
    write_embedded_logos()


if __name__ == "__main__":
    main()
