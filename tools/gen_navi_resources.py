#!/usr/bin/env python3
"""Draws the navigation pictures: the resource bundle folder
navi/resources/VexaNavi.bundle/images/ (turn icons, head-up icons, lane
pictures, buttons and panel pictures, route line textures) and the embedded
logo pictures (at scale 1, 2 and 3) as Base64 texts in
navi/api/vexa_navi_embedded_logos.cpp.
Every picture but the route line textures is drawn for screens of scale 1, 2
and 3 (NAME.png, NAME@2x.png, NAME@3x.png, the same size in points).

Plain Python, no extra packages: shapes are sampled on a sub-pixel grid and
written as 8-bit RGBA PNG files with zlib. Run from the repository root:

    python3 tools/gen_navi_resources.py
    python3 tools/gen_navi_resources.py --logos   (the embedded logos only)
"""

import math
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # the shared module leaves no __pycache__ in tools/
from embedded_pictures import write_embedded_pictures  # noqa: E402
from stroked_logo import letter_strokes, sample_counts  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUNDLE = os.path.join(ROOT, "navi", "resources", "VexaNavi.bundle", "images")
LOGOS_CPP = os.path.join(ROOT, "navi", "api", "vexa_navi_embedded_logos.cpp")

SUB = 3  # samples per pixel side


