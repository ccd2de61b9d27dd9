#!/usr/bin/env python3
"""Render the application icon from the built-in skin photo.

A rounded square cut from the middle of assets/stainless-02.jpg, with a dark
disc and a play triangle shading from one of the default theme's accent
colours to the other, at the sizes a desktop asks for.

Usage: make_icons.py [OUTPUT_DIR]

  OUTPUT_DIR   where ferrovane-N.png go (default: <repo>/packaging/icons/)

Needs only Pillow (Debian's python3-pil: run it with /usr/bin/python3).
Each size is drawn four times larger and scaled down, so edges are smooth
without depending on the drawing library's anti-aliasing; nothing is random
and PNG metadata carries no time, so reruns give identical files.
"""

import os
import sys

from PIL import Image, ImageDraw

SIZES = (16, 24, 32, 48, 64, 128, 256)
OVERSAMPLE = 4
# The default theme's play-button colours (--a and --b of solarized-dark).
ACCENT_A = (0x2A, 0xA7, 0xE0)
ACCENT_B = (0xE0, 0x5A, 0x9B)
DISC = (0x00, 0x21, 0x2B, 215)  # the theme's --canvas, mostly opaque
CORNER = 0.18  # corner radius, as a share of the side
DISC_RADIUS = 0.36
# The triangle's corners around the centre, in shares of the side; its
# centroid sits a little right of the disc's centre, as a play sign does.
TRIANGLE = ((-0.12, -0.20), (-0.12, 0.20), (0.22, 0.0))

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def steel_square(photo, side):
    """The middle square of the photo, scaled to side x side."""
    w, h = photo.size
    s = min(w, h)
    box = ((w - s) // 2, (h - s) // 2, (w - s) // 2 + s, (h - s) // 2 + s)
    return photo.crop(box).resize((side, side), Image.LANCZOS).convert("RGBA")


def gradient(side, x0, x1):
    """A left-to-right blend from ACCENT_A at x0 to ACCENT_B at x1."""
    out = Image.new("RGB", (side, 1))
    for x in range(side):
        t = min(max((x - x0) / (x1 - x0), 0.0), 1.0)
        out.putpixel((x, 0), tuple(round(a + (b - a) * t) for a, b in zip(ACCENT_A, ACCENT_B)))
    return out.resize((side, side), Image.NEAREST).convert("RGBA")


def icon(photo, size):
    side = size * OVERSAMPLE
    c = side / 2
    base = steel_square(photo, side)

    shape = Image.new("L", (side, side), 0)
    ImageDraw.Draw(shape).rounded_rectangle((0, 0, side - 1, side - 1), radius=round(CORNER * side), fill=255)

    disc = Image.new("RGBA", (side, side), (0, 0, 0, 0))
    r = DISC_RADIUS * side
    ImageDraw.Draw(disc).ellipse((c - r, c - r, c + r, c + r), fill=DISC)
    base = Image.alpha_composite(base, disc)

    corners = [(c + dx * side, c + dy * side) for dx, dy in TRIANGLE]
    play = Image.new("L", (side, side), 0)
    ImageDraw.Draw(play).polygon(corners, fill=255)
    xs = [x for x, _ in corners]
    base.paste(gradient(side, min(xs), max(xs)), (0, 0), play)

    base.putalpha(shape)
    return base.resize((size, size), Image.LANCZOS)


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.join(REPO, "packaging", "icons")
    os.makedirs(out_dir, exist_ok=True)
    photo = Image.open(os.path.join(REPO, "assets", "stainless-02.jpg")).convert("RGB")
    for size in SIZES:
        path = os.path.join(out_dir, f"ferrovane-{size}.png")
        icon(photo, size).save(path, optimize=True)
        print(path)


if __name__ == "__main__":
    main(sys.argv)
