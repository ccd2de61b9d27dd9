#!/usr/bin/env python3
"""Render the photo skins that the player page can lie over.

Every skin is a procedural "photo" of a material surface, built from a
height map and lit per pixel, so the assets can be regenerated exactly
instead of being stored as opaque binaries with unknown origin.

Usage: skin_photos.py [OUTPUT_DIR_OR_FILE]

  no argument     write every skin into <repo>/assets/
  a directory     write every skin into that directory as <name>.jpg
  a .jpg path     write one skin there (the one named by the file stem,
                  or the default skin if the stem is not a skin name)

Needs only numpy and Pillow.  Output is byte-identical across runs: each
skin draws its randomness from a generator seeded by its own name.
"""

import os
import sys
import zlib

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 640, 400
# Render at twice the size and let LANCZOS do the anti-aliasing.
SUPERSAMPLE = 2
QUALITY = 75
DEFAULT_SKIN = "stainless-02"


# ---------------------------------------------------------------------------
# Numeric helpers shared by all material families
# ---------------------------------------------------------------------------

def _box1d(a, radius, axis):
    """Mean over a window of 2*radius+1 samples, edges clamped."""
    if radius < 1:
        return a
    n = 2 * radius + 1
    pad = [(0, 0)] * a.ndim
    pad[axis] = (radius + 1, radius)
    c = np.cumsum(np.pad(a, pad, mode="edge"), axis=axis, dtype=np.float64)
    hi = [slice(None)] * a.ndim
    lo = [slice(None)] * a.ndim
    hi[axis] = slice(n, None)
    lo[axis] = slice(0, -n)
    return (c[tuple(hi)] - c[tuple(lo)]) / n


def blur(a, sigma_x, sigma_y=None):
    """Approximate Gaussian blur: three box passes per axis."""
    if sigma_y is None:
        sigma_y = sigma_x
    for axis, sigma in ((1, sigma_x), (0, sigma_y)):
        if sigma <= 0:
            continue
        width = np.sqrt(12.0 * sigma * sigma / 3.0 + 1.0)
        radius = max(1, int(round((width - 1.0) / 2.0)))
        for _ in range(3):
            a = _box1d(a, radius, axis)
    return a


def blurred_noise(rng, shape, sigma_x, sigma_y=None):
    """White noise blurred to unit std; drawn oversize so that the clamped
    edges of the blur never show up as streaks in the frame."""
    if sigma_y is None:
        sigma_y = sigma_x
    h, w = shape
    mx, my = int(3 * sigma_x) + 2, int(3 * sigma_y) + 2
    a = blur(rng.standard_normal((h + 2 * my, w + 2 * mx)), sigma_x, sigma_y)
    return normalized(a[my:my + h, mx:mx + w])


def normalized(a):
    a = a - a.mean()
    s = a.std()
    return a / s if s > 0 else a


def value_noise(rng, shape, cell):
    """Smooth noise with features about `cell` pixels across, unit std."""
    h, w = shape
    gh, gw = h // cell + 3, w // cell + 3
    grid = rng.standard_normal((gh, gw)).astype(np.float32)
    big = Image.fromarray(grid, mode="F").resize(
        (gw * cell, gh * cell), Image.BICUBIC)
    return normalized(np.asarray(big, dtype=np.float64)[cell:cell + h,
                                                         cell:cell + w])


def shade(height, light, ambient, diffuse, specular, shininess):
    """Lambert + Blinn-Phong on a height map (pixel units), camera overhead.

    Returns (brightness, highlight): brightness is 1.0 on flat ground,
    highlight is the additive specular term.
    """
    gy, gx = np.gradient(height)
    nz = 1.0 / np.sqrt(gx * gx + gy * gy + 1.0)
    nx, ny = -gx * nz, -gy * nz
    lx, ly, lz = np.asarray(light, dtype=np.float64) / np.linalg.norm(light)
    ndotl = np.clip(nx * lx + ny * ly + nz * lz, 0.0, None)
    brightness = ambient + diffuse * ndotl / lz
    hx, hy, hz = lx, ly, lz + 1.0
    hn = np.sqrt(hx * hx + hy * hy + hz * hz)
    ndoth = np.clip((nx * hx + ny * hy + nz * hz) / hn, 0.0, None)
    highlight = specular * ndoth ** shininess
    return brightness, highlight


def cast_shadow(height, light, steps, softness):
    """Soft shadow of a height field: 1 lit, towards 0 in shadow."""
    lx, ly, lz = np.asarray(light, dtype=np.float64) / np.linalg.norm(light)
    horiz = np.hypot(lx, ly)
    dx, dy = lx / horiz, ly / horiz
    rise = lz / horiz  # height gained per pixel walked towards the light
    h, w = height.shape
    m = steps + 1
    padded = np.pad(height, m, mode="edge")
    occl = np.zeros_like(height)
    for t in range(1, steps + 1):
        sx, sy = int(round(dx * t)), int(round(dy * t))
        shifted = padded[m + sy:m + sy + h, m + sx:m + sx + w]
        occl = np.maximum(occl, shifted - height - rise * t)
    return np.exp(-np.clip(occl, 0.0, None) / softness)