def png_bytes(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


# Shapes work in a unit square (0..1 on both axes, y down) and answer whether
# a point lies inside.

def capsule(ax, ay, bx, by, r):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= r * r
    return inside


def polyline(points, r):
    parts = [capsule(*points[i], *points[i + 1], r) for i in range(len(points) - 1)]
    return lambda x, y: any(p(x, y) for p in parts)


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w / 2


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1
    return inside


def arrow(points, r=0.07, head=0.17):
    """A shaft along the points ending in a head pointing along the last leg."""
    (ax, ay), (bx, by) = points[-2], points[-1]
    length = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / length, (by - ay) / length
    base = (bx - ux * head, by - uy * head)
    shaft = polyline(points[:-1] + [base], r)
    tip = triangle((bx, by), (base[0] - uy * head * 0.8, base[1] + ux * head * 0.8),
                   (base[0] + uy * head * 0.8, base[1] - ux * head * 0.8))
    return lambda x, y: shaft(x, y) or tip(x, y)


def draw(width, height, layers):
    """layers: list of (shape, (r, g, b, a)), later layers over earlier ones."""
    out = bytearray(width * height * 4)
    n = SUB * SUB
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = (px + (sx + 0.5) / SUB) / width
                    y = (py + (sy + 0.5) / SUB) / height
                    colour = None
                    for shape, c in layers:
                        if shape(x, y):
                            colour = c
                    if colour:
                        a = colour[3] / 255.0
                        for k in range(3):
                            acc[k] += colour[k] * a
                        acc[3] += a
            i = (py * width + px) * 4
            if acc[3] > 0:
                for k in range(3):
                    out[i + k] = min(255, round(acc[k] / acc[3]))
                out[i + 3] = min(255, round(255 * acc[3] / n))
    return png_bytes(width, height, out)


WHITE = (255, 255, 255, 255)
BLUE = (36, 120, 230, 255)
DARK = (40, 44, 52, 235)
GREY = (150, 155, 160, 255)
GREEN = (60, 185, 90, 255)
ORANGE = (245, 160, 30, 255)


def turn_shape(icon):
    """The glyph of a turn icon type, drawn in white."""
    c = 0.5
    straight = arrow([(c, 0.9), (c, 0.1)])
    table = {
        2: arrow([(0.62, 0.9), (0.62, 0.45), (0.15, 0.45)]),           # turn left
        3: arrow([(0.38, 0.9), (0.38, 0.45), (0.85, 0.45)]),           # turn right
        4: arrow([(0.6, 0.9), (0.6, 0.55), (0.25, 0.15)]),             # slight left
        5: arrow([(0.4, 0.9), (0.4, 0.55), (0.75, 0.15)]),             # slight right
        6: arrow([(0.7, 0.1), (0.7, 0.5), (0.2, 0.85)]),               # hard left
        7: arrow([(0.3, 0.1), (0.3, 0.5), (0.8, 0.85)]),               # hard right
        8: arrow([(0.68, 0.9), (0.68, 0.3), (0.5, 0.15), (0.32, 0.3), (0.32, 0.7)]),  # u-turn
        9: straight,
    }
    if icon in table:
        return table[icon]
    if icon == 10:  # way point: a flag
        pole = rect(0.3, 0.15, 0.38, 0.88)
        flag = triangle((0.38, 0.15), (0.8, 0.3), (0.38, 0.45))
        return lambda x, y: pole(x, y) or flag(x, y)
    if icon in (11, 12):  # enter or leave a roundabout: the route's part
        return roundabout_route(icon)
    if icon == 14:  # toll gate
        bar = rect(0.15, 0.35, 0.85, 0.45)
        posts = [rect(0.2, 0.45, 0.3, 0.85), rect(0.7, 0.45, 0.8, 0.85)]
        return lambda x, y: bar(x, y) or any(p(x, y) for p in posts)
    if icon == 15:  # destination: a pin
        head = disc(0.5, 0.38, 0.22)
        tip = triangle((0.31, 0.48), (0.69, 0.48), (0.5, 0.9))
        return lambda x, y: (head(x, y) or tip(x, y)) and not disc(0.5, 0.38, 0.09)(x, y)
    if icon in (0, 1):  # no maneuver: the car's own position
        return triangle((0.5, 0.12), (0.78, 0.85), (0.22, 0.85))
    return arrow([(0.5, 0.9), (0.5, 0.45), (0.78, 0.2)], r=0.06)  # special turns


# A roundabout as the car engine's maneuver icons draw one: the ring and the
# other roads in a road colour, the route in the icon's colour coming in from
# below, following the ring anticlockwise (on the right side) and leaving it
# with the arrow head: to the upper right when entering (11), to the right
# when leaving (12).
ROUNDABOUT = (0.5, 0.47, 0.2)  # centre x, y and radius of the ring's middle line


def roundabout_route(icon):
    cx, cy, r = ROUNDABOUT
    leave = -math.pi / 4 if icon == 11 else 0.0  # screen angles, y down
    points = [(cx, 0.97), (cx, cy + r)]
    steps = 12
    start = math.pi / 2
    for i in range(1, steps + 1):
        a = start + (leave - start) * i / steps
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    out = r + 0.27
    points.append((cx + out * math.cos(leave), cy + out * math.sin(leave)))
    return arrow(points, r=0.065, head=0.16)


def roundabout_roads(icon):
    cx, cy, r = ROUNDABOUT
    band = ring(cx, cy, r, 0.07)
    # The roads the route does not take: to the left, and up.
    others = [polyline([(cx - r, cy), (0.05, cy)], 0.035), polyline([(cx, cy - r), (cx, 0.05)], 0.035)]
    return lambda x, y: band(x, y) or any(o(x, y) for o in others)


def turn_layers(icon, colour, road_colour):
    """The layers of a turn icon's glyph: roundabouts have their ring and the
    other roads in the road colour under the route."""
    layers = []
    if icon in (11, 12):
        layers.append((roundabout_roads(icon), road_colour))
    layers.append((turn_shape(icon), colour))
    return layers


# The screen scales the pictures are drawn for: NAME.png at 1, NAME@2x.png
# and NAME@3x.png at twice and three times the pixels; the resource reader
# takes the one of the screen.
SCALES = (1, 2, 3)


def write_file(name, data):
    path = os.path.join(BUNDLE, name + ".png")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


JOBS = []  # (file name, pixel width, pixel height, layers), drawn by run_jobs()


def write(name, width, height, layers, scales=SCALES):
    """A picture of width x height points, once for each screen scale."""
    for scale in scales:
        suffix = "" if scale == 1 else "@%dx" % scale
        JOBS.append((name + suffix, width * scale, height * scale, layers))


def run_job(index):
    name, width, height, layers = JOBS[index]
    write_file(name, draw(width, height, layers))


def run_jobs():
    """Draws the pictures asked for, on a few worker processes (forked: the
    shapes are closures) where the platform has them."""
    try:
        import multiprocessing
        with multiprocessing.get_context("fork").Pool(min(4, os.cpu_count() or 1)) as pool:
            pool.map(run_job, range(len(JOBS)), chunksize=8)
    except (ImportError, ValueError, OSError):
        for i in range(len(JOBS)):
            run_job(i)
    JOBS.clear()


LANE_ARROWS = {  # the arrow of each direction a lane may lead
    "left": [(0.5, 0.92), (0.5, 0.62), (0.1, 0.4)],
    "straight": [(0.5, 0.92), (0.5, 0.1)],
    "right": [(0.5, 0.92), (0.5, 0.62), (0.9, 0.4)],
    "uturn": [(0.62, 0.92), (0.62, 0.45), (0.4, 0.3), (0.3, 0.55)],
    "uturn_right": [(0.38, 0.92), (0.38, 0.45), (0.6, 0.3), (0.7, 0.55)],
}

# The directions of the car engine's lane codes (0 straight, 1 left, 3
# right, 5 and 8 the two turns back, the others their combinations); 13 and
# 14 read as 0 and 11, 15 is an empty place.
LANE_CODES = {
    0: ["straight"], 1: ["left"], 2: ["straight", "left"], 3: ["right"], 4: ["straight", "right"],
    5: ["uturn"], 6: ["left", "right"], 7: ["left", "straight", "right"], 8: ["uturn_right"],
    9: ["straight", "uturn"], 10: ["straight", "uturn_right"], 11: ["left", "uturn"], 12: ["right", "uturn_right"],
    13: ["straight"], 14: ["left", "uturn"], 15: [],
}


def lane_layers(back, select):
    """A lane's arrows: white when plain; when the route recommends the lane,
    the directions of the selection green and the others grey."""
    chosen = set(LANE_CODES[select]) if select is not None else set()
    layers = []
    for direction in LANE_CODES[back]:
        colour = WHITE if select is None else (GREEN if direction in chosen else GREY)
        layers.append((arrow(LANE_ARROWS[direction], r=0.08, head=0.2), colour))
    return layers


def logo(width, height, text, scale):
    """White letters on a blue rounded plate, both drawn smooth, for a box of
    width x height points at `scale`: each pixel is the coverage of 4 x 4
    samples of the letters' round-ended strokes and of the plate's rounded
    corners, worked out in points, so every scale draws the same shapes."""
    letter_h = 0.5 * height
    letter_w = 0.75 * letter_h
    gap = 0.27 * letter_h
    half = 0.08 * letter_h  # the strokes' half width
    strokes = letter_strokes(text, width, height, letter_w, letter_h, gap, half)
    radius = 0.2 * height

    def plate(px, py):
        cx = min(max(px, radius), width - radius)
        cy = min(max(py, radius), height - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius

    pw, ph = int(round(width * scale)), int(round(height * scale))
    n = 4
    out = bytearray(pw * ph * 4)
    for y in range(ph):
        for x in range(pw):
            on_ink, on_plate = sample_counts(x, y, scale, strokes, half, plate, n)
            covered = on_ink + on_plate
            if covered == 0:
                continue
            k = (y * pw + x) * 4
            for c in range(3):
                out[k + c] = int(round((WHITE[c] * on_ink + BLUE[c] * on_plate) / covered))
            out[k + 3] = int(round(255 * covered / (n * n)))
    return png_bytes(pw, ph, out)


# The embedded logos: the navigation screen's and the head-up display's
# (drawn in a box of 70 x 20 points), for screens of scale 1, 2 and 3.
LOGOS = [("telvoran", 122, 29), ("telvoranHUD", 70, 20)]


def write_logos():
    pictures = []
    for name, w, h in LOGOS:
        for scale in (1, 2, 3):
            pictures.append((name + ("" if scale == 1 else "%dx" % scale), logo(w, h, "VEXA", scale)))
    write_embedded_pictures(LOGOS_CPP, "gen_navi_resources.py", "The embedded logo pictures",
                            "navi/api/vexa_navi_resource_reader.hpp", "VexaNaviResourceReader", pictures)


DARK_SOLID = (40, 44, 52, 255)


def camera_layers(body, glass, inset=0.0):
    """A camera seen from the front: a body with a flash on top and a round
    lens, drawn inside the square shrunk by `inset` on each side."""
    k = 1 - 2 * inset

    def m(v):
        return inset + v * k
    top = rounded_rect(m(0.3), m(0.18), m(0.55), m(0.34), 0.03 * k)
    box = rounded_rect(m(0.06), m(0.28), m(0.94), m(0.84), 0.1 * k)
    lens = disc(m(0.5), m(0.56), 0.22 * k)
    pupil = disc(m(0.5), m(0.56), 0.12 * k)
    flash = rect(m(0.74), m(0.36), m(0.86), m(0.44))
    return [(lambda x, y: top(x, y) or box(x, y), body), (lens, glass), (pupil, body), (flash, glass)]


def watch_camera_layers(body, glass):
    """A watching camera: a long box tilted down to the left on an arm from a
    wall plate at the right."""
    box = polyline([(0.22, 0.36), (0.72, 0.5)], 0.13)
    lens = disc(0.17, 0.35, 0.07)
    arm = polyline([(0.62, 0.56), (0.7, 0.74), (0.84, 0.74)], 0.05)
    plate = rounded_rect(0.82, 0.58, 0.92, 0.9, 0.02)
    return [(lambda x, y: box(x, y) or arm(x, y) or plate(x, y), body), (lens, glass)]


def main():
    for icon in range(0, 17):
        panel = rounded_rect(0.02, 0.02, 0.98, 0.98, 0.18)
        write("turnIcon/default_navi_action_%d" % icon, 80, 80, [(panel, DARK)] + turn_layers(icon, WHITE, GREY))
        write("hud/default_navi_hud_%d" % icon, 60, 60, turn_layers(icon, (120, 235, 140, 255), (70, 110, 80, 255)))

    codes = "0123456789abcdef"
    for back in codes:
        write("laneInfo/default_navi_landback_%s" % back, 40, 48, lane_layers(int(back, 16), None))
        for select in codes:
            write("laneInfo/default_navi_landfront_%s%s" % (back, select), 40, 48,
                  lane_layers(int(back, 16), int(select, 16)))
    write("laneInfo/default_navi_land_bg_normal", 32, 32, [(rounded_rect(0, 0, 1, 1, 0.25), DARK)])

    button = rounded_rect(0.04, 0.04, 0.96, 0.96, 0.2)
    plus = [rect(0.25, 0.45, 0.75, 0.55), rect(0.45, 0.25, 0.55, 0.75)]
    pictures = {
        "default_navi_zoomin_normal": [(button, WHITE), (lambda x, y: any(p(x, y) for p in plus), DARK)],
        "default_navi_zoomout_normal": [(button, WHITE), (plus[0], DARK)],
        "default_navi_browse_normal": [(button, WHITE), (ring(0.5, 0.5, 0.25, 0.08), DARK)],
        "default_navi_browse_ver_highlighted": [(button, BLUE), (ring(0.5, 0.5, 0.25, 0.08), WHITE)],
        "default_navi_traffic_open_normal": [(button, WHITE), (disc(0.5, 0.5, 0.22), GREEN)],
        "default_navi_traffic_close_normal": [(button, WHITE), (disc(0.5, 0.5, 0.22), GREY)],
        "default_navi_lan_more_normal": [(button, DARK)] + [(disc(x, 0.5, 0.07), WHITE) for x in (0.3, 0.5, 0.7)],
        "default_navi_lan_close_normal": [(button, DARK), (polyline([(0.3, 0.3), (0.7, 0.7)], 0.05), WHITE),
                                          (polyline([(0.7, 0.3), (0.3, 0.7)], 0.05), WHITE)],
        "default_navi_footer_icon_more": [(disc(x, 0.5, 0.08), DARK) for x in (0.25, 0.5, 0.75)],
        "default_navi_footer_icon_close": [(polyline([(0.25, 0.25), (0.75, 0.75)], 0.06), DARK),
                                           (polyline([(0.75, 0.25), (0.25, 0.75)], 0.06), DARK)],
        "default_navi_continue_background_normal": [(rounded_rect(0, 0, 1, 1, 0.3), BLUE)],
        # In the title's green, which reads on the blue button of the top panel
        # and on the light bottom bar alike (white would vanish on the bar).
        "default_navi_continue_arrow_normal": [(arrow([(0.2, 0.5), (0.8, 0.5)]), (3, 227, 103, 255))],
        # The camera kinds: a speed camera (a camera body with its lens and
        # flash) and a watching camera (a box on an arm, its lens forward).
        "default_navi_camera": camera_layers(DARK_SOLID, WHITE),
        "default_navi_camera_content_normal": watch_camera_layers(DARK_SOLID, WHITE),
        "default_navi_route_camera": [(disc(0.5, 0.5, 0.45), (230, 60, 50, 255))] +
                                     camera_layers(WHITE, (230, 60, 50, 255), inset=0.22),
        "default_navi_route_endpoint": [(disc(0.5, 0.38, 0.3), (230, 60, 50, 255)),
                                        (triangle((0.24, 0.5), (0.76, 0.5), (0.5, 0.95)), (230, 60, 50, 255)),
                                        (disc(0.5, 0.38, 0.12), WHITE)],
        "default_navi_route_waypoint": [(disc(0.5, 0.38, 0.3), ORANGE),
                                        (triangle((0.24, 0.5), (0.76, 0.5), (0.5, 0.95)), ORANGE),
                                        (disc(0.5, 0.38, 0.12), WHITE)],
        "default_navi_car_icon": [(disc(0.5, 0.5, 0.45), WHITE), (triangle((0.5, 0.15), (0.78, 0.8), (0.22, 0.8)), BLUE)],
        "default_navi_location_compass": [(ring(0.5, 0.5, 0.42, 0.06), BLUE),
                                          (triangle((0.5, 0.1), (0.6, 0.5), (0.4, 0.5)), (230, 60, 50, 255))],
        "default_navi_map_compass": [(disc(0.5, 0.5, 0.45), WHITE),
                                     (triangle((0.5, 0.1), (0.62, 0.5), (0.38, 0.5)), (230, 60, 50, 255)),
                                     (triangle((0.5, 0.9), (0.62, 0.5), (0.38, 0.5)), GREY)],
        # A frame: the traffic colours show through its middle.
        "default_navi_trafficbar_bg": [(lambda x, y: rounded_rect(0, 0, 1, 1, 0.2)(x, y) and
                                        not rect(0.085, 0.085, 0.915, 0.915)(x, y), WHITE)],
        "default_navi_trafficbar_cursor": [(disc(0.5, 0.5, 0.4), BLUE), (disc(0.5, 0.5, 0.18), WHITE)],
        "default_navi_top_bg": [(rect(0, 0, 1, 1), DARK)],
        "default_navi_bottom_bg": [(rect(0, 0, 1, 1), (246, 246, 248, 255)), (rect(0, 0, 1, 0.04), (210, 212, 218, 255))],
        "default_common_navibar_prev_normal": [(polyline([(0.62, 0.25), (0.36, 0.5), (0.62, 0.75)], 0.07), DARK)],
        "default_common_navibar_prev_highlighted": [(disc(0.5, 0.5, 0.45), (210, 212, 218, 255)),
                                                    (polyline([(0.62, 0.25), (0.36, 0.5), (0.62, 0.75)], 0.07), BLUE)],
        # A limit sign: the number goes on in black.
        "hud/default_navi_hud_speed": [(disc(0.5, 0.5, 0.45), WHITE), (ring(0.5, 0.5, 0.4, 0.1), (230, 60, 50, 255))],
        "hud/default_navi_hud_remain_dis": [(polyline([(0.2, 0.7), (0.8, 0.7)], 0.06), WHITE),
                                            (polyline([(0.2, 0.55), (0.2, 0.85)], 0.05), WHITE),
                                            (polyline([(0.8, 0.55), (0.8, 0.85)], 0.05), WHITE)],
        "hud/default_navi_hud_remain_time": [(ring(0.5, 0.5, 0.35, 0.07), WHITE),
                                             (polyline([(0.5, 0.5), (0.5, 0.28)], 0.04), WHITE),
                                             (polyline([(0.5, 0.5), (0.66, 0.5)], 0.04), WHITE)],
    }
    for name, layers in pictures.items():
        write(name, 48, 48, layers)
    # The bottom bar's divider: one point wide, faded at both ends.
    write("default_navi_bottom_split", 1, 44, [(rect(0, 0.15, 1, 0.85), (200, 203, 210, 255))])

    textures = {  # route line textures by traffic status
        "custtexture": (36, 120, 230, 255),
        "custtexture_green": (60, 185, 90, 255),
        "custtexture_slow": (245, 200, 40, 255),
        "custtexture_bad": (230, 60, 50, 255),
        "custtexture_serious": (150, 30, 30, 255),
        "custtexture_no": (36, 120, 230, 255),
    }
    # The line kit lays a texture's rows along the line, the first row
    # towards the line's start, so the arrow points down the picture: the
    # way the car drives.
    for name, colour in textures.items():
        edge = (max(0, colour[0] - 40), max(0, colour[1] - 40), max(0, colour[2] - 40), 255)
        # One picture only: the line kit lays its pixels along the line,
        # whatever the screen.
        write(name, 16, 16, [(rect(0, 0, 1, 1), edge), (rect(0.15, 0, 0.85, 1), colour),
                             (triangle((0.3, 0.25), (0.7, 0.25), (0.5, 0.65)), WHITE)], scales=(1,))

    run_jobs()

    write_logos()


if __name__ == "__main__":
    if sys.argv[1:] == ["--logos"]:
        write_logos()  # the embedded logos only
    else:
        main()
