"""The stroked logo both resource generators draw: the letters as
round-ended strokes laid out in a box, and the coverage of a pixel's
sub-pixel samples by those strokes and by a plate behind them. Each
generator mixes the counts into its own colours."""

import math

# The logo's letters as strokes in their box (0..1 across, 0..1 down).
LOGO_STROKES = {
    "V": (((0.0, 0.0), (0.5, 1.0)), ((0.5, 1.0), (1.0, 0.0))),
    "E": (((0.0, 0.0), (0.0, 1.0)), ((0.0, 0.0), (1.0, 0.0)), ((0.0, 0.5), (0.82, 0.5)), ((0.0, 1.0), (1.0, 1.0))),
    "X": (((0.0, 0.0), (1.0, 1.0)), ((1.0, 0.0), (0.0, 1.0))),
    "A": (((0.0, 1.0), (0.5, 0.0)), ((0.5, 0.0), (1.0, 1.0)), ((0.21, 0.64), (0.79, 0.64))),
}


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def letter_strokes(text, width, height, letter_w, letter_h, gap, half):
    """The strokes of `text` centred in a width x height box, each letter in
    a letter_w x letter_h box `gap` apart, kept inside it by the strokes'
    half width `half`."""
    text_w = len(text) * letter_w + (len(text) - 1) * gap
    x0 = (width - text_w) / 2
    y0 = (height - letter_h) / 2
    strokes = []
    for i, ch in enumerate(text):
        left = x0 + i * (letter_w + gap)

        def place(p, left=left):
            return (left + half + p[0] * (letter_w - 2 * half), y0 + half + p[1] * (letter_h - 2 * half))
        strokes += [(place(a), place(b)) for a, b in LOGO_STROKES[ch]]
    return strokes


def sample_counts(x, y, scale, strokes, half, plate, n=4):
    """Of the n x n samples of pixel (x, y) at `scale`, how many fall on the
    strokes and how many, off them, on the plate (plate(px, py) in the
    strokes' units)."""
    on_ink = on_plate = 0
    for i in range(n):
        for j in range(n):
            px, py = (x + (i + 0.5) / n) / scale, (y + (j + 0.5) / n) / scale
            if any(segment_distance(px, py, a, b) <= half for a, b in strokes):
                on_ink += 1
            elif plate(px, py):
                on_plate += 1
    return on_ink, on_plate