def to_image(rgb_big):
    """Float RGB (0..1) at render size -> 8-bit image at output size."""
    chans = []
    for c in range(3):
        plane = Image.fromarray(rgb_big[:, :, c].astype(np.float32), mode="F")
        plane = plane.resize((WIDTH, HEIGHT), Image.LANCZOS)
        chans.append(np.asarray(plane, dtype=np.float64))
    out = np.clip(np.rint(np.stack(chans, axis=-1) * 255.0), 0, 255)
    return Image.fromarray(out.astype(np.uint8), mode="RGB")


# ---------------------------------------------------------------------------
# Material families: family(variant, rng) -> float RGB at render size
# ---------------------------------------------------------------------------

# Per-variant look of the tread plate.  pitch is the stud grid spacing at
# output size; the studs are lens-shaped and alternate +45/-45 degrees like
# a checkerboard, so every four of them outline a diamond.
STAINLESS_VARIANTS = {
    2: dict(pitch=36.0, angle=1.5, length=0.50, width=0.14, height=0.18,
            tone=0.37, tint=(0.975, 1.0, 1.035), light=(-0.35, -0.85, 0.75)),
}


def stainless(variant, rng):
    p = STAINLESS_VARIANTS[variant]
    s = SUPERSAMPLE
    h, w = HEIGHT * s, WIDTH * s
    pitch = p["pitch"] * s

    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    ca, sa = np.cos(np.radians(p["angle"])), np.sin(np.radians(p["angle"]))
    ox, oy = rng.uniform(0, pitch, 2)
    gx = (ca * x + sa * y + ox) / pitch
    gy = (-sa * x + ca * y + oy) / pitch
    i, j = np.floor(gx), np.floor(gy)
    u, v = (gx - i - 0.5) * pitch, (gy - j - 0.5) * pitch

    # Checkerboard orientation: "/" on even cells, "\" on odd ones.
    sign = np.where((i + j) % 2 == 0, -1.0, 1.0)
    r2 = np.sqrt(0.5)
    along = (u + sign * v) * r2
    across = (u - sign * v) * r2

    half_len = p["length"] * pitch
    half_wid = p["width"] * pitch
    t = np.clip(np.abs(along) / half_len, 0.0, 1.0)
    # Lens outline: width shrinks to a point at both tips.
    wid = half_wid * (1.0 - t * t) + 1e-6
    q = np.clip(np.abs(across) / wid, 0.0, 1.0)
    dome = np.sqrt(1.0 - q * q) * np.sqrt(1.0 - t * t)
    stud_h = p["height"] * pitch
    height = stud_h * dome
    # Rolled studs have a fillet at the foot, not a sharp step.
    height = blur(height, 1.2 * s)

    # Mill finish: fine grain plus horizontal brushing, also in the relief
    # so the light picks it up.
    grain = blurred_noise(rng, (h, w), 0.6 * s)
    brush = blurred_noise(rng, (h, w), 40.0 * s, 0.5 * s)
    height = height + 0.05 * brush + 0.03 * grain

    light = p["light"]
    bright, spec = shade(height, light, ambient=0.30, diffuse=0.70,
                         specular=0.85, shininess=24.0)
    shadow = cast_shadow(height, light, steps=int(stud_h * 2.5),
                         softness=0.25 * stud_h)
    # Crevices around the studs collect less of the room's light.
    occlusion = np.clip(1.0 - 0.06 * (blur(height, 4.0 * s) - height), 0.6, 1.0)

    mottle = value_noise(rng, (h, w), 90 * s)
    broad = value_noise(rng, (h, w), 260 * s)
    albedo = p["tone"] * (1.0 + 0.05 * mottle + 0.04 * broad
                          + 0.025 * brush + 0.03 * grain)

    lum = albedo * bright * (0.45 + 0.55 * shadow) * occlusion + spec * shadow
    tint = np.asarray(p["tint"])
    return np.clip(lum[:, :, None] * tint[None, None, :], 0.0, 1.0)


FAMILIES = {
    "stainless": stainless,
}

# Skins that exist, as family-variant.
SKINS = ["stainless-02"]


# ---------------------------------------------------------------------------

def render(name):
    family, variant = name.rsplit("-", 1)
    rng = np.random.default_rng(zlib.crc32(name.encode("ascii")))
    return to_image(FAMILIES[family](int(variant), rng))


def save(img, path):
    # Plain baseline JFIF 4:2:0, no metadata, so the bytes depend only on
    # the pixels and the encoder.
    img.save(path, "JPEG", quality=QUALITY, subsampling=2,
             progressive=False, optimize=False)


def main(argv):
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = argv[1] if len(argv) > 1 else os.path.join(repo, "assets")
    if target.lower().endswith((".jpg", ".jpeg")):
        stem = os.path.splitext(os.path.basename(target))[0]
        jobs = [(stem if stem in SKINS else DEFAULT_SKIN, target)]
        parent = os.path.dirname(target)
        if parent:
            os.makedirs(parent, exist_ok=True)
    else:
        os.makedirs(target, exist_ok=True)
        jobs = [(n, os.path.join(target, n + ".jpg")) for n in SKINS]
    for name, path in jobs:
        save(render(name), path)
        print("%s -> %s (%d bytes)" % (name, path, os.path.getsize(path)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
