#!/usr/bin/env python3
"""Render the photo skins that the player page can lie over.

Every skin is a procedural "photo" of a material surface, built from a
height map and lit per pixel, so the assets can be regenerated exactly
instead of being stored as opaque binaries with unknown origin.  There are
twenty material families with five photos each, named FAMILY-01..FAMILY-05.
All of them stay dark to mid-toned, because the page's light text lies on a
translucent dark card over them.

Usage: skin_photos.py [--size WxH] [OUTPUT_DIR [NAME...] | OUTPUT.jpg]

  no argument     write the built-in default skin into <repo>/assets/ and
                  the other 99 into <repo>/skins/
  a directory     write every skin (or the NAMEs given) into that
                  directory as <name>.jpg
  a .jpg path     write one skin there (the one named by the file stem,
                  or the default skin if the stem is not a skin name)
  --size WxH      render at that size instead (previews; the built-in skin
                  is 640x400 and the shipped ones 1600x1000)

The built-in skin keeps its small fixed format, 640x400; the other 99 are
1600x1000, for a card about 1200 CSS pixels wide on a large screen.  All
sizes in the code are in pixels of a 640-wide design frame and scale with
the frame rendered, so a larger photo shows the same surfaces with more of
their own detail rather than an enlargement.

Needs only numpy and Pillow.  Output is byte-identical across runs: each
skin draws its randomness from a generator seeded by its own name.  A full
run takes two to four minutes on 15 cores.
"""

import io
import os
import sys
import zlib

import numpy as np
from PIL import Image

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_catalog(path=os.path.join(REPO, "assets", "catalog.txt")):
    """The key -> words of the catalog file, a key on several lines gathered."""
    catalog = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            if line[:1].isalpha():
                key, *words = line.split()
                catalog.setdefault(key, []).extend(words)
    return catalog


CATALOG = read_catalog()
DEFAULT_SKIN = CATALOG["default-skin"][0]

# Every size below is given in pixels of a 640-wide design frame and scales
# with the frame actually rendered, so a larger photo shows the same surface
# with more of its own detail instead of an enlargement.
DESIGN_WIDTH = 640
# The built-in photo keeps its small fixed format; the shipped ones are made
# for a card about 1200 CSS pixels wide on a large screen.
DEFAULT_FRAME = (640, 400, 2)
SHIPPED_FRAME = (1600, 1000, 1.6)

# The frame being rendered: output size, and the factor by which it is
# rendered larger so that LANCZOS can do the anti-aliasing.  Set per skin
# by set_frame().
WIDTH, HEIGHT, SUPERSAMPLE = DEFAULT_FRAME


def set_frame(width, height, supersample):
    global WIDTH, HEIGHT, SUPERSAMPLE
    WIDTH, HEIGHT, SUPERSAMPLE = width, height, supersample


def scale():
    """Render pixels per design pixel (2 for the built-in photo)."""
    k = SUPERSAMPLE * WIDTH / DESIGN_WIDTH
    return int(k) if k == int(k) else k


def out_scale():
    """Output pixels per design pixel, for layers painted at output size."""
    return WIDTH / DESIGN_WIDTH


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



def render_shape():
    return int(round(HEIGHT * SUPERSAMPLE)), int(round(WIDTH * SUPERSAMPLE))


def coords():
    """(y, x) pixel coordinates at render size."""
    h, w = render_shape()
    return np.mgrid[0:h, 0:w].astype(np.float64)


def noise2(rng, shape, cell_x, cell_y):
    """Like value_noise, but with different feature sizes along x and y, so
    grain, fibres and streaks can be stretched along one direction."""
    h, w = shape
    cx, cy = max(1, int(round(cell_x))), max(1, int(round(cell_y)))
    gh, gw = h // cy + 3, w // cx + 3
    grid = rng.standard_normal((gh, gw)).astype(np.float32)
    big = Image.fromarray(grid, mode="F").resize((gw * cx, gh * cy),
                                                  Image.BICUBIC)
    return normalized(np.asarray(big, dtype=np.float64)[cy:cy + h, cx:cx + w])


def fbm(rng, shape, cell_x, cell_y=None, octaves=5, gain=0.5):
    """Fractal noise: octaves of noise2 halving in size, unit std."""
    if cell_y is None:
        cell_y = cell_x
    total = np.zeros(shape)
    amp = 1.0
    for i in range(octaves):
        fx, fy = cell_x / 2.0 ** i, cell_y / 2.0 ** i
        if min(fx, fy) < 1.5:
            break
        total += amp * noise2(rng, shape, fx, fy)
        amp *= gain
    return normalized(total)


def smoothstep(e0, e1, a):
    t = np.clip((a - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def hexrgb(code):
    return np.array([int(code[i:i + 2], 16) for i in (1, 3, 5)]) / 255.0


def ramp(t, stops):
    """Map t through a colour ramp [(position, '#rrggbb'), ...]."""
    pos = [p for p, _ in stops]
    cols = np.array([hexrgb(c) for _, c in stops])
    return np.stack([np.interp(t, pos, cols[:, c]) for c in range(3)], axis=-1)


def mix(a, b, t):
    """Blend colour/array a towards b by t (t broadcast over channels)."""
    t = np.asarray(t)
    if t.ndim == 2:
        t = t[:, :, None]
    return a * (1.0 - t) + b * t


def sample(img, fx, fy):
    """Bilinear lookup of img (2-D or RGB) at float pixel positions."""
    h, w = img.shape[:2]
    fx = np.clip(fx, 0.0, w - 1.001)
    fy = np.clip(fy, 0.0, h - 1.001)
    x0, y0 = fx.astype(np.intp), fy.astype(np.intp)
    tx, ty = fx - x0, fy - y0
    if img.ndim == 3:
        tx, ty = tx[..., None], ty[..., None]
    top = img[y0, x0] * (1 - tx) + img[y0, x0 + 1] * tx
    bot = img[y0 + 1, x0] * (1 - tx) + img[y0 + 1, x0 + 1] * tx
    return top * (1 - ty) + bot * ty


def cells(rng, shape, cell_x, cell_y=None, jitter=1.0, stretch=1.0, warp=None,
          margin=0):
    """Voronoi cells of one jittered point per grid square.

    stretch > 1 makes the cells that much taller than wide (distances are
    measured with y squeezed); warp = (dx, dy) bends the cell walls, and
    margin adds that many rows of cells on every side for warps that reach
    further than the frame.  Returns f1, f2 (distances to the nearest
    and second nearest point), ids (index of the nearest point, < count),
    the nearest point's coordinates px, py, and count.
    """
    if cell_y is None:
        cell_y = cell_x
    h, w = shape
    gh, gw = int(h / stretch / cell_y) + 3 + 2 * margin, int(w / cell_x) + 3 + 2 * margin
    ptx = (np.arange(gw)[None, :] - 0.5 - margin + jitter * (rng.random((gh, gw)) - 0.5)) * cell_x
    pty = (np.arange(gh)[:, None] - 0.5 - margin + jitter * (rng.random((gh, gw)) - 0.5)) * cell_y
    y, x = coords() if shape == render_shape() else np.mgrid[0:h, 0:w].astype(np.float64)
    if warp is not None:
        x, y = x + warp[0], y + warp[1]
    y = y / stretch
    ci = np.floor(x / cell_x).astype(np.intp) + 1 + margin
    cj = np.floor(y / cell_y).astype(np.intp) + 1 + margin
    f1 = np.full(shape, np.inf)
    f2 = np.full(shape, np.inf)
    ids = np.zeros(shape, dtype=np.intp)
    for dj in (-1, 0, 1):
        for di in (-1, 0, 1):
            jj, ii = cj + dj, ci + di
            d = np.hypot(x - ptx[jj, ii], y - pty[jj, ii])
            closer = d < f1
            f2 = np.where(closer, f1, np.minimum(f2, d))
            f1 = np.where(closer, d, f1)
            ids = np.where(closer, jj * gw + ii, ids)
    return f1, f2, ids, ptx.ravel()[ids], pty.ravel()[ids] * stretch, gh * gw


def normals(height):
    gy, gx = np.gradient(height)
    nz = 1.0 / np.sqrt(gx * gx + gy * gy + 1.0)
    return -gx * nz, -gy * nz, nz


def lines_mask(shape, paths, width):
    """Polylines drawn at render size, 0..1 (blur afterwards for softness)."""
    from PIL import ImageDraw
    h, w = shape
    img = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(img)
    for pts in paths:
        if len(pts) > 1:
            wd = width(pts) if callable(width) else width
            draw.line([(float(a), float(b)) for a, b in pts], fill=255,
                      width=max(1, int(round(wd))), joint="curve")
    return np.asarray(img, dtype=np.float64) / 255.0


def crack_paths(rng, shape, count, steps, step, wander, branch=0.04,
                start=None, angle=None):
    """Random-walk polylines that look like cracks, with some branching."""
    h, w = shape
    paths = []
    todo = []
    for _ in range(count):
        x0 = rng.uniform(0, w) if start is None else start[0]
        y0 = rng.uniform(0, h) if start is None else start[1]
        a0 = rng.uniform(0, 2 * np.pi) if angle is None else angle + rng.normal(0, 0.3)
        todo.append((x0, y0, a0, steps))
    while todo:
        x, y, a, n = todo.pop()
        pts = [(x, y)]
        base = a
        for _ in range(n):
            a += rng.normal(0, wander) + 0.15 * (base - a)
            x += np.cos(a) * step
            y += np.sin(a) * step
            pts.append((x, y))
            if rng.random() < branch and len(paths) + len(todo) < 400:
                todo.append((x, y, a + rng.choice([-1, 1]) * rng.uniform(0.5, 1.2),
                             n // 3))
        paths.append(pts)
    return paths


def studio(rng, boxes, base=0.18, size=256):
    """Reflection environment for polished surfaces: a dim room with a few
    soft rectangular lights, indexed by the reflected ray's (x, y)."""
    v, u = np.mgrid[-1:1:size * 1j, -1:1:size * 1j]
    env = base * (1.0 + 0.35 * value_noise(rng, (size, size), 40)) \
        * (1.0 - 0.35 * v)
    for cx, cy, hw, hh, power in boxes:
        inside = smoothstep(-0.06, 0.06, hw - np.abs(u - cx)) \
            * smoothstep(-0.06, 0.06, hh - np.abs(v - cy))
        env = env + power * inside
    return blur(env, 3.0)


def reflect(env, nx, ny, nz, spread=0.35):
    """Look up the mirror reflection of a camera overhead.  The camera's rays
    fan out a little across the frame, so even flat metal shows a gradient."""
    h, w = nx.shape
    y, x = np.mgrid[0:h, 0:w]
    rx = 2.0 * nz * nx + (x / w - 0.5) * spread
    ry = 2.0 * nz * ny + (y / h - 0.5) * spread * h / w
    n = env.shape[0] - 1
    return sample(env, (rx * 0.5 + 0.5) * n, (ry * 0.5 + 0.5) * n)


def vignette(strength, power=2.0):
    y, x = coords()
    h, w = render_shape()
    r = np.hypot((x / w - 0.5) * 2.0, (y / h - 0.5) * 2.0) / np.sqrt(2.0)
    return 1.0 - strength * r ** power


def develop(rgb, mean=0.36, vig=0.3, knee=0.7):
    """Finish a rendering like a photo: darker corners, exposure set so the
    average luma lands at `mean`, and highlights rolled off so no area turns
    bright enough to swallow light text."""
    rgb = rgb * vignette(vig)[:, :, None]
    luma = rgb @ np.array([0.299, 0.587, 0.114])
    rgb = rgb * (mean / max(float(luma.mean()), 1e-6))
    over = rgb - knee
    rgb = np.where(over > 0, knee + (1 - knee) * (1 - np.exp(-over / (1 - knee))), rgb)
    return np.clip(rgb, 0.0, 1.0)


def upscale(rgb):
    """Output-size RGB -> render size, for layers painted without
    supersampling."""
    h, w = render_shape()
    chans = [np.asarray(Image.fromarray(rgb[:, :, c].astype(np.float32), mode="F")
                        .resize((w, h), Image.BICUBIC), dtype=np.float64)
             for c in range(3)]
    return np.stack(chans, axis=-1)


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
    if variant not in STAINLESS_VARIANTS:
        # Other finishes of the same steel.
        return steel_finish(variant, rng)
    p = STAINLESS_VARIANTS[variant]
    s = scale()
    h, w = render_shape()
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



def _pits(rng, shape, sigma, threshold):
    """Sparse round pits (air voids, pores): 0 on the surface, 1 in a pit."""
    n = blurred_noise(rng, shape, sigma)
    return smoothstep(threshold, threshold + 0.6, n)


CEMENT_VARIANTS = {
    1: dict(kind="formwork", tone="#8a8984", mean=0.40, light=(-0.5, -0.7, 0.8)),
    2: dict(kind="boards", tone="#8c8276", mean=0.36, light=(-0.2, -0.9, 0.6)),
    3: dict(kind="aggregate", tone="#7b7a76", mean=0.34, light=(-0.6, -0.6, 0.7)),
    4: dict(kind="weathered", tone="#6f726f", mean=0.30, light=(0.7, -0.5, 0.8)),
    5: dict(kind="polished", tone="#55575a", mean=0.27, light=(-0.3, -0.6, 0.9)),
}


def cement(variant, rng):
    p = CEMENT_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]

    broad = fbm(rng, shape, 320 * s, octaves=3)
    mid = fbm(rng, shape, 48 * s, octaves=4)
    fine = blurred_noise(rng, shape, 0.8 * s)
    pits = _pits(rng, shape, 1.4 * s, 2.6 if kind != "polished" else 3.2)
    height = 0.9 * s * mid + 0.35 * s * fine - 2.5 * s * pits
    albedo = 1.0 + 0.09 * broad + 0.05 * mid + 0.05 * fine - 0.45 * pits
    gloss = 0.0

    if kind == "formwork":
        pw, ph = 300 * s, 190 * s
        ox, oy = rng.uniform(0, pw), rng.uniform(0, ph)
        u, v = (x + ox) / pw, (y + oy) / ph
        panel = (np.floor(u) * 7 + np.floor(v) * 13).astype(np.intp) % 16
        shades = rng.normal(0, 0.05, 16)
        albedo = albedo + shades[panel]
        # Cement paste squeezes into the form joints and leaves a fin.
        du = np.abs(u - np.round(u)) * pw
        dv = np.abs(v - np.round(v)) * ph
        fin = np.exp(-(np.minimum(du, dv) / (1.2 * s)) ** 2)
        height = height + 1.5 * s * fin
        albedo = albedo - 0.06 * fin
        # Tie-rod holes, four per panel, recessed and dark inside.
        tu = (u * 2.0) % 1.0 - 0.5
        tv = (v * 2.0) % 1.0 - 0.5
        r = np.hypot(tu * pw / 2.0, tv * ph / 2.0)
        rad = 8.0 * s
        cone = np.clip(1.0 - r / rad, 0, 1)
        height = height - 10.0 * s * smoothstep(0.0, 0.35, cone)
        albedo = albedo * (1.0 - 0.55 * smoothstep(0.05, 0.5, cone))
        # Lime bleeding down from each hole.
        drip = np.exp(-(tu * pw / 2.0 / (6 * s)) ** 2) * (tv > 0) \
            * np.exp(-np.clip(tv, 0, None) * ph / 2.0 / (40 * s))
        albedo = albedo - 0.1 * drip * (0.6 + 0.4 * noise2(rng, shape, 3 * s, 30 * s))
    elif kind == "boards":
        bh = 38 * s
        oy = rng.uniform(0, bh)
        board = np.floor((y + oy) / bh).astype(np.intp)
        nb = int(board.max()) + 1
        shift = rng.uniform(0, 4000, nb)
        tone = rng.normal(0, 0.06, nb)
        local = (y + oy) / bh - board
        # The plank's grain is cast into the surface.
        warp = 3.0 * noise2(rng, shape, 180 * s, 25 * s)
        grain = np.sin(2 * np.pi * ((y + oy) / (5.5 * s) + warp
                                    + 0.002 * shift[board]))
        grain = grain * (0.5 + 0.5 * noise2(rng, shape, 90 * s, 20 * s))
        height = height + 0.8 * s * grain
        albedo = albedo + tone[board] + 0.03 * grain
        seam = np.exp(-(np.minimum(local, 1 - local) * bh / (1.3 * s)) ** 2)
        height = height + 1.8 * s * seam
        albedo = albedo - 0.08 * seam
        # Vertical rain shadow beneath each seam.
        albedo = albedo - 0.05 * np.clip(noise2(rng, shape, 10 * s, 140 * s), 0, None)
    elif kind == "aggregate":
        f1, f2, ids, px, py, n = cells(rng, shape, 15 * s, jitter=0.9)
        rad = rng.uniform(0.5, 0.78, n) * 15 * s
        exposed = rng.random(n) < 0.9
        stone = np.clip(1.0 - (f1 / rad[ids]) ** 2, 0, None) * exposed[ids]
        palette = np.array([hexrgb(c) for c in
                            ("#9a958c", "#6e6a64", "#8d7b66", "#4f4d4b",
                             "#a89f90", "#7a6656", "#5d5f60")])
        pick = rng.integers(0, len(palette), n)
        scol = palette[pick][ids] * (1 + 0.12 * fine[:, :, None])
        dome = np.sqrt(stone)
        height = 0.4 * height + 7.0 * s * dome
        matrix = albedo[:, :, None] * hexrgb(p["tone"])
        inside = smoothstep(0.0, 0.12, stone)
        rgb_base = mix(matrix, scol, inside)
    elif kind == "weathered":
        streak = noise2(rng, shape, 5 * s, 160 * s)
        streak = streak * smoothstep(-0.5, 1.0, noise2(rng, shape, 120 * s, 260 * s))
        albedo = albedo - 0.16 * np.clip(streak, 0, None) + 0.04 * np.clip(-streak, 0, None)
        damp = smoothstep(0.3, 1.3, fbm(rng, shape, 140 * s, octaves=4)) \
            * smoothstep(0.3 * h, h, y)
        albedo = albedo * (1 - 0.3 * damp)
        paths = crack_paths(rng, shape, 4, 70, 6 * s, 0.3, branch=0.04)
        crack = blur(lines_mask(shape, paths, 1.0 * s), 0.8 * s)
        height = height - 2 * s * crack
        albedo = albedo * (1 - 0.3 * crack)
    elif kind == "polished":
        # Grinding opens up the aggregate: a sparse field of flat stone flecks.
        f1, f2, ids, px, py, n = cells(rng, shape, 9 * s, jitter=1.0)
        fleck = (rng.random(n) < 0.45)[ids] * smoothstep(0.5, 0.3, f1 / (9 * s))
        tint = rng.uniform(-0.25, 0.35, n)[ids]
        albedo = albedo + fleck * tint
        height = 0.25 * height
        cloud = fbm(rng, shape, 200 * s, octaves=5)
        albedo = albedo + 0.08 * cloud
        # Saw-cut contraction joints.
        jp = 420 * s
        ox, oy = rng.uniform(0, jp, 2)
        dj = np.minimum(np.abs((x + ox) % jp - jp / 2), np.abs((y + oy) % jp - jp / 2))
        joint = smoothstep(2.5 * s, 1.2 * s, dj)
        height = height - 3 * s * joint
        albedo = albedo * (1 - 0.6 * joint)
        paths = crack_paths(rng, shape, 3, 90, 7 * s, 0.25, branch=0.03)
        crack = blur(lines_mask(shape, paths, 1.0 * s), 0.6 * s)
        albedo = albedo * (1 - 0.45 * crack)
        gloss = 1.0

    bright, spec = shade(height, p["light"], ambient=0.45, diffuse=0.55,
                         specular=0.05 + 0.2 * gloss, shininess=30.0)
    if kind == "aggregate":
        rgb = rgb_base * (bright * (1 + 0.05 * broad))[:, :, None]
        shadow = cast_shadow(height, p["light"], steps=14 * s, softness=2.0 * s)
        rgb = rgb * (0.55 + 0.45 * shadow)[:, :, None]
    else:
        rgb = (albedo * bright)[:, :, None] * hexrgb(p["tone"])[None, None, :]
    if gloss:
        # A window reflected in the polish, smeared by the surface.
        sheen = smoothstep(0.55, 0.95, 1 - np.abs((x - 0.62 * w) / (0.25 * w) + 0.3 * (y / h - 0.5))) \
            * smoothstep(1.0, 0.2, y / h)
        sheen = sheen * (0.75 + 0.25 * mid)
        rgb = rgb + (0.12 * sheen + spec)[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35)


RUST_STOPS = [(-2.0, "#2a140b"), (-0.8, "#4a2212"), (0.0, "#6e3417"),
              (0.8, "#94491c"), (1.6, "#a8642c"), (2.5, "#b87d3e")]

RUST_VARIANTS = {
    1: dict(kind="sheet", mean=0.30, light=(-0.5, -0.7, 0.7), hue=0.0),
    2: dict(kind="paint", mean=0.31, light=(-0.4, -0.8, 0.8), hue=0.2,
            paint="#2f5d57"),
    3: dict(kind="scale", mean=0.22, light=(0.85, -0.35, 0.45), hue=-1.0),
    4: dict(kind="streaks", mean=0.30, light=(-0.3, -0.8, 0.9), hue=0.3),
    5: dict(kind="corrugated", mean=0.27, light=(-0.8, -0.3, 0.55), hue=0.4),
}


def rust(variant, rng):
    p = RUST_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]

    tone = fbm(rng, shape, 90 * s, octaves=6, gain=0.6)
    grit = blurred_noise(rng, shape, 0.9 * s)
    # Scale flakes: each layer is an island of noise above a threshold,
    # stacked so the edges read as peeling plates.
    flakes = np.zeros(shape)
    edge = np.zeros(shape)
    for k, thr in enumerate((-0.2, 0.5, 1.1)):
        n = fbm(rng, shape, (60 - 15 * k) * s, octaves=5, gain=0.55)
        m = smoothstep(thr, thr + 0.08, n)
        flakes += m
        edge += m * (1 - smoothstep(thr + 0.08, thr + 0.35, n))
    pits = _pits(rng, shape, 1.6 * s, 2.2)
    # Fine corrosion texture at two scales: grains and small nodules.
    nodules = fbm(rng, shape, 7 * s, octaves=2)
    height = (4.0 * flakes + 0.2 * grit + 0.8 * nodules - 1.5 * pits) * s
    colour = ramp(tone + p["hue"] + 0.25 * grit + 0.3 * nodules + 0.8 * edge
                  - 0.5 * pits - 0.25 * flakes, RUST_STOPS)
    rust_amt = np.ones(shape)

    if kind == "scale":
        # Thick lamellar scale: big plates lifting off, bubbled blisters.
        height = height * 1.8 + 3.0 * s * fbm(rng, shape, 30 * s, octaves=3)
        blister = smoothstep(0.8, 2.0, blurred_noise(rng, shape, 14 * s))
        height += 10 * s * blister
        colour = colour * (1 - 0.25 * blister)[:, :, None]
    elif kind == "paint":
        n = fbm(rng, shape, 110 * s, octaves=6, gain=0.6)
        paint = smoothstep(-0.1, 0.0, n)
        f1, f2, ids, _, _, cnt = cells(rng, shape, 22 * s)
        craze = smoothstep(1.5 * s, 0.3 * s, f2 - f1)
        pcol = hexrgb(p["paint"]) * (1 + 0.12 * fbm(rng, shape, 200 * s, octaves=3)
                                      + 0.05 * grit)[:, :, None]
        pcol = mix(pcol, pcol * 0.5 + colour * 0.5, craze * 0.8)
        lift = smoothstep(0.0, 0.25, n)
        height = 0.6 * height + 3.0 * s * paint + 1.0 * s * lift - 1.0 * s * craze
        colour = mix(colour, pcol, paint)
        # Fresh orange rust right where the paint has just let go.
        colour = mix(colour, hexrgb("#a9572a"), 0.6 * (1 - paint) * smoothstep(-0.35, -0.1, n))
    elif kind == "streaks":
        steel = hexrgb("#5c5e60") * (1 + 0.08 * fbm(rng, shape, 150 * s, octaves=4)
                                      + 0.04 * grit)[:, :, None]
        # Bolts along a seam near the top; rust weeps down from each.
        pitch = 110 * s
        ox = rng.uniform(0, pitch)
        by = 70 * s
        bx = (x + ox) % pitch - pitch / 2
        r = np.hypot(bx, y - by)
        bolt = np.clip(1 - (r / (11 * s)) ** 2, 0, None)
        height = 0.5 * height + 6 * s * np.sqrt(bolt)
        seam = np.exp(-((y - by - 32 * s) / (3 * s)) ** 2)
        height += 3 * s * seam
        wob = noise2(rng, shape, 8 * s, 120 * s)
        run = np.exp(-(bx / (13 * s * (1 + 0.5 * wob))) ** 2) * (y > by) \
            * np.exp(-np.clip(y - by, 0, None) / (260 * s))
        thin = np.clip(noise2(rng, shape, 3 * s, 90 * s), 0, None) \
            * smoothstep(0.45 * h, 0.1 * h, y)
        bloom = smoothstep(0.6, 1.4, fbm(rng, shape, 70 * s, octaves=6, gain=0.6))
        rust_amt = np.clip(1.6 * run + 0.8 * thin + bloom + 0.9 * seam
                           + smoothstep(0.8, 0.3, r / (11 * s)) * 0.8, 0, 1)
        rust_amt = rust_amt * (0.7 + 0.3 * smoothstep(-1, 1, grit))
        height = height * (0.3 + 0.7 * rust_amt)
        colour = mix(steel, colour, rust_amt)
    elif kind == "corrugated":
        period = 72 * s
        ph = 2 * np.pi * (x + rng.uniform(0, period)) / period
        height = height * 0.6 + 16 * s * np.sin(ph)
        valley = 0.5 - 0.5 * np.sin(ph)
        amt = smoothstep(-0.8, 0.6, fbm(rng, shape, 130 * s, octaves=5)
                         + 1.2 * valley + 1.2 * (y / h) - 0.6)
        runs = np.clip(noise2(rng, shape, 4 * s, 200 * s), 0, None)
        old = hexrgb("#6a5d54") * (1 + 0.1 * tone + 0.05 * grit)[:, :, None]
        rust_amt = np.clip(amt + 0.5 * runs, 0, 1)
        colour = mix(old, colour, rust_amt)

    bright, spec = shade(height, p["light"], ambient=0.35, diffuse=0.65,
                         specular=0.04 + (0.15 * (1 - rust_amt) if kind == "streaks" else 0.0),
                         shininess=20.0)
    shadow = cast_shadow(height, p["light"], steps=12 * s, softness=1.5 * s)
    rgb = colour * (bright * (0.6 + 0.4 * shadow))[:, :, None] + spec[:, :, None] * 0.5
    return develop(rgb, mean=p["mean"], vig=0.35)


def _plank_rows(rng, shape, width, lengths):
    """Rows of planks `width` high with random lengths and staggered joints.

    Returns plank id, position along the plank, position across it (px)."""
    h, w = shape
    oy = rng.uniform(0, width)
    row = np.floor((np.arange(h) + oy) / width).astype(np.intp)
    across = (np.arange(h) + oy) - row * width
    pid = np.zeros(shape, dtype=np.intp)
    along = np.zeros(shape)
    xs = np.arange(w, dtype=np.float64)
    next_id = 0
    for r in range(int(row.max()) + 1):
        sel = row == r
        edges = [-rng.uniform(0, lengths[1])]
        while edges[-1] < w:
            edges.append(edges[-1] + rng.uniform(*lengths))
        edges = np.array(edges)
        k = np.searchsorted(edges, xs, side="right") - 1
        pid[sel, :] = next_id + k[None, :]
        along[sel, :] = (xs - edges[k])[None, :]
        next_id += len(edges)
    return pid, along, np.repeat(across[:, None], w, axis=1), next_id


def _grain(rng, u, v, pid, count, spacing, warp, figure):
    """Plain-sawn growth rings seen on a board face: the ring index runs
    across the board and is bent by stretched noise, which is what makes
    the cathedral arches and streaks.  Returns latewood density 0..1."""
    shape = u.shape
    s = scale()
    phase = rng.uniform(0, 50, count)[pid]
    tilt = rng.normal(0, 0.012, count)[pid]
    slow = noise2(rng, shape, 260 * s, 60 * s)
    fast = noise2(rng, shape, 70 * s, 12 * s)
    t = (v + tilt * u) / spacing + phase + figure * slow + warp * 0.25 * fast
    f = t - np.floor(t)
    late = f ** 3.5 + 0.5 * smoothstep(0.85, 1.0, f) * (1 - smoothstep(0.97, 1.0, f))
    return np.clip(late, 0, 1)


WOOD_VARIANTS = {
    1: dict(kind="planks", early="#6e4c33", late="#341f12", mean=0.27,
            width=70, spacing=9, figure=2.5, light=(-0.5, -0.7, 0.8)),
    2: dict(kind="boards", early="#a07a4c", late="#5e3f22", mean=0.36,
            width=110, spacing=6, figure=4.0, light=(-0.7, -0.4, 0.8)),
    3: dict(kind="basket", early="#8c5c34", late="#4d2f18", mean=0.31,
            width=120, spacing=5, figure=1.5, light=(-0.4, -0.8, 0.8)),
    4: dict(kind="barn", early="#847a6c", late="#463e36", mean=0.33,
            width=95, spacing=11, figure=3.0, light=(0.85, -0.25, 0.5)),
    5: dict(kind="veneer", early="#8e4a2c", late="#3a140a", mean=0.27,
            width=400, spacing=11, figure=0.8, light=(-0.3, -0.9, 0.9)),
}


def wood(variant, rng):
    p = WOOD_VARIANTS[variant]
    s = scale()
    kind = p["kind"]
    h, w = render_shape()
    vertical = kind == "boards"
    shape = (w, h) if vertical else (h, w)
    y, x = np.mgrid[0:shape[0], 0:shape[1]].astype(np.float64)

    if kind == "basket":
        cell = p["width"] * s
        ox, oy = rng.uniform(0, cell, 2)
        ci, cj = np.floor((x + ox) / cell), np.floor((y + oy) / cell)
        lx, ly = x + ox - ci * cell, y + oy - cj * cell
        horiz = ((ci + cj) % 2) == 0
        slat = cell / 3.0
        u = np.where(horiz, lx, ly)
        vv = np.where(horiz, ly, lx)
        slot = np.floor(vv / slat)
        v = vv - slot * slat
        pid = ((ci * 31 + cj * 17 + slot * 7) % 997).astype(np.intp)
        count = 997
        width = slat
    elif kind == "veneer":
        pid, u, v, count = _plank_rows(rng, shape, p["width"] * s, (3000 * s, 4000 * s))
        width = p["width"] * s
    else:
        pid, u, v, count = _plank_rows(rng, shape, p["width"] * s,
                                       (250 * s, 700 * s))
        width = p["width"] * s

    late = _grain(rng, u, v, pid, count, p["spacing"] * s, 1.0, p["figure"])
    if kind == "basket":
        # Vertical slats need their grain bent along y, not x.
        late_v = _grain(rng, u, v, pid, count, p["spacing"] * s, 1.0, p["figure"])
        late = np.where(horiz, late, late_v)

    # Knots: the rings bunch up around a dark core.
    knots = np.zeros(shape)
    nk = {"planks": 3, "boards": 4, "basket": 0, "barn": 5, "veneer": 0}[kind]
    for _ in range(nk):
        kx, ky = rng.uniform(0, shape[1]), rng.uniform(0, shape[0])
        rad = rng.uniform(6, 14) * s
        d = np.hypot((x - kx) / 1.0, (y - ky) * 1.6)
        ring = 0.5 + 0.5 * np.cos(2 * np.pi * d / (4.5 * s))
        core = smoothstep(rad, 0.6 * rad, d)
        halo = np.exp(-(d / (3.5 * rad)) ** 2)
        late = np.clip(late * (1 - halo) + halo * ring * 0.8 + core * 0.9, 0, 1)
        knots += core

    per = rng.normal(0, 1, count)[pid]
    pores = np.clip(noise2(rng, shape, 14 * s, 0.7 * s) - 1.2, 0, None)
    if kind == "basket":
        pores_v = np.clip(noise2(rng, shape, 0.7 * s, 14 * s) - 1.2, 0, None)
        pores = np.where(horiz, pores, pores_v)
    early, lt = hexrgb(p["early"]), hexrgb(p["late"])
    colour = mix(early * (1 + 0.08 * per[:, :, None]), lt, late * 0.85)
    colour = colour * (1 - 0.35 * pores)[:, :, None]
    colour = colour * (1 + 0.07 * fbm(rng, shape, 150 * s, octaves=4))[:, :, None]

    # Eased edges between boards make dark grooves.
    edge_d = np.minimum(v, width - v)
    if kind != "veneer":
        joint = (np.abs(np.diff(pid, axis=1, append=pid[:, -1:])) > 0) | \
                (np.abs(np.diff(pid, axis=1, prepend=pid[:, :1])) > 0)
        joint = blur(joint.astype(np.float64), 1.0 * s)
        groove = smoothstep(2.5 * s, 0.0, edge_d) + np.clip(joint * 3, 0, 1)
        groove = np.clip(groove, 0, 1)
    else:
        groove = np.zeros(shape)
    height = -4.0 * s * groove + 0.5 * s * late - 0.6 * s * pores
    gloss = 0.25

    if kind == "barn":
        # Weathering wears the soft earlywood away: strong raised grain,
        # splits along the grain, gaps between boards, nails.
        height = -8.0 * s * groove + 3.0 * s * late
        split = smoothstep(1.8, 2.6, noise2(rng, shape, 90 * s, 1.2 * s))
        height -= 3 * s * split
        colour = colour * (1 - 0.6 * split)[:, :, None]
        colour = colour * (1 - 0.6 * smoothstep(0.4, 1.0, groove))[:, :, None]
        grey = colour.mean(axis=2, keepdims=True)
        colour = mix(colour, grey * np.array([1.0, 0.98, 0.95]), 0.5)
        for _ in range(14):
            nx_, ny_ = rng.uniform(0, shape[1]), rng.uniform(0, shape[0])
            d = np.hypot(x - nx_, y - ny_)
            head = smoothstep(4 * s, 2.5 * s, d)
            halo = np.exp(-(d / (12 * s)) ** 2) * 0.5
            colour = mix(colour, hexrgb("#3a2a1e"), np.clip(head + halo, 0, 1))
            height += 2 * s * head
        gloss = 0.0
    if kind == "veneer":
        # Quarter-sawn ribbon figure: bands that change with the light.
        rib = np.sin(2 * np.pi * (u * 0.35 + v) / (70 * s)
                     + 2.0 * noise2(rng, shape, 200 * s, 100 * s))
        colour = colour * (1 + 0.16 * rib)[:, :, None]
        gloss = 1.0

    if vertical:
        colour = colour.transpose(1, 0, 2)[::-1]
        height = height.T[::-1]
        groove = groove.T[::-1]
    bright, spec = shade(height, p["light"], ambient=0.4, diffuse=0.6,
                         specular=0.05 + 0.12 * gloss, shininess=40.0)
    rgb = colour * bright[:, :, None] + spec[:, :, None] * 0.6
    if gloss >= 1.0:
        hh, ww = render_shape()
        yy, xx = coords()
        band = np.exp(-((xx / ww - 0.35 - 0.4 * yy / hh) / 0.12) ** 2)
        rgb = rgb + 0.08 * band[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35)


def _leaf(canvas, cx, cy, angle, length, width, colour, depth,
          light, shape="ovate", bend=0.0, gloss=0.3, veins=8, shadow=(6, 8)):
    """Paint one leaf into canvas (painter's order), with a soft drop
    shadow on what lies beneath, a folded midrib and lateral veins.
    Positions and sizes are in design pixels; the canvas is at output size."""
    h, w = canvas.shape[:2]
    k = out_scale()
    cx, cy, length, width = cx * k, cy * k, length * k, width * k
    shadow = (shadow[0] * k, shadow[1] * k)
    ca, sa = np.cos(angle), np.sin(angle)
    # Tight box around the rotated leaf, its bend and its shadow.
    side = width * 0.7 + abs(bend) * length
    margin = 8 * k + max(abs(shadow[0]), abs(shadow[1]))
    ex = abs(ca) * length * 0.5 + abs(sa) * side + margin
    ey = abs(sa) * length * 0.5 + abs(ca) * side + margin
    x0, x1 = int(max(0, cx - ex)), int(min(w, cx + ex + 1))
    y0, y1 = int(max(0, cy - ey)), int(min(h, cy + ey + 1))
    if x0 >= x1 or y0 >= y1:
        return
    yy, xx = np.mgrid[y0:y1, x0:x1].astype(np.float64)

    def outline(dx, dy, soft):
        u = (xx - cx - dx) * ca + (yy - cy - dy) * sa + length / 2.0
        v = -(xx - cx - dx) * sa + (yy - cy - dy) * ca
        t = u / length
        v = v - bend * length * t * t
        tc = np.clip(t, 0.0, 1.0)
        if shape == "blade":
            half = width * 0.5 * (1.0 - tc) ** 0.7 * np.clip(tc * 12, 0, 1)
        elif shape == "heart":
            half = width * 0.5 * np.sin(np.pi * tc ** 0.75) ** 0.6 * (1.0 + 0.35 * (1 - tc) ** 3)
        else:
            half = width * 0.5 * np.sin(np.pi * tc ** 0.8) ** 0.9
        inside = np.clip((half - np.abs(v)) / soft + 0.5, 0.0, 1.0)
        inside = inside * np.clip(t * length / soft + 0.5, 0, 1) \
            * np.clip((1 - t) * length / soft + 0.5, 0, 1)
        return inside, t, v, half

    sdx, sdy = shadow
    sh, _, _, _ = outline(sdx, sdy, 5.0 * k)
    region = canvas[y0:y1, x0:x1]
    region *= (1.0 - 0.55 * sh)[:, :, None]
    m, t, v, half = outline(0, 0, 1.0)
    if not m.any():
        return
    q = np.clip(v / np.maximum(half, 1e-3), -1, 1)
    # Leaf halves tilt away from the midrib; light catches one side.
    side = np.sign(q) * np.clip(np.abs(q) * 3, 0, 1)
    tilt = 0.35 * side * (-sa * light[0] + ca * light[1]) \
        + 0.25 * (0.5 - t) * (ca * light[0] + sa * light[1])
    lit = 1.0 - tilt - 0.25 * np.abs(q) ** 2
    vein_phase = veins * (t + 0.55 * np.abs(q) * width / length)
    vein = np.exp(-((vein_phase - np.round(vein_phase)) / 0.09) ** 2) \
        * (np.abs(q) < 0.92) * (veins > 0)
    rib = np.exp(-(v / max(0.9 * k, 0.04 * width)) ** 2)
    spec = gloss * np.exp(-((q + 0.45 * np.sign(light[0] + 1e-9)) / 0.35) ** 2) \
        * np.sin(np.pi * np.clip(t, 0, 1))
    col = colour[None, None, :] * (lit * depth)[:, :, None]
    col = col * (1.0 + 0.22 * vein + 0.35 * rib)[:, :, None]
    col = col + (spec * depth * 0.25)[:, :, None]
    edge = np.clip(np.abs(q) * 1.05 - 0.92, 0, 1) * 5
    col = col * (1 - 0.3 * edge)[:, :, None]
    region[:] = region * (1 - m[:, :, None]) + col * m[:, :, None]


PLANTS_VARIANTS = {
    1: dict(kind="tropical", mean=0.24),
    2: dict(kind="hedge", mean=0.27),
    3: dict(kind="fern", mean=0.25),
    4: dict(kind="grass", mean=0.30),
    5: dict(kind="copper-beech", mean=0.22),
}


def plants(variant, rng):
    p = PLANTS_VARIANTS[variant]
    # Leaves have analytic, anti-aliased outlines, so they are painted at
    # output size (much faster) and only scaled up for the shared finish.
    shape = HEIGHT, WIDTH
    # Leaves are placed in design pixels.
    h, w = HEIGHT / out_scale(), WIDTH / out_scale()
    kind = p["kind"]
    light = (-0.6, -0.8)
    back = 0.03 + 0.03 * (fbm(rng, shape, 160 * out_scale(), octaves=3) + 1)
    # Deep shade behind the foliage, not flat black.
    canvas = 0.02 + back[:, :, None] * np.array([0.6, 1.0, 0.5])

    if kind == "tropical":
        n = 70
        for i in range(n):
            depth = 0.35 + 0.65 * (i / n) ** 0.7
            hue = rng.normal(0, 1)
            col = hexrgb("#2f6a2a") * (1 + 0.12 * hue) + np.array([0.02 * hue, 0.03, -0.01])
            _leaf(canvas, rng.uniform(-50, w + 50), rng.uniform(-50, h + 50),
                  rng.uniform(0, 2 * np.pi), rng.uniform(170, 310),
                  rng.uniform(65, 110), np.clip(col, 0, 1), depth, light,
                  bend=rng.normal(0, 0.12), gloss=0.6, veins=14, shadow=(7, 9))
    elif kind == "hedge":
        n = 3000
        for i in range(n):
            depth = 0.3 + 0.7 * (i / n) ** 0.5
            col = hexrgb("#4d7a2c") * (1 + 0.15 * rng.normal()) \
                + np.array([0.03, 0.02, 0.0]) * rng.normal()
            _leaf(canvas, rng.uniform(0, w), rng.uniform(0, h),
                  rng.uniform(0, 2 * np.pi), rng.uniform(14, 22),
                  rng.uniform(6.5, 10), np.clip(col, 0, 1), depth, light,
                  gloss=0.5, veins=0, shadow=(2, 2.5))
    elif kind == "fern":
        fronds = 30
        for i in range(fronds):
            depth = 0.35 + 0.65 * (i / fronds)
            x, y = rng.uniform(-100, w + 100), rng.uniform(-100, h + 100)
            a = rng.uniform(0, 2 * np.pi)
            curl = rng.normal(0, 0.0012)
            length = rng.uniform(380, 650)
            col0 = hexrgb("#36662a") * (1 + 0.12 * rng.normal())
            steps = 44
            for k in range(steps):
                t = k / steps
                step = length / steps
                x += np.cos(a) * step
                y += np.sin(a) * step
                a += curl * step
                size = (1 - t) ** 0.8 * 0.5 + 0.15
                for sgn in (-1, 1):
                    la = a + sgn * 1.1
                    ll = 95 * size
                    _leaf(canvas, x + np.cos(la) * ll * 0.5,
                          y + np.sin(la) * ll * 0.5, la, ll, ll * 0.26,
                          np.clip(col0 * (1 + 0.1 * t), 0, 1), depth, light,
                          gloss=0.15, veins=7, shadow=(3, 4))
    elif kind == "grass":
        n = 1300
        for i in range(n):
            depth = 0.25 + 0.75 * (i / n) ** 0.6
            col = hexrgb("#6f8f34") * (1 + 0.18 * rng.normal()) \
                + np.array([0.06, 0.03, -0.02]) * rng.normal()
            _leaf(canvas, rng.uniform(0, w), rng.uniform(0, h + 100),
                  -np.pi / 2 + rng.normal(0, 0.25), rng.uniform(150, 330),
                  rng.uniform(5, 9), np.clip(col, 0, 1), depth, light,
                  shape="blade", bend=rng.normal(0, 0.08), gloss=0.3, veins=0,
                  shadow=(2, 3))
    elif kind == "copper-beech":
        n = 700
        for i in range(n):
            depth = 0.3 + 0.7 * (i / n) ** 0.6
            col = hexrgb("#6a2a2e") * (1 + 0.15 * rng.normal()) \
                + np.array([0.04, 0.0, 0.02]) * rng.normal()
            _leaf(canvas, rng.uniform(-40, w + 40), rng.uniform(-40, h + 40),
                  rng.uniform(0, 2 * np.pi), rng.uniform(40, 66),
                  rng.uniform(24, 36), np.clip(col, 0, 1), depth, light,
                  gloss=0.55, veins=9, shadow=(2.5, 3.5))
    return develop(upscale(canvas), mean=p["mean"], vig=0.35, knee=0.65)


def _radial_profile(rng, rmax, spacing, smooth):
    """Random 1-D signal over the radius, `spacing` px per sample."""
    n = int(rmax / spacing) + 8
    a = rng.standard_normal(n)
    if smooth > 0:
        a = blur(a[None, :], smooth)[0]
    return normalized(a), spacing


VINYL_VARIANTS = {
    1: dict(kind="whole", centre=(0.33, 0.52), radius=0.98, label="#5e1812",
            base="#0a0a0b", phi=-0.6, mean=0.2, mat="#26272a"),
    2: dict(kind="closeup", centre=(-1.35, 0.45), radius=3.5, label="#7d2018",
            base="#09090a", phi=0.15, mean=0.20, mat="#202124"),
    3: dict(kind="coloured", centre=(0.62, 0.5), radius=0.92, label="#1d1d22",
            base="#5a0a10", phi=-2.3, mean=0.20, mat="#1e1c1c"),
    4: dict(kind="sleeve", centre=(0.40, 0.50), radius=0.86, label="#8a6420",
            base="#0a0a0b", phi=-0.35, mean=0.20, mat="#2a2623"),
    5: dict(kind="marbled", centre=(0.5, 0.5), radius=0.9, label="#7a6820",
            base="#08110c", phi=-0.9, mean=0.2, mat="#1c1e22"),
}


def vinyl(variant, rng):
    p = VINYL_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    cx, cy = p["centre"][0] * w, p["centre"][1] * h
    R = p["radius"] * h
    r = np.hypot(x - cx, y - cy)
    th = np.arctan2(y - cy, x - cx)
    q = r / R

    # Music: loud passages cut wide grooves that shine more; the fine
    # ring-to-ring variation is what the eye reads as grooves.
    fine, sp = _radial_profile(rng, R + 10, 0.9 * s, 0.0)
    loud, sp2 = _radial_profile(rng, R + 10, 6.0 * s, 12.0)
    g = np.interp(r / sp, np.arange(len(fine)), fine)
    env = np.interp(r / sp2, np.arange(len(loud)), loud)
    gaps = np.sort(rng.uniform(0.47, 0.95, rng.integers(4, 7)))
    gap = np.zeros(shape)
    for gr in gaps:
        gap = np.maximum(gap, smoothstep(2.5 * s, 1.0 * s, np.abs(r - gr * R)))
    groove_zone = smoothstep(0.44, 0.445, q) * smoothstep(0.985, 0.98, q)
    texture = (0.55 + 0.25 * np.tanh(env) + 0.22 * g) * (1 - gap) + 0.25 * gap
    texture = np.where(groove_zone > 0, texture, 0.25)

    dphi = th - p["phi"]
    wedge = np.exp(-np.sin(dphi) ** 2 / 0.012) + 0.35 * np.exp(-np.sin(dphi) ** 2 / 0.12)
    # Highlights get weaker towards the centre, where the groove walls
    # are seen at a steeper angle.
    fall = 0.55 + 0.45 * np.clip(q, 0, 1)
    sheen = wedge * texture * fall
    base = hexrgb(p["base"])
    disc = base[None, None, :] * (1.0 + 0.2 * texture)[:, :, None] \
        + (0.42 * sheen)[:, :, None] * np.array([0.95, 0.97, 1.0])

    if p["kind"] == "coloured":
        # Translucent vinyl: light passes through and tints the sheen.
        tint = hexrgb("#b0202a")
        disc = base + (0.2 * sheen)[:, :, None] * tint + (0.22 * sheen)[:, :, None]
        disc = disc * (1 + 0.12 * fbm(rng, shape, 200 * s, octaves=3))[:, :, None]
    if p["kind"] == "marbled":
        # Pressing smears the colour pellets round the disc.
        # (|angle| keeps the pattern continuous all the way round.)
        n = fbm(rng, (h, w), 160 * s, 30 * s, octaves=5)
        swirl = sample(n, np.abs(th) / np.pi * (w - 1), np.clip(r * 0.9, 0, h - 1))
        green = smoothstep(0.3, 0.9, swirl)
        disc = disc + green[:, :, None] * hexrgb("#0f5a36") * 0.6 \
            + (0.15 * sheen * green)[:, :, None] * hexrgb("#2aa060")

    # Label with a printed ring, blocks of small type and the spindle hole.
    label_r = 0.335 * R
    lab = hexrgb(p["label"]) * (1 + 0.05 * blurred_noise(rng, shape, 1.0 * s))[:, :, None]
    ring = smoothstep(1.4 * s, 0.6 * s, np.abs(r - 0.9 * label_r))
    type_band = (np.abs(r - 0.62 * label_r) < 0.05 * label_r) | \
        (np.abs(r - 0.5 * label_r) < 0.03 * label_r)
    letters = (np.sin(th * 90) > 0.2) & (np.sin(th * 3.0 + 1.0) > -0.3) & type_band
    lab = lab * (1 - 0.45 * ring - 0.4 * letters)[:, :, None]
    lab = lab * (0.8 + 0.3 * np.exp(-np.sin(dphi) ** 2 / 0.5))[:, :, None]
    hole = smoothstep(0.024 * R, 0.021 * R, r)
    in_label = smoothstep(label_r + 0.6 * s, label_r - 0.6 * s, r)
    disc = mix(disc, lab, in_label)
    disc = disc * (1 - hole)[:, :, None]
    rim = np.exp(-((r - R * 0.995) / (1.5 * s)) ** 2)
    disc = disc + (0.12 * rim)[:, :, None]

    mat = hexrgb(p["mat"]) * (1 + 0.06 * fbm(rng, shape, 30 * s, octaves=4)
                              + 0.05 * blurred_noise(rng, shape, 0.8 * s))[:, :, None]
    shadow = smoothstep(R * 1.06, R * 0.98, np.hypot(x - cx - 14 * s, y - cy - 18 * s))
    mat = mat * (1 - 0.6 * shadow)[:, :, None]
    inside = smoothstep(R + 0.7 * s, R - 0.7 * s, r)
    rgb = mix(mat, disc, inside)

    if p["kind"] == "sleeve":
        # A printed card sleeve covers the left of the record.
        edge = 0.30 * w + 6 * s * np.sin(y / (90 * s))
        cover = smoothstep(edge + 0.8 * s, edge - 0.8 * s, x)
        stripes = 0.5 + 0.5 * np.sign(np.sin((x * 0.6 + y) / (26 * s)))
        card = mix(hexrgb("#3d2c26"), hexrgb("#6b3a22"), stripes * smoothstep(0.3 * h, 0.32 * h, y)
                   * smoothstep(0.72 * h, 0.7 * h, y))
        card = card * (1 + 0.06 * blurred_noise(rng, shape, 1.0 * s)
                       + 0.05 * fbm(rng, shape, 120 * s, octaves=3))[:, :, None]
        card_shadow = smoothstep(edge + 20 * s, edge, x) * (1 - cover)
        rgb = rgb * (1 - 0.5 * card_shadow)[:, :, None]
        rgb = mix(rgb, card, cover)
    return develop(rgb, mean=p["mean"], vig=0.3, knee=0.62)


def _metal(height, tint, env, rng, streak=None, spread=0.35, grime=0.0):
    """Shade a polished metal height map by mirror reflection of env."""
    nx, ny, nz = normals(height)
    refl = reflect(env, nx, ny, nz, spread=spread)
    if streak is not None:
        refl = refl * (1.0 + streak)
    shape = height.shape
    if grime:
        refl = refl * (1.0 - grime * smoothstep(0.2, 1.5, fbm(rng, shape, 150 * scale(), octaves=5)))
    # Metals tint their reflection; the brightest highlights wash towards white.
    tint = np.asarray(tint)
    return refl[:, :, None] * tint[None, None, :] + \
        (0.25 * np.clip(refl - 0.6, 0, None))[:, :, None]


STEEL_FINISHES = {
    1: dict(kind="brushed", mean=0.36, tint=(0.86, 0.88, 0.92)),
    3: dict(kind="perforated", mean=0.30, tint=(0.84, 0.86, 0.9)),
    4: dict(kind="turned", mean=0.37, tint=(0.85, 0.87, 0.9)),
    5: dict(kind="hammered", mean=0.34, tint=(0.86, 0.87, 0.9)),
}


def steel_finish(variant, rng):
    p = STEEL_FINISHES[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    env = studio(rng, [(-0.3, -0.55, 0.25, 0.12, 0.9), (0.55, -0.1, 0.1, 0.5, 0.5),
                       (-0.7, 0.5, 0.15, 0.15, 0.3)], base=0.28)
    streak = None
    extra = np.zeros(shape)

    if kind == "brushed":
        brush = blurred_noise(rng, shape, 60 * s, 0.45 * s)
        brush2 = blurred_noise(rng, shape, 400 * s, 1.5 * s)
        height = 0.04 * brush
        # Brushing smears a reflection across the scratch direction.
        env = blur(env, 2.0, 26.0)
        streak = 0.09 * brush + 0.06 * brush2
        # The brushing spreads the lamp into a soft band across the grain.
        streak = streak + 0.35 * np.exp(-((x - 0.3 * w) / (0.12 * w)) ** 2)
        # Two sheets meet at a seam, fixed with countersunk screws.
        seam_x = 0.62 * w
        seam = np.exp(-((x - seam_x) / (1.5 * s)) ** 2)
        height = height - 3 * s * seam
        for sx in (seam_x - 30 * s, seam_x + 30 * s):
            for sy in np.arange(60 * s, h, 170 * s):
                r = np.hypot(x - sx, y - sy)
                head = np.clip(1 - r / (10 * s), 0, 1)
                height = height - 4 * s * head
                slot = (np.abs((x - sx) + (y - sy)) < 1.4 * s) & (r < 8 * s)
                extra = extra - 0.6 * slot - 0.25 * smoothstep(10.5 * s, 9 * s, r) * smoothstep(8.5 * s, 10 * s, r)
        extra = extra - 0.5 * seam
    elif kind == "perforated":
        pitch = 30 * s
        row = np.floor(y / (pitch * 0.866))
        gx = (x + (row % 2) * pitch / 2) / pitch
        gy = y / (pitch * 0.866)
        du = (gx - np.floor(gx) - 0.5) * pitch
        dv = (gy - np.floor(gy) - 0.5) * pitch * 0.866
        r = np.hypot(du, dv)
        rad = 9.5 * s
        hole = smoothstep(rad + 0.6 * s, rad - 0.6 * s, r)
        # Punching rolls the edge of each hole.
        bevel = np.exp(-((r - rad - 1.5 * s) / (1.6 * s)) ** 2)
        height = 1.5 * s * bevel + 0.2 * blurred_noise(rng, shape, 40 * s, 0.5 * s)
        env = blur(env, 2.0, 14.0)
        streak = 0.06 * blurred_noise(rng, shape, 50 * s, 0.5 * s)
        behind = 0.05 + 0.05 * smoothstep(-1, 1.5, fbm(rng, shape, 200 * s, octaves=3))
    elif kind == "turned":
        # Engine turning: overlapping spots of circular scratches, laid
        # like scales in rows; each spot reflects as a bright bow-tie.
        pitch = 44 * s
        owner_ang = np.zeros(shape)
        owner_r = np.zeros(shape)
        rad = 0.8 * pitch
        ox, oy = rng.uniform(0, pitch, 2)
        for j in range(int(h / pitch) + 3):
            for i in range(int(w / pitch) + 3):
                cx, cy = i * pitch - ox, j * pitch - oy
                x0, x1 = int(max(0, cx - rad)), int(min(w, cx + rad + 1))
                y0, y1 = int(max(0, cy - rad)), int(min(h, cy + rad + 1))
                if x0 >= x1 or y0 >= y1:
                    continue
                dx = x[y0:y1, x0:x1] - cx
                dy = y[y0:y1, x0:x1] - cy
                rr = np.hypot(dx, dy)
                m = rr < rad
                owner_ang[y0:y1, x0:x1][m] = np.arctan2(dy, dx)[m] + rng.normal(0, 0.05)
                owner_r[y0:y1, x0:x1][m] = rr[m]
        bow = np.exp(-np.sin(owner_ang + 0.9) ** 2 / 0.12)
        height = 0.03 * blurred_noise(rng, shape, 1.0 * s)
        rings = 0.5 + 0.5 * np.sin(owner_r / (1.3 * s))
        streak = 1.3 * bow * (0.8 + 0.2 * rings) - 0.35
        extra = -0.15 * smoothstep(rad * 0.85, rad, owner_r)
    else:  # hammered
        height = blur(_dimples(rng, shape, 40 * s, 7 * s), 3 * s)
        env = blur(env, 4.0)

    rgb = _metal(height, p["tint"], env, rng, streak=streak,
                 grime=0.05 if kind == "brushed" else 0.15)
    rgb = rgb * (1 + extra)[:, :, None]
    if kind == "perforated":
        rgb = mix(rgb, behind[:, :, None] * np.array([0.9, 0.95, 1.0]), hole)
        # The holes shadow one another's far side.
        rgb = rgb * (1 - 0.3 * smoothstep(rad + 3 * s, rad, np.hypot(du - 2 * s, dv - 3 * s)) * (1 - hole))[:, :, None]
    return develop(np.clip(rgb, 0, None), mean=p["mean"], vig=0.3, knee=0.7)


def _ripple(phase, skew):
    """Wind ripple profile: gentle stoss slope, steep lee face."""
    f = phase - np.floor(phase)
    prof = np.where(f < skew, f / skew, (1.0 - f) / (1.0 - skew))
    return prof * prof * (3 - 2 * prof)


SAND_VARIANTS = {
    1: dict(kind="ripples", colour="#b08a58", mean=0.3, light=(0.9, -0.15, 0.38)),
    2: dict(kind="dune", colour="#b0623a", mean=0.32, light=(0.7, 0.6, 0.42)),
    3: dict(kind="volcanic", colour="#3b3a3a", mean=0.22, light=(-0.6, -0.7, 0.55)),
    4: dict(kind="wet", colour="#7e705e", mean=0.30, light=(-0.2, -0.9, 0.6)),
    5: dict(kind="raked", colour="#a49a88", mean=0.34, light=(-0.8, -0.45, 0.45)),
}


def sand(variant, rng):
    p = SAND_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    grains = blurred_noise(rng, shape, 0.55 * s)
    coarse = blurred_noise(rng, shape, 1.1 * s)
    dark_grain = smoothstep(1.6, 2.4, blurred_noise(rng, shape, 0.7 * s))
    light_grain = smoothstep(1.8, 2.6, blurred_noise(rng, shape, 0.7 * s))
    albedo = 1 + 0.07 * grains + 0.05 * coarse - 0.35 * dark_grain + 0.25 * light_grain
    albedo = albedo + 0.06 * fbm(rng, shape, 200 * s, octaves=3)
    height = 0.35 * s * coarse
    gloss = 0.0
    warp = fbm(rng, shape, 260 * s, octaves=4)
    warp2 = noise2(rng, shape, 40 * s, 40 * s)

    if kind in ("ripples", "volcanic"):
        period = (30 if kind == "ripples" else 18) * s
        ang = rng.uniform(-0.3, 0.3)
        ph = (x * np.cos(ang) + y * np.sin(ang)) / period + 0.9 * warp + 0.12 * warp2
        amp = 0.6 + 0.4 * smoothstep(-1.5, 1.0, fbm(rng, shape, 180 * s, octaves=3))
        height = height + (6.0 if kind == "ripples" else 3.0) * s * amp * _ripple(ph, 0.72)
        # Heavier, darker grains collect in the troughs.
        albedo = albedo * (1 - 0.1 * (1 - _ripple(ph, 0.72)))
    elif kind == "dune":
        crest = 0.42 * h + 0.16 * h * np.sin(x / w * 2.6 + rng.uniform(0, 6)) \
            + 0.04 * h * warp
        below = y - crest
        dune = np.where(below > 0, -0.22 * below, 0.9 * below)
        dune = blur(dune, 4 * s)
        ph = (x * 0.2 + y) / (22 * s) + 1.2 * warp + 0.2 * warp2
        rip = _ripple(ph, 0.7) * smoothstep(0, 60 * s, below)
        height = height + dune + 3 * s * rip
    elif kind == "wet":
        period = 44 * s
        ph = (x * 0.15 + y) / period + 1.2 * warp + 0.2 * warp2
        sym = 0.5 + 0.5 * np.sin(2 * np.pi * ph)
        height = height + 5 * s * sym
        # Water lingers in the troughs: darker and glossy there.
        wetness = smoothstep(0.55, 0.1, sym) * smoothstep(-0.6, 0.4, fbm(rng, shape, 150 * s, octaves=4))
        albedo = albedo * (1 - 0.35 * wetness)
        gloss = wetness
        # Shell grit.
        shell = smoothstep(2.4, 2.9, blurred_noise(rng, shape, 1.6 * s))
        albedo = albedo + 0.5 * shell
        height += 1.5 * s * shell
    elif kind == "raked":
        rx, ry, rr = 0.32 * w, 0.48 * h, 75 * s
        r = np.hypot((x - rx) * 1.0, (y - ry) * 1.15)
        period = 15 * s
        rings = r / period
        lines = (y + 0.02 * x) / period
        use_rings = smoothstep(rr + 13 * period, rr + 12 * period, r)
        ph = np.where(use_rings > 0.5, rings, lines) + 0.04 * warp2
        groove = 0.5 + 0.5 * np.cos(2 * np.pi * ph)
        seam = smoothstep(0.3, 0.5, use_rings) * smoothstep(0.7, 0.5, use_rings)
        height = height + 4.5 * s * groove * (1 - 0.8 * seam)
        stone = smoothstep(rr, rr - 3 * s, r * (1 + 0.08 * warp2))
        dome = np.sqrt(np.clip(1 - (r / rr) ** 2, 0, 1))
        height = height * (1 - stone) + stone * (40 * s * dome + 3 * s * fbm(rng, shape, 12 * s, octaves=3))
        rock = hexrgb("#3f3c37") * (1 + 0.2 * fbm(rng, shape, 20 * s, octaves=4))[:, :, None]
        moss = smoothstep(0.3, 1.0, fbm(rng, shape, 30 * s, octaves=4)) * dome
        rock = mix(rock, hexrgb("#34401f"), moss * 0.8)

    light = p["light"]
    bright, spec = shade(height, light, ambient=0.3, diffuse=0.7,
                         specular=0.35 * gloss if kind == "wet" else 0.0,
                         shininess=60.0)
    steps = 30 * s if kind != "dune" else 200 * s
    shadow = cast_shadow(height, light, steps=steps, softness=1.2 * s)
    colour = hexrgb(p["colour"])[None, None, :] * albedo[:, :, None]
    if kind == "raked":
        colour = mix(colour, rock, stone)
    rgb = colour * (bright * (0.45 + 0.55 * shadow))[:, :, None]
    if kind == "volcanic":
        glint = smoothstep(2.9, 3.4, blurred_noise(rng, shape, 0.5 * s)) * bright
        rgb = rgb + (0.8 * glint)[:, :, None]
    if kind == "wet":
        sky = 0.25 * (1 - y / h) * gloss
        rgb = rgb + (sky + spec)[:, :, None] * np.array([0.8, 0.85, 0.95])
    return develop(rgb, mean=p["mean"], vig=0.35, knee=0.62)


def _vein_distance(rng, shape, spacing, angle, wander, octaves, falloff, reach):
    """Distance in pixels to the zero crossings of a stripe field about
    `spacing` design pixels apart at `angle`, bent by `octaves` of noise
    (each `falloff` times the last, the first `reach` spacings wide); the
    field divided by its gradient gives pixels."""
    s = scale()
    y, x = coords()
    proj = (x * np.cos(angle) + y * np.sin(angle)) / (spacing * s)
    bend = np.zeros(shape)
    for k in range(octaves):
        bend += falloff ** k * noise2(rng, shape, spacing * reach * s / 2 ** k,
                                      spacing * reach * s / 2 ** k)
    field = np.sin(np.pi * (proj + wander * bend))
    gy, gx = np.gradient(field)
    return np.abs(field) / (np.hypot(gx, gy) + 1e-5)


def _vein_lines(rng, shape, spacing, angle, wander, width):
    """Meandering veins of even width: zero crossings of a stripe field
    bent by noise (kept gentle enough that the lines rarely close into
    loops), measured in pixels by dividing by the field's gradient."""
    s = scale()
    d = _vein_distance(rng, shape, spacing, angle, wander, octaves=5, falloff=0.4, reach=1.3)
    wid = width * s * np.clip(1.0 + 0.6 * noise2(rng, shape, 120 * s, 120 * s), 0.2, 2.0)
    # Veins fade in and out along their length.
    strength = np.clip(0.75 + 0.4 * noise2(rng, shape, 90 * s, 90 * s), 0.15, 1.0)
    return strength * np.exp(-(d / wid) ** 2), strength * np.exp(-d / (12 * wid))


MARBLE_VARIANTS = {
    1: dict(kind="nero", base="#0c0c0e", vein="#dcd8d0", cloud="#19191c", mean=0.18),
    2: dict(kind="verde", base="#0d2118", vein="#93b8a0", cloud="#1e4431", mean=0.21,
            main=(190, -0.9, 0.8, 1.7), thin=(90, 0.4, 0.55, 0.8), halo=0.4),
    3: dict(kind="carrara", base="#b4b3ae", vein="#5a5d62", cloud="#8f9091", mean=0.46,
            main=(260, 0.25, 0.9, 3.0), thin=(110, 1.2, 0.6, 1.0), halo=0.7),
    4: dict(kind="rosso", base="#5a1c18", vein="#cdb8a8", cloud="#7c2f25", mean=0.22,
            main=(200, 0.9, 1.0, 1.6), thin=(80, -0.3, 0.6, 0.7), halo=0.3),
    5: dict(kind="emperador", base="#3a2517", vein="#cfb48e", cloud="#5c3f27", mean=0.25),
}


def _crackle(rng, shape, cell, bend, width, keep, vary=0.7, run=1.2):
    """Healed fractures: the walls of bent Voronoi cells, shown only along
    some stretches (keep: higher shows more) and thickening and thinning
    along their length, with a crisp edge.  Sizes in design pixels."""
    s = scale()
    warp = (bend * s * fbm(rng, shape, 2.5 * cell * s, octaves=4),
            bend * s * fbm(rng, shape, 2.5 * cell * s, octaves=4))
    f1, f2, ids, _, _, n = cells(rng, shape, cell * s, jitter=1.0, warp=warp,
                                 margin=int(4 * bend / cell) + 1)
    d = 0.5 * (f2 - f1)
    wid = width * s * np.clip(1.0 + vary * fbm(rng, shape, 0.8 * cell * s, octaves=3), 0.0, 1.7)
    show = smoothstep(-0.35, 0.35, fbm(rng, shape, run * cell * s, octaves=3) + keep)
    line = smoothstep(wid + 0.45 * s, np.maximum(wid - 0.45 * s, 0.0), d) * (wid > 0.05 * s)
    return line * show, ids, n


def _vein_zone(rng, shape, spacing, angle, wander):
    """Distance in pixels to a set of meandering lines about `spacing`
    design pixels apart, built like those of _vein_lines."""
    return _vein_distance(rng, shape, spacing, angle, wander, octaves=6, falloff=0.45, reach=1.2)


def _fractured_marble(rng, p):
    """Dark marble whose veins are calcite grown into cracks: a web of
    crisp light lines of uneven width, dense where the stone shattered
    along a few broad zones, sparse elsewhere, on clouded ground."""
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    cloud = fbm(rng, shape, 160 * s, octaves=6, gain=0.6)
    base = mix(hexrgb(p["base"]), hexrgb(p["cloud"]), smoothstep(-0.6, 1.4, cloud))
    if kind == "nero":
        # Long veins follow a few meandering fronts; they swell and thin
        # along their length and throw off fine branches close by.
        veins = np.zeros(shape)
        near = np.zeros(shape)
        for spacing, angle, width in ((320, 0.5, 2.6), (260, -0.8, 1.3), (180, 0.15, 0.8)):
            d = _vein_zone(rng, shape, spacing, angle, 0.6)
            wid = width * s * np.clip(0.55 + 0.45 * fbm(rng, shape, 110 * s, octaves=3), 0.12, 1.3)
            line = smoothstep(wid + 0.45 * s, np.maximum(wid - 0.45 * s, 0), d)
            veins = np.maximum(veins, line * np.clip(0.6 + 0.6 * fbm(rng, shape, 240 * s, octaves=2), 0, 1))
            near = np.maximum(near, np.exp(-(d / (22 * s)) ** 2) * (width > 1))
        branch, _, _ = _crackle(rng, shape, 38, 14, 0.35, 0.2, vary=0.5, run=3.0)
        sparse, _, _ = _crackle(rng, shape, 90, 30, 0.4, -0.5, vary=0.5, run=3.0)
        veins = np.clip(veins + 0.7 * branch * smoothstep(0.1, 0.6, near) + 0.6 * sparse, 0, 1)
        # Ghosts of older veins, dissolved into grey.
        ghost = blur(_crackle(rng, shape, 110, 20, 2.5, -0.1)[0], 4 * s)
        base = mix(base, hexrgb("#2a2a2d"), 0.45 * ghost + 0.3 * blur(near, 8 * s))
    else:  # emperador: brown fragments held in a light net, dense in places
        dense = smoothstep(-0.6, 0.9, fbm(rng, shape, 220 * s, octaves=3))
        coarse, ids2, n2 = _crackle(rng, shape, 100, 22, 0.8, 0.6, vary=0.6, run=3.0)
        net, _, _ = _crackle(rng, shape, 34, 10, 0.5, 0.5, vary=0.6, run=2.5)
        fine, _, _ = _crackle(rng, shape, 16, 5, 0.32, 0.0, vary=0.4, run=3.0)
        veins = coarse + 0.9 * net * (0.2 + 0.8 * dense) + 0.5 * fine * dense
        for spacing, angle, width in ((260, 0.9, 1.1), (170, 0.6, 0.6)):
            d = _vein_zone(rng, shape, spacing, angle, 0.3)
            wid = width * s * np.clip(0.6 + 0.4 * fbm(rng, shape, 90 * s, octaves=3), 0.12, 1.3)
            line = smoothstep(wid + 0.45 * s, np.maximum(wid - 0.45 * s, 0), d)
            veins = veins + line * np.clip(0.5 + 0.7 * fbm(rng, shape, 200 * s, octaves=2), 0, 1)
        veins = np.clip(veins, 0, 1)
        # Where the net is dense the ground between is shot with it too.
        base = mix(base, hexrgb(p["vein"]) * 0.55, 0.3 * blur(net, 5 * s) * dense)
        # Each fragment a slightly different brown.
        tone = blur(rng.uniform(-0.14, 0.1, n2)[ids2], 1.5 * s)
        base = base * (1 + tone)[:, :, None]
        spots = smoothstep(2.8, 3.2, blurred_noise(rng, shape, 1.8 * s))
        veins = np.clip(veins + spots, 0, 1)
    texture = fbm(rng, shape, 18 * s, octaves=4)
    vcol = hexrgb(p["vein"]) * (1 + 0.08 * texture)[:, :, None]
    colour = mix(base, vcol, veins)
    # Calcite is a little translucent: a thin feathering, no glow.
    colour = colour + (0.05 * blur(veins, 1.5 * s))[:, :, None] * hexrgb(p["vein"])
    colour = colour * (1 + 0.025 * blurred_noise(rng, shape, 0.8 * s))[:, :, None]
    refl = 0.05 * np.exp(-(((x / w) - 0.7 + 0.3 * (y / h)) / 0.14) ** 2) \
        + 0.025 * (1 - y / h)
    rgb = colour + refl[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35, knee=0.7)


def marble(variant, rng):
    p = MARBLE_VARIANTS[variant]
    if p["kind"] in ("nero", "emperador"):
        return _fractured_marble(rng, p)
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    main, halo = _vein_lines(rng, shape, *p["main"])
    thin, _ = _vein_lines(rng, shape, *p["thin"])
    # Fine veins only where the stone fractured: patchy, not everywhere.
    thin = thin * smoothstep(-0.2, 0.9, fbm(rng, shape, 180 * s, octaves=4))
    cloud = smoothstep(-0.8, 1.2, fbm(rng, shape, 140 * s, octaves=6, gain=0.6))
    base = mix(hexrgb(p["base"]), hexrgb(p["cloud"]), cloud)
    veins = np.clip(main + 0.7 * thin + p["halo"] * halo * cloud, 0, 1)
    if kind == "rosso":
        # Brecciated stone: broken fragments cemented by vein material.
        bend = (8 * s * fbm(rng, shape, 40 * s, octaves=4), 8 * s * fbm(rng, shape, 40 * s, octaves=4))
        f1, f2, ids, px, py, n = cells(rng, shape, 150 * s, jitter=1.0, warp=bend)
        gap = f2 - f1
        thick = 2.0 * s
        border = np.exp(-(gap / (thick * (1 + rng.uniform(0, 2, n)[ids]))) ** 2)
        base = base * (1 + rng.uniform(-0.2, 0.2, n)[ids])[:, :, None]
        veins = np.clip(veins * 0.8 + border, 0, 1)
    colour = mix(base, hexrgb(p["vein"]), veins * 0.9)
    colour = colour * (1 + 0.03 * blurred_noise(rng, shape, 0.8 * s))[:, :, None]
    # Polished: a soft window reflection and a faint gloss gradient.
    refl = 0.06 * np.exp(-(((x / w) - 0.7 + 0.3 * (y / h)) / 0.12) ** 2) \
        + 0.03 * (1 - y / h)
    rgb = colour + refl[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35, knee=0.68)


def _stitches(x, y, curve, offset, pitch, length, thick, slant=0.25):
    """Saddle stitches along a seam: returns (thread mask, needle holes)."""
    across = y - curve - offset
    along = x + slant * across
    f = (along % pitch) - pitch / 2
    core = np.clip(1 - (f / (length / 2)) ** 2 - (across / thick) ** 2, 0, 1)
    holes = np.exp(-(((np.abs(f) - length / 2 - 0.6 * thick) / (0.6 * thick)) ** 2
                     + (across / (0.8 * thick)) ** 2))
    return np.sqrt(core), holes


LEATHER_VARIANTS = {
    1: dict(kind="pebbled", colour="#5a3520", cell=10, mean=0.27, gloss=0.25,
            light=(-0.5, -0.8, 0.7), seam=True),
    2: dict(kind="fine", colour="#1c1b1d", cell=6, mean=0.2, gloss=0.45,
            light=(0.8, -0.4, 0.5), seam=False),
    3: dict(kind="smooth", colour="#4c1417", cell=6, mean=0.2, gloss=0.5,
            light=(-0.4, -0.8, 0.8), seam=False),
    4: dict(kind="croc", colour="#2f2b1c", cell=44, mean=0.22, gloss=0.55,
            light=(-0.6, -0.7, 0.6), seam=False),
    5: dict(kind="tufted", colour="#3c1a12", cell=6, mean=0.22, gloss=0.5,
            light=(-0.5, -0.8, 0.7), seam=False),
}


def leather(variant, rng):
    p = LEATHER_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    cell = p["cell"] * s
    if kind == "croc":
        f1, f2, ids, px, py, n = cells(rng, shape, cell * 1.25, cell * 0.9, jitter=0.45)
    else:
        f1, f2, ids, px, py, n = cells(rng, shape, cell, jitter=1.0)
    gap = blur(f2 - f1, 0.8 * s)
    pebble = np.sqrt(np.clip(gap / (0.55 * cell), 0, 1))
    # Large creases where the hide flexed.
    crease = 1 - np.abs(fbm(rng, shape, 90 * s, 40 * s, octaves=5))
    crease = smoothstep(0.82, 0.98, crease)
    mottle = fbm(rng, shape, 120 * s, octaves=5)
    fine = blurred_noise(rng, shape, 0.7 * s)
    per = rng.normal(0, 1, n)[ids]

    if kind == "smooth":
        height = 0.25 * s * pebble + 0.3 * s * fine
        wrinkle = 1 - np.abs(fbm(rng, shape, 40 * s, 160 * s, octaves=4))
        height = height - 2.5 * s * smoothstep(0.88, 0.99, wrinkle) - 4 * s * crease
        albedo = 1 + 0.12 * mottle - 0.25 * smoothstep(0.88, 0.99, wrinkle)
    elif kind == "croc":
        dome = np.sqrt(np.clip(gap / (0.3 * cell), 0, 1))
        height = 0.18 * cell * dome + 0.3 * s * fine
        albedo = 1 + 0.15 * per - 0.5 * (1 - smoothstep(0.0, 0.25 * cell, gap)) \
            + 0.08 * mottle
        albedo = albedo + 0.25 * smoothstep(0.3, 1.0, dome) * (1 + 0.5 * fbm(rng, shape, 25 * s, octaves=3))
    else:
        height = 0.22 * cell * pebble + 0.3 * s * fine - 2.5 * s * crease
        albedo = 1 + 0.1 * mottle + 0.05 * per - 0.3 * (1 - pebble) - 0.15 * crease
    if kind == "tufted":
        # Deep buttoned upholstery: diamond cushions pulled down to buttons,
        # with the leather folding in pleats between neighbouring buttons.
        px_, py_ = 150 * s, 105 * s
        ox, oy = rng.uniform(0, px_, 2)
        a_ = (x + ox) / px_ + (y + oy) / py_
        b_ = (x + ox) / px_ - (y + oy) / py_
        fa, fb = a_ - np.floor(a_), b_ - np.floor(b_)
        pillow = np.sin(np.pi * fa) * np.sin(np.pi * fb)
        pleat = np.minimum(np.minimum(fa, 1 - fa), np.minimum(fb, 1 - fb))
        fold = smoothstep(0.06, 0.0, pleat)
        height = height * 0.4 + 40 * s * np.sqrt(pillow) - 3 * s * fold
        ca_, cb_ = np.round(a_), np.round(b_)
        bx = (ca_ + cb_) / 2 * px_ - ox
        by = (ca_ - cb_) / 2 * py_ - oy
        rb = np.hypot(x - bx, y - by)
        button = np.sqrt(np.clip(1 - (rb / (9 * s)) ** 2, 0, 1))
        height = height * smoothstep(9 * s, 11 * s, rb) + 6 * s * button
        albedo = albedo * (0.75 + 0.35 * np.sqrt(pillow)) - 0.3 * fold
        albedo = albedo * (1 - 0.2 * (1 - smoothstep(9 * s, 10 * s, rb)))

    colour = hexrgb(p["colour"])[None, None, :] * albedo[:, :, None]
    if p["seam"]:
        # Two panels meet at a seam closed by a row of stitches.
        curve = 0.58 * h + 0.07 * h * np.sin(x / w * 3.1 + rng.uniform(0, 6))
        below = y > curve
        height = height - 5 * s * np.exp(-((y - curve) / (2 * s)) ** 2)
        colour = colour * (1 - 0.5 * np.exp(-((y - curve) / (2.5 * s)) ** 2))[:, :, None]
        # The lower panel was cut from a different part of the hide.
        colour = colour * np.where(below, 0.88, 1.0)[:, :, None]
        for off in (-20 * s, 20 * s):
            thread, holes = _stitches(x, y, curve, off, 22 * s, 14 * s, 3.2 * s)
            height = height + 3 * s * thread - 1.5 * s * holes
            colour = mix(colour, hexrgb("#b59a6a") * (0.8 + 0.3 * fine[:, :, None] * 0.2), thread)
            colour = colour * (1 - 0.4 * holes)[:, :, None]
    bright, spec = shade(height, p["light"], ambient=0.35, diffuse=0.65,
                         specular=p["gloss"], shininess=18.0)
    rgb = colour * bright[:, :, None] + (spec * 0.35)[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35)


def _fibre_sheen(tx, ty, tz, light, power):
    """Kajiya-Kay highlight of fibres with tangent t under an overhead
    camera: brightest where the fibres run across the half vector."""
    lx, ly, lz = np.asarray(light, dtype=np.float64) / np.linalg.norm(light)
    hx, hy, hz = lx, ly, lz + 1.0
    hn = np.sqrt(hx * hx + hy * hy + hz * hz)
    tn = np.sqrt(tx * tx + ty * ty + tz * tz) + 1e-9
    th = (tx * hx + ty * hy + tz * hz) / (hn * tn)
    return np.sqrt(np.clip(1 - th * th, 0, 1)) ** power


CARBON_VARIANTS = {
    1: dict(kind="twill", tow=15, angle=0.0, tint=(0.9, 0.92, 1.0), mean=0.2,
            light=(0.25, -0.7, 0.7)),
    2: dict(kind="plain", tow=22, angle=0.0, tint=(0.92, 0.93, 1.0), mean=0.2,
            light=(-0.7, -0.3, 0.6)),
    3: dict(kind="twill", tow=10, angle=45.0, tint=(0.9, 0.92, 1.0), mean=0.2,
            light=(0.1, -0.9, 0.8)),
    4: dict(kind="forged", tow=40, angle=0.0, tint=(0.92, 0.92, 0.95), mean=0.2,
            light=(-0.5, -0.6, 0.6)),
    5: dict(kind="twill", tow=18, angle=-30.0, tint=(0.45, 0.6, 1.0), mean=0.2,
            light=(-0.6, -0.6, 0.7)),
}


def carbon(variant, rng):
    p = CARBON_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    tow = p["tow"] * s
    a = np.radians(p["angle"])
    u = x * np.cos(a) + y * np.sin(a)
    v = -x * np.sin(a) + y * np.cos(a)

    if kind == "forged":
        # Chopped tows pressed at random: flakes with their own direction.
        f1, f2, ids, px, py, n = cells(rng, shape, tow, jitter=1.0)
        ang = rng.uniform(0, np.pi, n)[ids]
        tx, ty = np.cos(ang), np.sin(ang)
        along = (x - px) * tx + (y - py) * ty
        across = -(x - px) * ty + (y - py) * tx
        stria = np.sin(across / (0.9 * s) + rng.uniform(0, 6, n)[ids] * 10) * 0.5
        tz = 0.2 * stria + 0.15 * np.tanh(along / tow)
        height = 0.3 * s * stria + 2 * s * rng.random(n)[ids]
        edge = smoothstep(0, 2.5 * s, f2 - f1)
        sheen = _fibre_sheen(tx, ty, tz, p["light"], 30.0) * (0.6 + 0.4 * edge)
        base = 0.05 + 0.02 * rng.random(n)[ids]
    else:
        i, j = np.floor(u / tow), np.floor(v / tow)
        fu, fv = u / tow - i, v / tow - j
        if kind == "plain":
            warp_up = ((i + j) % 2) == 0
        else:
            warp_up = ((i - j) % 4) < 2
        # Tow cross-section: rounded, with fibres bundled along the tow and
        # a narrow dark gap to the neighbouring tow.
        across = np.where(warp_up, fu, fv)
        along = np.where(warp_up, fv, fu)
        bulge = np.sin(np.pi * np.clip(across, 0, 1)) ** 0.5
        run = 1.0 if kind == "plain" else 2.0
        pos = (along + np.where(warp_up, j, i) % run) / run
        dip = np.sin(np.pi * pos)
        fib_u = blurred_noise(rng, shape, 0.6 * s, 25 * s)
        fib_v = blurred_noise(rng, shape, 25 * s, 0.6 * s)
        fibres = np.where(warp_up, fib_u, fib_v)
        height = 0.12 * tow * bulge * (0.7 + 0.3 * dip) + 0.08 * s * fibres
        # Tangent of the fibres: along the tow, tilting as it dives under.
        ct, st = np.cos(a), np.sin(a)
        tx = np.where(warp_up, -st, ct)
        ty = np.where(warp_up, ct, st)
        tz = 0.18 * np.cos(np.pi * pos) + 0.03 * fibres
        sheen = _fibre_sheen(tx, ty, tz, p["light"], 16.0)
        sheen = sheen * (0.25 + 0.75 * bulge) * (0.75 + 0.25 * dip) * (1 + 0.12 * fibres)
        gap = smoothstep(0.0, 0.08, across) * smoothstep(1.0, 0.92, across)
        sheen = sheen * gap
        base = (0.035 + 0.015 * bulge) * gap + 0.01
    # Clear coat: a soft broad reflection of the room over everything.
    coat = 0.05 + 0.08 * np.exp(-(((x / w) - 0.3 - 0.5 * (y / h)) / 0.25) ** 2)
    lum = base + 0.5 * sheen
    tint = np.asarray(p["tint"])
    rgb = lum[:, :, None] * tint[None, None, :] + coat[:, :, None]
    bright, spec = shade(height, p["light"], ambient=0.7, diffuse=0.3,
                         specular=0.15, shininess=80.0)
    rgb = rgb * bright[:, :, None] + spec[:, :, None] * 0.3
    return develop(rgb, mean=p["mean"], vig=0.3, knee=0.62)


def _bricks(rng, shape, kind, bw, bh, mortar):
    """Brick layout. Returns (distance inside the brick, negative in the
    joints), brick id, position along the brick 0..1, and the count."""
    y, x = coords()
    h, w = shape
    pitch_y = bh + mortar
    if kind == "basket":
        cell = bw + mortar
        ci, cj = np.floor(x / cell), np.floor(y / cell)
        lx, ly = x - ci * cell, y - cj * cell
        vert = ((ci + cj) % 2) == 1
        lx, ly = np.where(vert, ly, lx), np.where(vert, lx, ly)
        half = cell / 2
        k = np.floor(ly / half)
        ly = ly - k * half
        d = np.minimum(np.minimum(lx, bw - lx), np.minimum(ly, half - mortar - ly))
        bid = (ci * 7 + cj * 131 + k * 3).astype(np.intp) % 4093
        return d, bid, lx / bw, 4093
    j = np.floor(y / pitch_y)
    ly = y - j * pitch_y
    if kind == "flemish":
        hw = (bw - mortar) / 2
        period = bw + hw + 2 * mortar
        off = (j % 2) * (period / 2) + 0.25 * period
        t = (x + off) % period
        i = np.floor((x + off) / period)
        header = t >= bw + mortar
        lx = np.where(header, t - bw - mortar, t)
        length = np.where(header, hw, bw)
        i = i * 2 + header
    else:
        jitter = rng.uniform(-0.08, 0.08, int(h / pitch_y) + 3)[j.astype(np.intp)]
        off = ((j % 2) * 0.5 + jitter) * (bw + mortar)
        i = np.floor((x + off) / (bw + mortar))
        lx = x + off - i * (bw + mortar)
        length = bw
    d = np.minimum(np.minimum(lx, length - lx), np.minimum(ly, bh - ly))
    bid = ((i + 1000) * 613 + j * 29).astype(np.intp) % 4093
    return d, bid, lx / length, 4093


BRICK_VARIANTS = {
    1: dict(kind="running", size=(84, 27, 5), palette=("#7a3424", "#8c3f2a", "#6a2e22", "#93492f", "#5c2a20"),
            mortar="#6e6a62", mean=0.3, light=(-0.6, -0.7, 0.7), chip=1.0),
    2: dict(kind="roman", size=(150, 16, 6), palette=("#3a2a28", "#2a2224", "#4a3026", "#33292b", "#523a30"),
            mortar="#4f4a45", mean=0.22, light=(-0.3, -0.9, 0.55), chip=0.8),
    3: dict(kind="flemish", size=(86, 27, 5), palette=("#8e7346", "#7a6240", "#9a7d4e", "#6a5638", "#5a4a35"),
            mortar="#66625a", mean=0.3, light=(-0.7, -0.5, 0.7), chip=1.5),
    4: dict(kind="basket", size=(92, 46, 6), palette=("#6e3326", "#7d3d2b", "#5e2e25", "#86492f"),
            mortar="#5d5a55", mean=0.27, light=(-0.5, -0.6, 0.8), chip=1.2),
    5: dict(kind="old", size=(76, 28, 8), palette=("#6b3a2c", "#7a4634", "#5a3328", "#82503c", "#4a2c24"),
            mortar="#77736b", mean=0.31, light=(0.75, -0.45, 0.6), chip=3.0),
}


def brick(variant, rng):
    p = BRICK_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    bw, bh, m = (v * s for v in p["size"])
    d, bid, along, n = _bricks(rng, shape, kind, bw, bh, m)
    # Chipped, worn arrises: the joint eats into the brick unevenly.
    chip = p["chip"] * s * (0.6 + 0.4 * fbm(rng, shape, 14 * s, octaves=3))
    chip = chip + p["chip"] * s * 0.8 * np.clip(fbm(rng, shape, 30 * s, octaves=3), 0, None)
    dd = d - chip
    face = smoothstep(-0.6 * s, 0.6 * s, dd)
    palette = np.array([hexrgb(c) for c in p["palette"]])
    pick = rng.integers(0, len(palette), n)[bid]
    vary = rng.normal(0, 0.07, n)[bid]
    col = palette[pick] * (1 + vary)[:, :, None]
    # Kiln flashing: one end of some bricks burnt darker.
    burnt = (rng.random(n) < 0.3)[bid] * smoothstep(0.6, 1.0, np.where(rng.random(n)[bid] < 0.5, along, 1 - along))
    col = col * (1 - 0.35 * burnt)[:, :, None]
    tex = fbm(rng, shape, 14 * s, octaves=4)
    grit = blurred_noise(rng, shape, 0.8 * s)
    pits = _pits(rng, shape, 1.5 * s, 2.3)
    col = col * (1 + 0.08 * tex + 0.03 * grit - 0.35 * pits)[:, :, None]
    col = col * (1 + 0.1 * fbm(rng, shape, 250 * s, octaves=3))[:, :, None]
    mcol = hexrgb(p["mortar"]) * (1 + 0.06 * grit + 0.1 * tex)[:, :, None]
    if kind == "old":
        # Soot and lime wash remnants on an old wall.
        soot = smoothstep(-0.2, 1.2, fbm(rng, shape, 200 * s, octaves=5))
        col = col * (1 - 0.45 * soot)[:, :, None]
        wash = smoothstep(1.0, 1.5, fbm(rng, shape, 60 * s, octaves=6, gain=0.6))
        col = mix(col, hexrgb("#8a877f") * (1 + 0.1 * grit)[:, :, None], wash * 0.8)
    rgb = mix(mcol, col, face)
    bevel = np.sqrt(np.clip(dd / (3 * s), 0, 1))
    recess = {"roman": 7, "old": 6}.get(kind, 4) * s
    height = recess * face * bevel + 0.6 * s * tex * face + 0.25 * s * grit - 1.5 * s * pits \
        + 0.8 * s * (1 - face) * tex
    light = p["light"]
    bright, spec = shade(height, light, ambient=0.35, diffuse=0.65, specular=0.03,
                         shininess=20.0)
    shadow = cast_shadow(height, light, steps=int(recess * 2), softness=1.0 * s)
    rgb = rgb * (bright * (0.5 + 0.5 * shadow))[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35)


GRANITE_VARIANTS = {
    1: dict(kind="polished", mean=0.36, grain=5.5,
            minerals=[("#bdb9b2", 0.38), ("#77767a", 0.32), ("#1c1c1f", 0.22), ("#9a938a", 0.08)]),
    2: dict(kind="polished", mean=0.32, grain=8.0,
            minerals=[("#9a5a4c", 0.45), ("#c08a78", 0.12), ("#6c6a6c", 0.25), ("#1b1a1c", 0.18)]),
    3: dict(kind="galaxy", mean=0.22, grain=4.0,
            minerals=[("#19191c", 0.8), ("#26262b", 0.15), ("#8a6a3a", 0.015), ("#b8964f", 0.006)]),
    4: dict(kind="pearl", mean=0.24, grain=12.0,
            minerals=[("#3a3e46", 0.5), ("#2a2d33", 0.25), ("#555a63", 0.15), ("#111215", 0.1)]),
    5: dict(kind="flamed", mean=0.33, grain=7.0,
            minerals=[("#9a8a70", 0.4), ("#b3a58c", 0.2), ("#6a5e4e", 0.25), ("#2a2622", 0.15)]),
}


def granite(variant, rng):
    p = GRANITE_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    g = p["grain"] * s
    cols = np.array([hexrgb(c) for c, _ in p["minerals"]])
    probs = np.cumsum([q for _, q in p["minerals"]])
    probs = probs / probs[-1]

    # Crystals: two sizes of cells; the mineral of each crystal is drawn
    # from the mix, nudged by a slow field so minerals cluster like they do.
    cluster = fbm(rng, shape, 60 * s, octaves=4)
    f1, f2, ids, px, py, n = cells(rng, shape, g, jitter=1.0)
    u = rng.random(n)[ids]
    u = np.clip(u + 0.12 * cluster, 0, 0.9999)
    kind_idx = np.searchsorted(probs, u)
    colour = cols[kind_idx] * (1 + rng.normal(0, 0.08, n)[ids])[:, :, None]
    f1b, f2b, idsb, _, _, nb = cells(rng, shape, g * 0.45, jitter=1.0)
    ub = rng.random(nb)[idsb]
    small = np.searchsorted(probs, np.clip(ub - 0.1 * cluster, 0, 0.9999))
    use_small = (rng.random(nb) < 0.35)[idsb]
    colour = np.where(use_small[:, :, None], cols[small] * 0.95, colour)
    # Crystal boundaries and internal cleavage.
    bound = smoothstep(1.2 * s, 0.2 * s, f2 - f1)
    colour = colour * (1 - 0.25 * bound)[:, :, None]
    colour = colour * (1 + 0.05 * blurred_noise(rng, shape, 0.7 * s))[:, :, None]
    facet = rng.uniform(0, 1, n)[ids]

    if kind == "galaxy":
        # Bronze flecks glitter in the black.
        glit = smoothstep(2.9, 3.5, blurred_noise(rng, shape, 0.6 * s))
        colour = colour + glit[:, :, None] * hexrgb("#c89a50") * 0.6
    if kind == "pearl":
        # Labradorescent feldspar: some crystals flash blue at this angle.
        flash = (rng.random(n) < 0.45)[ids] * smoothstep(0.4, 0.95, facet)
        colour = colour + flash[:, :, None] * hexrgb("#3d6fa8") * 0.55 \
            * (0.7 + 0.3 * blurred_noise(rng, shape, 2 * s))[:, :, None]
    if kind == "flamed":
        # Flame finish: crystals popped out, a rough matte face.
        height = 2.5 * s * facet - 1.5 * s * bound + 14 * s * fbm(rng, shape, 120 * s, octaves=4)
        bright, _ = shade(blur(height, 0.8 * s), (-0.6, -0.7, 0.6), ambient=0.4,
                          diffuse=0.6, specular=0, shininess=1)
        rgb = colour * bright[:, :, None]
        return develop(rgb, mean=p["mean"], vig=0.35)
    # Polished: a soft window reflection slides across the slab.
    refl = 0.05 * np.exp(-(((x / w) - 0.25 - 0.35 * (y / h)) / 0.15) ** 2) \
        + 0.025 * (1 - y / h)
    rgb = colour + refl[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.3, knee=0.7)


def _terraces(n, levels, sharp=10.0):
    """Stepped height: flat layers with short risers, like split slate."""
    t = n * levels
    f = t - np.floor(t)
    return (np.floor(t) + np.clip((f - 0.85) * sharp, 0, 1)) / levels


SLATE_VARIANTS = {
    1: dict(kind="roof", colour="#3a3f46", mean=0.24, light=(-0.4, -0.85, 0.55)),
    2: dict(kind="cleft", colour="#3c4341", mean=0.25, light=(0.8, -0.4, 0.5)),
    3: dict(kind="tiles", colour="#2e3033", mean=0.2, light=(-0.5, -0.7, 0.8)),
    4: dict(kind="rustic", colour="#4a4440", mean=0.26, light=(-0.7, -0.5, 0.55)),
    5: dict(kind="stacked", colour="#3a3b3d", mean=0.22, light=(-0.3, -0.9, 0.55)),
}


def slate(variant, rng):
    p = SLATE_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    base = hexrgb(p["colour"])
    layers = _terraces(fbm(rng, shape, 140 * s, 70 * s, octaves=6, gain=0.6), 6)
    fine = blurred_noise(rng, shape, 0.8 * s)
    streak = noise2(rng, shape, 200 * s, 6 * s)
    height = 10 * s * layers + 0.3 * s * fine
    albedo = 1 + 0.06 * streak + 0.04 * fine + 0.08 * fbm(rng, shape, 200 * s, octaves=3)
    colour = None

    if kind == "roof":
        tw, th = 150 * s, 70 * s
        row = np.floor(y / th)
        off = (row % 2) * tw / 2
        col_ = np.floor((x + off) / tw)
        ly = y - row * th
        lx = x + off - col_ * tw
        tid = ((row * 37 + col_ * 11) % 509).astype(np.intp)
        tone = rng.normal(0, 0.08, 509)[tid]
        tilt = rng.normal(0, 0.02, 509)[tid]
        # Each slate rises towards its lower edge, which overlaps the next
        # row and casts a shadow; vertical gaps between neighbours.
        ragged = 2 * s * noise2(rng, shape, 10 * s, 10 * s)
        lip = smoothstep(th - 2 * s + ragged, th - 4 * s + ragged, ly)
        gap = smoothstep(1.5 * s, 3 * s, np.minimum(lx, tw - lx))
        height = 0.4 * height + (ly / th) * 6 * s * lip + tilt * lx * 0.2
        height = height * gap - 4 * s * (1 - gap)
        albedo = albedo * (1 + tone) * (0.4 + 0.6 * gap)
        albedo = albedo * (1 - 0.5 * smoothstep(th * 0.25, 0, ly))
    elif kind == "tiles":
        ts = 170 * s
        ox, oy = rng.uniform(0, ts, 2)
        lx, ly = (x + ox) % ts, (y + oy) % ts
        tid = (np.floor((x + ox) / ts) * 7 + np.floor((y + oy) / ts) * 13).astype(np.intp) % 97
        grout = smoothstep(2 * s, 3.5 * s, np.minimum(np.minimum(lx, ts - lx), np.minimum(ly, ts - ly)))
        # Honed: the cleft layers are ground flat; only their outlines remain.
        edges = np.abs(np.gradient(layers, axis=1)) + np.abs(np.gradient(layers, axis=0))
        ghost = blur(edges, 1.0 * s) * 60
        height = 0.1 * height * grout - 3 * s * (1 - grout)
        albedo = 1 + 0.08 * fbm(rng, shape, 60 * s, octaves=5) + 0.03 * fine
        albedo = albedo * (1 + rng.normal(0, 0.16, 97)[tid] - 0.25 * np.clip(ghost, 0, 1))
        albedo = albedo * (0.45 + 0.55 * grout)
        colour = base * albedo[:, :, None]
        colour = mix(colour, hexrgb("#4b4a44") * albedo[:, :, None], 0.25 * (1 + streak) / 2)
        # Iron in the stone leaves rusty clouds in some tiles.
        rusty = (rng.random(97) < 0.35)[tid] * smoothstep(0.2, 1.2, fbm(rng, shape, 50 * s, octaves=5))
        colour = mix(colour, hexrgb("#5a4030") * albedo[:, :, None], 0.6 * rusty)
    elif kind == "rustic":
        bands = fbm(rng, shape, 260 * s, 60 * s, octaves=5)
        rustc = ramp(bands + 0.3 * streak, [(-2, "#3b3a3c"), (-0.6, "#4a4a4c"), (0.0, "#5a4a3c"),
                                             (0.6, "#7a4e2c"), (1.2, "#5a3c34"), (2, "#3c3236")])
        colour = rustc * albedo[:, :, None]
        height = height * 1.3
    elif kind == "stacked":
        # Thin slabs laid flat in courses with dark gaps between.
        ys = np.cumsum(rng.uniform(10, 34, 60)) * s
        ys = ys - rng.uniform(0, 20) * s
        k = np.searchsorted(ys, y[:, 0])
        top = np.where(k > 0, ys[np.maximum(k - 1, 0)], -50 * s)
        bot = ys[np.minimum(k, len(ys) - 1)]
        yy = np.repeat(((y[:, 0] - top) / (bot - top))[:, None], w, axis=1)
        course = np.repeat(k[:, None], w, axis=1)
        # Slab joints within a course.
        offs = rng.uniform(0, 300, 61)[course] * s
        lens = rng.uniform(90, 260, 61)[course] * s
        lx = (x + offs) % lens
        front = np.sqrt(np.clip(np.minimum(yy, 1 - yy) * 6, 0, 1))
        ragged = 0.08 * noise2(rng, shape, 12 * s, 6 * s)
        gapv = smoothstep(0.02, 0.12, np.minimum(yy, 1 - yy) + ragged)
        gaph = smoothstep(1 * s, 4 * s, np.minimum(lx, lens - lx) + 3 * s * ragged * 10)
        face = gapv * gaph
        depth = rng.uniform(0, 8, 61)[course] * s + 4 * s * noise2(rng, shape, 60 * s, 20 * s)
        height = (12 * s * front + depth) * face + 0.3 * s * fine
        tid = (course * 13 + np.floor((x + offs) / lens)).astype(np.intp) % 211
        albedo = albedo * (1 + rng.normal(0, 0.12, 211)[tid]) * (0.25 + 0.75 * face)
        colour = base * albedo[:, :, None]
        colour = mix(colour, hexrgb("#5a4a3a") * albedo[:, :, None],
                     smoothstep(0.8, 1.6, fbm(rng, shape, 90 * s, octaves=4)) * 0.6)
    if colour is None:
        colour = base * albedo[:, :, None]
    bright, spec = shade(height, p["light"], ambient=0.35, diffuse=0.65,
                         specular=0.06, shininess=20.0)
    shadow = cast_shadow(height, p["light"], steps=16 * s, softness=1.5 * s)
    rgb = colour * (bright * (0.5 + 0.5 * shadow))[:, :, None] + spec[:, :, None] * 0.3
    return develop(rgb, mean=p["mean"], vig=0.35)


COPPER_TINT = (0.95, 0.52, 0.33)
BRASS_TINT = (0.92, 0.74, 0.38)


def _dimples(rng, shape, cell, depth):
    """Hammer blows: overlapping shallow round dents."""
    f1, f2, ids, px, py, n = cells(rng, shape, cell, jitter=0.9)
    d = rng.uniform(0.6, 1.0, n)[ids]
    dent = -depth * d * np.clip(1 - (f1 / (0.85 * cell)) ** 2, 0, 1)
    return blur(dent, 0.05 * cell)


def _tubes(x, y, axis_pos, vertical):
    """Height and normal of a row of cylinders lying side by side."""
    c = x if vertical else y
    k = np.searchsorted(axis_pos, c) - 1
    k = np.clip(k, 0, len(axis_pos) - 2)
    lo, hi = axis_pos[k], axis_pos[k + 1]
    mid, r = (lo + hi) / 2, (hi - lo) / 2
    t = np.clip((c - mid) / r, -1, 1)
    nz = np.sqrt(np.clip(1 - t * t, 0, 1))
    return t, nz, k


def _metal_surface(kind, p, rng, tint):
    """Shared by copper and brass: polished, hammered, brushed, tubes."""
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    env = studio(rng, [(-0.25, -0.6, 0.3, 0.12, 0.9), (0.6, -0.2, 0.12, 0.45, 0.55),
                       (-0.75, 0.45, 0.18, 0.2, 0.3)], base=0.22)
    streak = None
    if kind == "hammered":
        height = _dimples(rng, shape, p.get("cell", 34) * s, p.get("depth", 9) * s)
        height = height + 0.15 * blurred_noise(rng, shape, 2 * s)
    elif kind == "brushed":
        brush = blurred_noise(rng, shape, 80 * s, 0.5 * s)
        height = 0.06 * brush
        env = blur(env, 2.0, 26.0)
        streak = 0.08 * brush + 0.07 * blurred_noise(rng, shape, 300 * s, 2 * s)
    elif kind == "spun":
        # Lathe-spun disc: concentric tool marks, the reflection stretched
        # into a radial bow-tie.
        cx, cy = 0.5 * w, 0.5 * h
        r = np.hypot(x - cx, y - cy)
        th = np.arctan2(y - cy, x - cx)
        rings = np.interp(r / (0.7 * s), np.arange(4000), normalized(rng.standard_normal(4000)))
        height = np.zeros(shape)
        bow = np.exp(-np.sin(th - 0.9) ** 2 / 0.05)
        streak = 1.2 * bow * (0.85 + 0.15 * rings) - 0.3 + 0.05 * rings
    elif kind == "knurled":
        pitch = 28 * s
        a = (x + y) / pitch
        b = (x - y) / pitch
        fa, fb = a - np.floor(a), b - np.floor(b)
        height = 0.32 * pitch * np.minimum(np.minimum(fa, 1 - fa), np.minimum(fb, 1 - fb))
    elif kind in ("pipes", "tubes"):
        vertical = kind == "tubes"
        span = w if vertical else h
        sizes = rng.uniform(*p["sizes"], 40) * s
        edges = np.concatenate([[-rng.uniform(0, 30) * s], np.cumsum(sizes)])
        edges = edges[: np.searchsorted(edges, span + 100 * s) + 2]
        t, nz, k = _tubes(x, y, edges, vertical)
        nxx = t if vertical else np.zeros(shape)
        nyy = np.zeros(shape) if vertical else t
        nx, ny = -nxx, -nyy
        refl = reflect(env, nx * 0.9, ny * 0.9, nz, spread=0.3)
        ao = (0.25 + 0.75 * nz ** 0.5)
        tone = rng.normal(0, 0.08, len(edges))[k]
        refl = refl * ao * (1 + tone)
        colour = refl[:, :, None] * np.asarray(tint)[None, None, :] \
            + (0.25 * np.clip(refl - 0.6, 0, None))[:, :, None]
        return colour, shape, x, y
    else:
        height = 0.2 * blurred_noise(rng, shape, 6 * s)
    colour = _metal(height, tint, env, rng, streak=streak,
                    grime=0.08 if kind == "brushed" else 0.2)
    return colour, shape, x, y


COPPER_VARIANTS = {
    1: dict(kind="hammered", mean=0.27, cell=30, depth=8),
    2: dict(kind="verdigris", mean=0.30),
    3: dict(kind="pipes", mean=0.24, sizes=(38, 70)),
    4: dict(kind="spun", mean=0.32),
    5: dict(kind="roof", mean=0.29),
}


def copper(variant, rng):
    p = COPPER_VARIANTS[variant]
    s = scale()
    kind = p["kind"]
    if kind in ("hammered", "pipes", "spun"):
        rgb, shape, x, y = _metal_surface(kind, p, rng, COPPER_TINT)
        # Tarnish: copper darkens to brown unevenly.
        tarn = smoothstep(-0.5, 1.5, fbm(rng, shape, 120 * s, octaves=5))
        rgb = rgb * (1 - 0.35 * tarn)[:, :, None]
        return develop(rgb, mean=p["mean"], vig=0.35, knee=0.6)

    shape = h, w = render_shape()
    y, x = coords()
    if kind == "roof":
        # Standing-seam roof: vertical pans with raised seams.
        pan = 110 * s
        ox = rng.uniform(0, pan)
        lx = (x + ox) % pan
        seam = np.exp(-((lx - pan / 2) / (2.5 * s)) ** 2)
        height = 8 * s * seam + 1.5 * s * np.sin(np.pi * lx / pan) \
            + 0.3 * blurred_noise(rng, shape, 3 * s)
    else:
        height = 2.0 * s * fbm(rng, shape, 60 * s, octaves=4) \
            + 0.3 * blurred_noise(rng, shape, 2 * s)
    env = studio(rng, [(-0.3, -0.6, 0.3, 0.15, 0.7), (0.55, -0.1, 0.12, 0.4, 0.4)], base=0.22)
    metal = _metal(height, COPPER_TINT, env, rng, grime=0.3) * 0.85
    brown = hexrgb("#5a2f1e")
    # Patina grows where water runs and lingers.
    pat_n = fbm(rng, shape, 90 * s, octaves=6, gain=0.6)
    if kind == "roof":
        runs = np.clip(noise2(rng, shape, 6 * s, 180 * s), 0, None)
        pat_n = pat_n + 1.2 * runs + 0.8 * (y / h) - 0.4 + 0.8 * seam
    patina = smoothstep(-0.4, 0.7, pat_n)
    crust = fbm(rng, shape, 8 * s, octaves=3)
    green = ramp(crust + 0.5 * pat_n, [(-2, "#2f4a40"), (0, "#45695a"), (1.0, "#5f8a78"),
                                       (2.5, "#7c9e90")])
    old = mix(metal, brown[None, None, :] * (0.8 + 0.2 * metal.mean(axis=2, keepdims=True) / 0.3),
              0.55 * smoothstep(-1, 0.5, fbm(rng, shape, 140 * s, octaves=4)))
    rgb = mix(old, green, patina * 0.92)
    bright, _ = shade(height + 2 * s * patina * (1 + crust * 0.3), (-0.5, -0.7, 0.6),
                      ambient=0.5, diffuse=0.5, specular=0, shininess=1)
    rgb = rgb * bright[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35, knee=0.7)


BRASS_VARIANTS = {
    1: dict(kind="brushed", mean=0.33),
    2: dict(kind="hammered", mean=0.27, cell=48, depth=12),
    3: dict(kind="knurled", mean=0.30),
    4: dict(kind="aged", mean=0.27),
    5: dict(kind="tubes", mean=0.28, sizes=(28, 90)),
}


def brass(variant, rng):
    p = BRASS_VARIANTS[variant]
    s = scale()
    kind = p["kind"]
    if kind == "aged":
        rgb, shape, x, y = _metal_surface("brushed", p, rng, BRASS_TINT)
        h, w = shape
        # Old brass: dark tarnish with polished-through rubs, a few rivets.
        tarn = smoothstep(-0.6, 0.8, fbm(rng, shape, 100 * s, octaves=6, gain=0.6))
        dark = rgb.mean(axis=2, keepdims=True) * hexrgb("#6a5024")[None, None, :] * 0.9
        rgb = mix(rgb, dark, 0.85 * tarn)
        spots = smoothstep(1.6, 2.4, blurred_noise(rng, shape, 3 * s))
        rgb = rgb * (1 - 0.5 * spots)[:, :, None]
        height = np.zeros(shape)
        for cx in (40 * s, w - 40 * s):
            for cy in np.linspace(40 * s, h - 40 * s, 4):
                r = np.hypot(x - cx, y - cy)
                height += 6 * s * np.sqrt(np.clip(1 - (r / (11 * s)) ** 2, 0, 1))
        bright, spec = shade(height, (-0.5, -0.7, 0.6), ambient=0.3, diffuse=0.7,
                             specular=0.5, shininess=30)
        rgb = rgb * bright[:, :, None] + (spec * 0.3)[:, :, None] * np.asarray(BRASS_TINT)
        return develop(rgb, mean=p["mean"], vig=0.4, knee=0.7)
    rgb, shape, x, y = _metal_surface(kind, p, rng, BRASS_TINT)
    tarn = smoothstep(-0.3, 1.6, fbm(rng, shape, 140 * s, octaves=5))
    rgb = rgb * (1 - 0.3 * tarn)[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35, knee=0.6)


DENIM_VARIANTS = {
    1: dict(kind="raw", warp="#1b2a4a", weft="#8a8c90", thread=5.0, mean=0.2,
            fade=0.0, light=(-0.4, -0.8, 0.7)),
    2: dict(kind="stonewash", warp="#3a5a86", weft="#a8aab0", thread=6.5, mean=0.34,
            fade=0.5, light=(-0.6, -0.6, 0.7)),
    3: dict(kind="black", warp="#1c1c20", weft="#5a5a60", thread=5.5, mean=0.2,
            fade=0.25, light=(-0.5, -0.7, 0.7)),
    4: dict(kind="seam", warp="#27406a", weft="#9a9ca2", thread=5.0, mean=0.26,
            fade=0.3, light=(-0.5, -0.8, 0.7)),
    5: dict(kind="worn", warp="#2e4d7a", weft="#a4a6ac", thread=7.5, mean=0.33,
            fade=0.8, light=(-0.3, -0.9, 0.7)),
}


def _twill(rng, shape, x, y, thread, warp_c, weft_c, flip=False):
    """3/1 right-hand twill: indigo warp floats over three weft picks,
    so the face is mostly blue with white peeking through on a diagonal.
    Returns colour and height."""
    s = scale()
    t = thread * s
    i, j = np.floor(x / t), np.floor(y / (t * 0.8))
    fu, fv = x / t - i, y / (t * 0.8) - j
    shift = -1 if flip else 1
    warp_up = ((i + shift * j) % 4) != 0
    # Slub yarn: thickness and dye vary along each warp end.
    end_tone = rng.normal(0, 0.1, int(i.max()) + 3)[i.astype(np.intp) + 1]
    slub = noise2(rng, shape, 1.2 * s, 60 * s)
    ring = noise2(rng, shape, 2 * s, 25 * s)
    across = np.where(warp_up, fu, fv)
    along = np.where(warp_up, fv, fu)
    bulge = np.sin(np.pi * np.clip(across, 0, 1)) ** 0.7
    ends = np.sin(np.pi * np.clip(along, 0, 1)) ** 0.25
    height = 0.22 * t * bulge * np.where(warp_up, 1.0, 0.7) * (0.75 + 0.25 * ends)
    hair = blurred_noise(rng, shape, 0.5 * s)
    warp = hexrgb(warp_c) * (1 + end_tone + 0.12 * slub + 0.08 * hair)[:, :, None]
    # Ring-dyed indigo: the core of the yarn is white, worn threads show it.
    warp = mix(warp, hexrgb(weft_c), np.clip(0.18 * ring, 0, 0.4))
    # Loose indigo fibres from the warp cover much of the weft.
    weft = mix(hexrgb(weft_c), hexrgb(warp_c), 0.35 + 0.15 * np.tanh(slub)) \
        * (1 + 0.06 * hair)[:, :, None]
    colour = np.where(warp_up[:, :, None], warp, weft)
    colour = colour * (0.55 + 0.45 * bulge * (0.7 + 0.3 * ends))[:, :, None]
    # Fuzz: surface hairs soften the weave at a slightly larger scale.
    fuzz = blurred_noise(rng, shape, 2.0 * s)
    colour = colour * (1 + 0.1 * fuzz)[:, :, None]
    return colour, height


def denim(variant, rng):
    p = DENIM_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    colour, height = _twill(rng, shape, x, y, p["thread"], p["warp"], p["weft"])
    # Washing fades the indigo in patches; the white weft shows more.
    fade = p["fade"] * smoothstep(-0.6, 1.4, fbm(rng, shape, 160 * s, octaves=5))
    wash_c = hexrgb(p["weft"]) * 0.9
    if kind == "worn":
        # Whiskers: pale creases fanning out across the lap.
        ang = 0.25 * np.sin(x / w * 2.5)
        wy = (y - 0.4 * h) * np.cos(ang) - (x - 0.2 * w) * np.sin(ang)
        whisk = np.abs(np.sin(wy / (38 * s))) ** 12 * smoothstep(0.9 * w, 0.1 * w, x)
        fade = np.clip(fade + 0.8 * whisk * (0.6 + 0.4 * noise2(rng, shape, 40 * s, 6 * s)), 0, 1)
        height = height - 3 * s * whisk
    colour = mix(colour, colour * 0.5 + wash_c * 0.5, fade * 0.8)
    if kind == "seam":
        # Felled seam: a second panel overlaps, closed by two rows of
        # orange-gold topstitching.
        sx = 0.56 * w + 0.03 * w * np.sin(y / h * 2.0)
        right = x > sx
        c2, h2 = _twill(rng, shape, x + 3, y + 5, p["thread"] * 1.05, p["warp"], p["weft"], flip=True)
        panel = smoothstep(-1.5 * s, 1.5 * s, x - sx)
        colour = mix(colour, c2 * 1.08, panel)
        height = np.where(right, h2 + 6 * s, height)
        edge = np.exp(-((x - sx) / (3 * s)) ** 2)
        colour = colour * (1 - 0.4 * edge)[:, :, None]
        fold = np.exp(-((x - sx - 40 * s) / (10 * s)) ** 2)
        height = height + 4 * s * fold
        for off in (14 * s, 34 * s):
            thread, holes = _stitches(y, x, sx, off, 18 * s, 13 * s, 3.0 * s, slant=0.0)
            height = height + 4 * s * thread
            colour = mix(colour, hexrgb("#b9752a") * (0.85 + 0.15 * thread[:, :, None]), thread)
            colour = colour * (1 - 0.4 * holes)[:, :, None]
    bright, spec = shade(height, p["light"], ambient=0.45, diffuse=0.55, specular=0.02,
                         shininess=10.0)
    rgb = colour * bright[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35)


def _crumple(rng, shape, count, size):
    """Height of a crumpled sheet: many short creases of all sizes, each a
    V-shaped ridge or valley that fades out along its length, on top of a
    gentle bulging of the whole sheet."""
    h, w = shape
    # Crease bottoms are rounded over about half a design pixel.
    round_ = (0.5 * scale()) ** 2
    height = 0.04 * size * fbm(rng, shape, 3 * size, octaves=3)
    for _ in range(count):
        length = size * rng.uniform(0.25, 1.0) ** 1.5
        cx, cy = rng.uniform(-0.1 * w, 1.1 * w), rng.uniform(-0.1 * h, 1.1 * h)
        a = rng.uniform(0, np.pi)
        ca, sa = np.cos(a), np.sin(a)
        reach = 1.05 * length
        x0, x1 = int(max(0, cx - reach)), int(min(w, cx + reach + 1))
        y0, y1 = int(max(0, cy - reach)), int(min(h, cy + reach + 1))
        if x0 >= x1 or y0 >= y1:
            continue
        yy, xx = np.mgrid[y0:y1, x0:x1].astype(np.float64)
        along = (xx - cx) * ca + (yy - cy) * sa
        d = -(xx - cx) * sa + (yy - cy) * ca
        win = np.clip(1 - (along / length) ** 2, 0, 1) ** 2 \
            * np.clip(1 - (d / (0.8 * length)) ** 2, 0, 1) ** 2
        sign = rng.choice([-1.0, 1.0])
        height[y0:y1, x0:x1] += sign * 0.22 * np.sqrt(d * d + round_) * win
    return height


PAPER_VARIANTS = {
    1: dict(kind="kraft", colour="#8a6a48", mean=0.32, light=(-0.6, -0.7, 1.0)),
    2: dict(kind="black", colour="#2a2a2d", mean=0.2, light=(0.7, -0.6, 0.8)),
    3: dict(kind="handmade", colour="#9a9080", mean=0.36, light=(-0.4, -0.8, 0.6)),
    4: dict(kind="corrugated", colour="#8a6844", mean=0.3, light=(-0.3, -0.9, 0.55)),
    5: dict(kind="folded", colour="#8f7f62", mean=0.34, light=(-0.5, -0.6, 0.7)),
}


def paper(variant, rng):
    p = PAPER_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    fibre = noise2(rng, shape, 1.5 * s, 1.5 * s)
    tooth = blurred_noise(rng, shape, 0.7 * s)
    cloud = fbm(rng, shape, 30 * s, octaves=4)
    albedo = 1 + 0.04 * fibre + 0.03 * tooth + 0.05 * cloud
    height = 0.25 * s * fibre + 0.15 * s * tooth
    if kind in ("kraft", "black"):
        height = 0.4 * height
    colour = None

    if kind in ("kraft", "black"):
        height = height + _crumple(rng, shape, 1300, (120 if kind == "kraft" else 90) * s)
        if kind == "kraft":
            # Long recycled fibres show as darker flecks.
            fl = smoothstep(1.8, 2.5, noise2(rng, shape, 6 * s, 1.2 * s))
            albedo = albedo - 0.2 * fl
    elif kind == "handmade":
        # Pulp with long fibres and a few pressed petals.
        paths = crack_paths(rng, shape, 260, 10, 4 * s, 0.25, branch=0.0)
        fib = blur(lines_mask(shape, paths, 1.0 * s), 0.6 * s)
        albedo = albedo + 0.18 * fib + 0.08 * fbm(rng, shape, 60 * s, octaves=5)
        height = height + 1.2 * s * fib + 2.0 * s * fbm(rng, shape, 40 * s, octaves=4)
        colour = hexrgb(p["colour"]) * albedo[:, :, None]
        for _ in range(9):
            cx, cy = rng.uniform(0, w), rng.uniform(0, h)
            r = np.hypot(x - cx, y - cy) / (rng.uniform(10, 22) * s)
            ang = np.arctan2(y - cy, x - cx)
            petal = smoothstep(1.0, 0.8, r / (0.6 + 0.4 * np.abs(np.cos(2.5 * ang + rng.uniform(0, 3)))))
            pc = [hexrgb("#7a3040"), hexrgb("#8a6a2a"), hexrgb("#5a6a3a")][rng.integers(0, 3)]
            colour = mix(colour, pc * (0.9 + 0.2 * fibre[:, :, None]), 0.7 * petal)
        # Deckle edge along the bottom.
        edge = 0.9 * h + 6 * s * fbm(rng, shape, 10 * s, octaves=3)
        below = smoothstep(edge - 1.5 * s, edge + 1.5 * s, y)
        colour = mix(colour, hexrgb("#2a2622"), below)
        height = height * (1 - below)
    elif kind == "corrugated":
        # Torn corrugated board: exposed flutes, with the liner left on
        # above a torn, frayed edge.
        period = 16 * s
        flute = np.sin(2 * np.pi * x / period)
        tear = 0.38 * h + 45 * s * noise2(rng, (1, w), 200 * s, 1) \
            + 15 * s * noise2(rng, (1, w), 50 * s, 1) + 5 * s * noise2(rng, (1, w), 6 * s, 1)
        liner = smoothstep(tear + 1.5 * s, tear - 1.5 * s, y)
        fray = np.exp(-((y - tear) / (3 * s)) ** 2)
        height = (1 - liner) * (4 * s * flute - 6 * s) + liner * (1.5 * s * fibre) \
            + height
        albedo = albedo * (1 + liner * 0.15) * (1 - 0.3 * (1 - liner) * (flute < -0.6))
        albedo = albedo + 0.35 * fray * (tooth > 0)
        colour = hexrgb(p["colour"]) * albedo[:, :, None]
        print_ = (liner > 0.5) & (np.abs(((x - 0.55 * w) / (90 * s))) < 1) & \
            (np.abs((y - 0.17 * h) / (26 * s)) < 1)
        colour = colour * (1 - 0.35 * blur(print_.astype(np.float64), 1.5 * s))[:, :, None]
    elif kind == "folded":
        # An old letter folded in three and in half, with foxing.
        folds = np.zeros(shape)
        for fx in (w / 3.0, 2 * w / 3.0):
            folds += np.exp(-((x - fx) / (2.0 * s)) ** 2)
            height = height + 6 * s * np.abs(x - fx) / w
        folds += np.exp(-((y - h / 2) / (2.0 * s)) ** 2)
        tent = 6 * s * (np.abs(np.sin(np.pi * 3 * x / w)) * 0.5 + np.abs(np.sin(np.pi * 2 * y / h)) * 0.5)
        height = 0.4 * height + tent + 0.3 * s * cloud
        fox = smoothstep(2.0, 2.8, blurred_noise(rng, shape, 4 * s))
        stain = smoothstep(0.3, 1.3, fbm(rng, shape, 200 * s, octaves=5))
        albedo = albedo * (1 - 0.3 * folds) * (1 - 0.25 * fox) * (1 - 0.2 * stain)
        # Faded ruled lines.
        ruled = np.exp(-(((y % (28 * s)) - 14 * s) / (1.1 * s)) ** 2) * (x > 0.1 * w)
        colour = hexrgb(p["colour"]) * albedo[:, :, None]
        colour = mix(colour, hexrgb("#4a5a6a") * albedo[:, :, None], 0.5 * ruled)
        # Faded handwriting on the lines: words of small looping strokes.
        strokes = []
        for row in np.arange(14 * s, h, 28 * s)[1:]:
            xw = 0.12 * w + rng.uniform(0, 30) * s
            end = w * rng.uniform(0.75, 0.95)
            while xw < end:
                word = rng.uniform(30, 90) * s
                pts = []
                for t in np.arange(0, word, 1.5 * s):
                    pts.append((xw + t, row - 6 * s - 5 * s * abs(np.sin(t / (3.2 * s) + rng.normal(0, 0.3)))
                                - (rng.random() < 0.04) * 6 * s))
                strokes.append(pts)
                xw += word + rng.uniform(10, 20) * s
        ink = blur(lines_mask(shape, strokes, 1.4 * s), 0.6 * s)
        ink = np.clip(1.6 * ink, 0, 1) * (0.6 + 0.4 * smoothstep(-1, 1, fbm(rng, shape, 120 * s, octaves=3)))
        colour = mix(colour, hexrgb("#2a1c16") * albedo[:, :, None], 0.85 * ink)
        edge_dark = smoothstep(0.4, 0.0, np.minimum(x / w, 1 - x / w) * 6)
        colour = colour * (1 - 0.3 * edge_dark)[:, :, None]
    if colour is None:
        colour = hexrgb(p["colour"]) * albedo[:, :, None]
    bright, spec = shade(height, p["light"], ambient=0.35, diffuse=0.65, specular=0.02,
                         shininess=8.0)
    if kind in ("kraft", "black"):
        shadow = np.ones(shape)
    else:
        shadow = cast_shadow(height, p["light"], steps=20 * s, softness=3 * s)
    rgb = colour * (bright * (0.6 + 0.4 * shadow))[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35)


def _bokeh(rng, shape, count, palette, rmin, rmax, base):
    """Out-of-focus lights behind the glass: soft discs on a dark scene."""
    h, w = shape
    img = np.zeros((h, w, 3)) + hexrgb(base)
    cols = [hexrgb(c) for c in palette]
    for _ in range(count):
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        r = rng.uniform(rmin, rmax)
        c = cols[rng.integers(0, len(cols))] * rng.uniform(0.3, 1.0)
        x0, x1 = int(max(0, cx - r - 4)), int(min(w, cx + r + 5))
        y0, y1 = int(max(0, cy - r - 4)), int(min(h, cy + r + 5))
        if x0 >= x1 or y0 >= y1:
            continue
        yy, xx = np.mgrid[y0:y1, x0:x1]
        d = np.hypot(xx - cx, yy - cy)
        soft = scale()
        disc = smoothstep(r + soft, r - soft, d) * (0.7 + 0.3 * (d / r) ** 2)
        img[y0:y1, x0:x1] += disc[:, :, None] * c * 0.6
    return img


def _room(rng, shape, blur_px):
    """What stands behind a glass partition: a window with glazing bars at
    the back, a wall, a shelf of books, a lamp and a large plant, a little
    out of focus."""
    s = scale()
    h, w = shape
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    # Back wall, lit from the window.
    img = np.zeros((h, w, 3)) + hexrgb("#3a3632") * (0.75 + 0.35 * (1 - x / w))[:, :, None]
    img *= (1 + 0.04 * fbm(rng, shape, 80 * s, octaves=3))[:, :, None]
    # The window: sky bright at the top, trees outside lower down,
    # divided by glazing bars.
    wx0, wx1, wy0, wy1 = 0.06 * w, 0.46 * w, 0.08 * h, 0.72 * h
    inside = (x > wx0) & (x < wx1) & (y > wy0) & (y < wy1)
    outside = ramp(y / h, [(0.0, "#dfe6ea"), (0.35, "#c8d2d6"), (0.55, "#8a9a86"), (0.72, "#4a5a40")])
    trees = smoothstep(0.2, 0.8, fbm(rng, shape, 40 * s, octaves=5) + 1.6 * (y / h) - 0.7)
    outside = mix(outside, hexrgb("#3e4a34"), 0.8 * trees)
    img = np.where(inside[:, :, None], outside, img)
    bar = 5 * s
    for bx in np.linspace(wx0, wx1, 4):
        img = mix(img, hexrgb("#e8e6e0") * 0.55, (np.abs(x - bx) < bar) & (y > wy0 - bar) & (y < wy1 + bar))
    for by in np.linspace(wy0, wy1, 3):
        img = mix(img, hexrgb("#e8e6e0") * 0.55, (np.abs(y - by) < bar) & (x > wx0 - bar) & (x < wx1 + bar))
    # Shelf with books on the right.
    shelf_y = 0.52 * h
    sx0, sx1 = 0.58 * w, 0.98 * w
    img = mix(img, hexrgb("#4a3422"), (np.abs(y - shelf_y) < 6 * s) & (x > sx0) & (x < sx1))
    bx = sx0 + 4 * s
    pal = [hexrgb(c) for c in ("#7a2a22", "#2a4a6a", "#c8b890", "#3a5a3a", "#8a6a2a", "#2a2a30", "#a05a30")]
    while bx < sx1 - 10 * s:
        bw = rng.uniform(9, 22) * s
        bh = rng.uniform(0.13, 0.2) * h
        book = (x > bx) & (x < bx + bw - 1.5 * s) & (y < shelf_y - 6 * s) & (y > shelf_y - 6 * s - bh)
        img = mix(img, pal[rng.integers(0, len(pal))] * rng.uniform(0.6, 1.0), book)
        bx += bw
    # A lamp: warm shade and its glow on the wall.
    lx, ly = 0.7 * w, 0.2 * h
    glow = np.exp(-(((x - lx) / (0.12 * w)) ** 2 + ((y - ly) / (0.2 * h)) ** 2))
    img = img + (0.35 * glow)[:, :, None] * hexrgb("#f0b060")
    # Its drum shade, lit from inside.
    shade_ = (np.abs(x - lx) < 34 * s) & (np.abs(y - ly) < 22 * s)
    img = mix(img, hexrgb("#f6d49a") * (0.8 + 0.2 * np.cos((x - lx) / (34 * s)))[:, :, None], shade_)
    img = mix(img, hexrgb("#2a2420"), (np.abs(x - lx) < 2.5 * s) & (y > ly) & (y < 0.52 * h))
    # A sofa under the shelf, its cushions catching the window light.
    sofa = (x > 0.52 * w) & (x < 0.97 * w) & (y > 0.64 * h) & (y < 0.88 * h)
    cushion = 0.75 + 0.25 * np.abs(np.sin(np.pi * (x - 0.52 * w) / (0.15 * w)))
    top_lit = 1 + 0.35 * smoothstep(0.7 * h, 0.64 * h, y)
    img = mix(img, hexrgb("#5a2a24") * (cushion * top_lit)[:, :, None], sofa)
    # A plant in front of everything: dark leaves against the window.
    plant = np.zeros((h, w))
    for _ in range(26):
        cx, cy = rng.normal(0.34 * w, 0.08 * w), rng.uniform(0.3 * h, 0.95 * h)
        a = rng.uniform(0, np.pi)
        ln, wd = rng.uniform(60, 120) * s, rng.uniform(16, 28) * s
        u = (x - cx) * np.cos(a) + (y - cy) * np.sin(a)
        v = -(x - cx) * np.sin(a) + (y - cy) * np.cos(a)
        plant = np.maximum(plant, (np.abs(u) / ln) ** 2 + (np.abs(v) / wd) ** 2 < 1)
    stem = (np.abs(x - 0.34 * w - 0.03 * (y - h)) < 3 * s) & (y > 0.5 * h)
    plant = np.maximum(plant, stem)
    img = mix(img, hexrgb("#1c2a18") * (1 + 0.2 * fbm(rng, shape, 20 * s, octaves=3))[:, :, None], plant)
    # Floor.
    img = mix(img, hexrgb("#2a2420"), smoothstep(0.86 * h, 0.9 * h, y))
    return np.stack([blur(img[:, :, c], blur_px) for c in range(3)], axis=-1)


def _reeded(rng, p):
    """Fluted (reeded) glass in a door: every reed is a small cylindrical
    lens that shows a narrow, mirrored slice of the room behind, so upright
    things break into strips while level edges run on across the reeds.
    Each reed also catches the room's light on its front."""
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    scene = _room(rng, shape, 2.5 * s)
    flute = 18 * s
    k = np.floor(x / flute)
    t = (x - (k + 0.5) * flute) / (flute / 2)
    # The lens flips the slice and spreads it over about three reeds.
    curve = np.arcsin(np.clip(t, -1, 1)) / (np.pi / 2)
    sx = (k + 0.5) * flute - curve * flute * 2.2
    rgb = sample(scene, sx, y + 2 * s * t * t)
    # Between reeds the glass turns away: dark valleys with a thin bright
    # rim; on each reed a highlight of the room's light, always at the
    # same place, and a soft sheen beside it.
    valley = smoothstep(0.82, 1.0, np.abs(t))
    rgb = rgb * (1 - 0.55 * valley)[:, :, None]
    hl = 0.22 * np.exp(-((t + 0.5) / 0.07) ** 2) + 0.06 * np.exp(-((t + 0.2) / 0.3) ** 2)
    hl = hl * (0.6 + 0.4 * smoothstep(1.0, 0.0, y / h))
    rim = 0.08 * np.exp(-((np.abs(t) - 0.93) / 0.03) ** 2)
    rgb = rgb + (hl + rim)[:, :, None] * np.array([0.95, 0.97, 1.0])
    # Faint smudges and dust on the front.
    rgb = rgb * (1 + 0.04 * fbm(rng, shape, 60 * s, octaves=4))[:, :, None]
    rgb = rgb * np.array([0.94, 1.0, 0.98])
    return develop(rgb, mean=p["mean"], vig=0.3, knee=0.65)


GLASS_VARIANTS = {
    1: dict(kind="reeded", mean=0.22),
    2: dict(kind="rain", mean=0.2),
    3: dict(kind="blocks", mean=0.27),
    4: dict(kind="cracked", mean=0.2),
    5: dict(kind="hammered", mean=0.26),
}


def glass(variant, rng):
    p = GLASS_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]

    if kind == "reeded":
        return _reeded(rng, p)

    if kind == "rain":
        scene = _bokeh(rng, shape, 90, ["#f0b050", "#d04030", "#50a0f0", "#f0f0d0", "#40d090"],
                       12 * s, 50 * s, "#080a10")
        blurred = np.stack([blur(scene[:, :, c], 12 * s) for c in range(3)], axis=-1)
        sharp = np.stack([blur(scene[:, :, c], 3 * s) for c in range(3)], axis=-1)
        rgb = blurred.copy()
        # Drops: each a small lens showing the scene upside down.
        for i in range(900):
            r = (rng.pareto(2.2) + 1) * 3.5 * s
            r = min(r, 26 * s)
            cx, cy = rng.uniform(0, w), rng.uniform(0, h)
            el = rng.uniform(1.0, 1.3)
            x0, x1 = int(max(0, cx - r - 3)), int(min(w, cx + r + 4))
            y0, y1 = int(max(0, cy - r * el - 3)), int(min(h, cy + r * el + 4))
            if x0 >= x1 or y0 >= y1:
                continue
            yy, xx = np.mgrid[y0:y1, x0:x1].astype(np.float64)
            dx, dy = (xx - cx) / r, (yy - cy) / (r * el)
            d = np.hypot(dx, dy)
            m = smoothstep(1.0, 0.85, d)
            if not m.any():
                continue
            look = sample(sharp, cx - dx * r * 6, cy - dy * r * 6)
            rim = smoothstep(0.55, 1.0, d) * m
            hl = np.exp(-(((dx + 0.35) ** 2 + (dy + 0.4) ** 2) / 0.02)) * m
            drop = look * (1 - 0.7 * rim)[:, :, None] + (0.35 * hl)[:, :, None]
            reg = rgb[y0:y1, x0:x1]
            reg[:] = reg * (1 - m[:, :, None]) + drop * m[:, :, None]
        return develop(rgb, mean=p["mean"], vig=0.3, knee=0.62)

    if kind == "blocks":
        bs = 150 * s
        ox, oy = rng.uniform(0, bs, 2)
        lx, ly = (x + ox) % bs - bs / 2, (y + oy) % bs - bs / 2
        bid = (np.floor((x + ox) / bs) * 5 + np.floor((y + oy) / bs) * 11).astype(np.intp) % 53
        # Pressed blocks: concentric ripples in the middle, a flat rim.
        r = np.hypot(lx, ly)
        rip = np.sin(r / (6 * s) + rng.uniform(0, 6, 53)[bid]) * smoothstep(0.48 * bs, 0.3 * bs, np.maximum(np.abs(lx), np.abs(ly)))
        gy, gx = np.gradient(rip * 4 * s)
        # Behind the blocks: a street at dusk, lamps and a dark fence.
        scene = _bokeh(rng, shape, 45, ["#f0c070", "#e08040", "#a0c0e0"], 15 * s, 40 * s, "#141a1e")
        scene += (smoothstep(0.5 * h, 0.0, y) * 0.25)[:, :, None] * hexrgb("#8aa0a8")
        bars = (np.abs(((x + 0.3 * y) % (70 * s)) - 35 * s) < 5 * s)
        scene = scene * (1 - 0.8 * bars)[:, :, None]
        scene = np.stack([blur(scene[:, :, c], 2 * s) for c in range(3)], axis=-1)
        rgb = sample(scene, x + 40 * gx * s, y + 40 * gy * s)
        edge = np.maximum(np.abs(lx), np.abs(ly)) / (bs / 2)
        bevel = smoothstep(0.86, 0.95, edge)
        joint = smoothstep(0.95, 0.97, edge)
        rgb = rgb * (1 + 0.5 * bevel * (lx + ly < 0))[:, :, None] * (1 - 0.3 * bevel)[:, :, None]
        rgb = mix(rgb, hexrgb("#50524f") * (1 + 0.1 * blurred_noise(rng, shape, 1.0 * s))[:, :, None], joint)
        rgb = rgb * np.array([0.88, 1.0, 0.96])
        return develop(rgb, mean=p["mean"], vig=0.35, knee=0.65)

    if kind == "cracked":
        scene = np.zeros((h, w, 3)) + hexrgb("#14181e")
        scene += (np.exp(-(((x - 0.75 * w) / (0.3 * w)) ** 2 + ((y - 0.2 * h) / (0.4 * h)) ** 2)) * 0.35)[:, :, None] \
            * hexrgb("#9fb4c8")
        scene += (smoothstep(0.3, 1.2, fbm(rng, shape, 120 * s, octaves=3)) * 0.12)[:, :, None]
        ix, iy = 0.38 * w, 0.45 * h
        radial = []
        for k in range(16):
            a = 2 * np.pi * k / 16 + rng.normal(0, 0.12)
            radial += crack_paths(rng, shape, 1, 70, 12 * s, 0.06, branch=0.03,
                                  start=(ix, iy), angle=a)
        rings = []
        for rr in (40, 95, 170, 270):
            pts = []
            ang = np.linspace(0, 2 * np.pi, 90)
            rad = rr * s * (1 + 0.08 * np.cumsum(rng.normal(0, 0.15, 90)))
            for a_, r_ in zip(ang, rad):
                pts.append((ix + r_ * np.cos(a_), iy + r_ * np.sin(a_)))
            # Ring cracks break off between radial ones.
            cut = rng.integers(0, 90)
            pts = pts[cut:] + pts[:cut]
            keep = int(rng.uniform(0.4, 0.8) * len(pts))
            rings.append(pts[:keep])
        cr = lines_mask(shape, radial + rings, 1.5 * s)
        halo = blur(cr, 3 * s)
        # Shards each refract a little differently.
        dxy = fbm(rng, shape, 80 * s, octaves=2) * 6 * s
        rgb = sample(scene, x + dxy, y - dxy)
        rgb = rgb + (0.5 * cr + 0.6 * halo)[:, :, None] * hexrgb("#b8c8d8")
        r = np.hypot(x - ix, y - iy)
        crush = smoothstep(30 * s, 5 * s, r)
        rgb = rgb + crush[:, :, None] * 0.25
        return develop(rgb, mean=p["mean"], vig=0.3, knee=0.62)

    # Leaded cathedral glass, lit from behind: coloured panes of hammered
    # glass held by dark lead cames.
    scene = np.zeros((h, w, 3)) + 0.12
    scene += (smoothstep(0.0, 1.0, 1 - np.hypot((x - 0.7 * w) / w, (y - 0.3 * h) / h) * 1.4) * 0.7)[:, :, None]
    branches = lines_mask(shape, crack_paths(rng, shape, 10, 60, 9 * s, 0.2, branch=0.08), 5 * s)
    scene = scene * (1 - 0.6 * blur(branches, 4 * s))[:, :, None]
    scene = np.stack([blur(scene[:, :, c], 3 * s) for c in range(3)], axis=-1)
    dimples = _dimples(rng, shape, 22 * s, 9 * s)
    gy, gx = np.gradient(blur(dimples, 1.5 * s))
    light = sample(scene, x + 60 * s * gx, y + 60 * s * gy)
    f1, f2, ids, px, py, n = cells(rng, shape, 120 * s, 90 * s, jitter=0.8)
    panes = np.array([hexrgb(c) for c in ("#8a1c22", "#1f3f8a", "#c0862a", "#2a6a3a",
                                          "#6a2a7a", "#b0a070", "#1a6a70")])
    col = panes[rng.integers(0, len(panes), n)][ids]
    col = col * (1 + 0.2 * fbm(rng, shape, 40 * s, octaves=3))[:, :, None]
    rgb = light * col * 1.3
    nx, ny, nz = normals(dimples)
    spec = np.clip(nx * -0.5 + ny * -0.6 + nz * 0.6, 0, 1) ** 40
    rgb = rgb + (0.12 * spec)[:, :, None]
    came = smoothstep(5 * s, 3 * s, f2 - f1)
    came_h = np.sqrt(np.clip(1 - ((f2 - f1) / (5 * s)) ** 2, 0, 1))
    lead = hexrgb("#2a2c2e") * (0.5 + 0.5 * came_h)[:, :, None]
    rgb = mix(rgb, lead, came)
    return develop(rgb, mean=p["mean"], vig=0.35, knee=0.62)


def _waves(rng, X, Z, count, wind, spread, lmin, lmax, steep):
    """Sum of travelling sine waves from one wind direction."""
    height = np.zeros(X.shape)
    for _ in range(count):
        lam = np.exp(rng.uniform(np.log(lmin), np.log(lmax)))
        a = wind + rng.normal(0, spread)
        k = 2 * np.pi / lam
        ph = k * (X * np.cos(a) + Z * np.sin(a)) + rng.uniform(0, 2 * np.pi)
        # Sharper crests than troughs, as on real water.
        wave = np.sin(ph) + steep * np.sin(2 * ph - np.pi / 2)
        height += lam * 0.02 * wave
    return height


def _caustics(rng, height, reach, shape):
    """Light focused by a wavy surface onto the floor: move a grid of rays
    by the surface slope and count where they land."""
    h, w = shape
    gy, gx = np.gradient(height)
    ys, xs = np.mgrid[0:h, 0:w]
    tx = np.clip(np.rint(xs + reach * gx).astype(np.intp), 0, w - 1)
    ty = np.clip(np.rint(ys + reach * gy).astype(np.intp), 0, h - 1)
    acc = np.bincount((ty * w + tx).ravel(), minlength=h * w).astype(np.float64)
    return blur(acc.reshape(h, w), 0.5 * scale())


def _ground_rays(tilt, fov=58.0):
    """A camera above a level surface, tilted down by `tilt` degrees: per
    pixel the unit ray (x right, y up, z ahead), the distance along it to
    the surface for a camera one unit high, and the focal length in pixels."""
    h, w = render_shape()
    y, x = coords()
    f = 0.5 * w / np.tan(np.radians(fov) / 2)
    u, v = (x - w / 2) / f, (y - h / 2) / f
    ct, st = np.cos(np.radians(tilt)), np.sin(np.radians(tilt))
    rx, ry, rz = u, -v * ct - st, ct - v * st
    n = np.sqrt(rx * rx + ry * ry + rz * rz)
    rx, ry, rz = rx / n, ry / n, rz / n
    dist = 1.0 / np.clip(-ry, 1e-4, None)
    return rx, ry, rz, dist, f


def _fresnel(cos_i):
    """Schlick's reflectance of water."""
    return 0.02 + 0.98 * (1.0 - np.clip(cos_i, 0.0, 1.0)) ** 5


def _sea(rng, p):
    """Open water seen from a boat under a low evening sun.  The waves are a
    sum of wind waves over the surface itself; each wave is faded out where
    it becomes finer than a pixel, and what it would have added to the
    roughness widens the sun's reflection instead, so the distance turns
    into a smooth sheen instead of noise, as in a photograph."""
    h, w = render_shape()
    rx, ry, rz, dist, f = _ground_rays(tilt=19.0)
    # Metres on the surface, the camera 2.5 m above it.
    X, Z = rx * dist * 2.5, rz * dist * 2.5
    # Ground covered by one pixel, across and along the view.
    foot_x = dist * 2.5 / f
    foot_z = foot_x / np.clip(-ry, 0.02, None)
    hx = np.zeros((h, w))
    hz = np.zeros((h, w))
    crest = np.zeros((h, w))
    lost = np.zeros((h, w))
    wind = 0.35
    for i in range(90):
        lam = np.exp(rng.uniform(np.log(0.1), np.log(6.0)))
        a = wind + rng.normal(0, 0.55 if lam > 1 else 0.9)
        k = 2 * np.pi / lam
        ka, kb = k * np.cos(a), k * np.sin(a)
        # Slope spectrum: longer waves a little steeper.
        steep = 0.04 * rng.uniform(0.5, 1.2)
        amp = steep / k
        ph = ka * X + kb * Z + rng.uniform(0, 2 * np.pi)
        # Phase change per pixel; beyond a quarter turn the wave aliases.
        step = np.abs(ka) * foot_x + np.abs(kb) * foot_z
        keep = np.exp(-(step / 0.9) ** 2)
        c = np.cos(ph) * keep
        hx += amp * ka * c
        hz += amp * kb * c
        crest += amp * np.sin(ph) * keep / 0.15
        lost += (amp * k) ** 2 * 0.5 * (1 - keep * keep)
    # Normal of the surface y = height(x, z), and the mirror ray.
    nx, ny, nz = -hx, np.ones((h, w)), -hz
    nn = np.sqrt(nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx / nn, ny / nn, nz / nn
    dn = rx * nx + ry * ny + rz * nz
    qx, qy, qz = rx - 2 * dn * nx, ry - 2 * dn * ny, rz - 2 * dn * nz
    fres = _fresnel(-dn)
    # Evening sky: pale and warm at the horizon, blue-grey overhead.  Rays
    # thrown back down by steep facets see other water, so they get the
    # colour of the sea near the horizon.
    elev = np.degrees(np.arcsin(np.clip(qy, -1, 1)))
    sky = ramp(elev, [(-20, "#0c1a22"), (-6, "#2a3640"), (0, "#7c8286"), (4, "#8e8e8a"),
                      (14, "#6c7684"), (30, "#4c5a6c"), (70, "#2e3a4c")])
    sun_dir = np.array([0.30, 0.15, 0.94])
    sun_dir = sun_dir / np.linalg.norm(sun_dir)
    cos_sun = qx * sun_dir[0] + qy * sun_dir[1] + qz * sun_dir[2]
    ang = np.degrees(np.arccos(np.clip(cos_sun, -1, 1)))
    sky = sky + (0.5 * np.exp(-(ang / 9.0) ** 2) + 0.2 * np.exp(-(ang / 25.0) ** 2))[:, :, None] \
        * hexrgb("#e0b070")
    # The sun itself is small; its reflection spreads by the lost slopes,
    # keeping its power.
    spread = np.sqrt(1.0 + (np.degrees(np.sqrt(2 * lost))) ** 2)
    glint = 16.0 * np.exp(-(ang / spread) ** 2) / spread ** 2
    # Light scattered inside the crests, which face the camera.
    water = hexrgb("#071c25") * (1 + 0.25 * np.clip(crest, -0.6, 1.2))[:, :, None]
    rgb = mix(water, sky, fres) + (fres * glint)[:, :, None] * hexrgb("#ffe2b0")
    # Haze towards the horizon.
    haze = 1 - np.exp(-dist / 60.0)
    rgb = mix(rgb, hexrgb("#7d8084"), 0.6 * haze)
    return develop(rgb, mean=p["mean"], vig=0.3, knee=0.6)


def _rain(rng, p):
    """Rain on a pond under trees, looked down on at an angle.  Every drop
    that fell a moment ago sends out a ring of a wave or two, a capillary
    wave of about 1.5 cm that weakens as it spreads; the rings are laid on
    the surface itself, so they narrow into ellipses with distance.  The
    water mirrors an overcast sky through the leaves overhead."""
    h, w = render_shape()
    tilt, cam = 52.0, 1.4
    rx, ry, rz, dist, f = _ground_rays(tilt=tilt)
    X, Z = rx * dist * cam, rz * dist * cam
    ct, st = np.cos(np.radians(tilt)), np.sin(np.radians(tilt))

    def to_screen(px, pz):
        """Surface point -> render pixel (inverse of _ground_rays)."""
        cy = -cam * ct + pz * st
        cz = cam * st + pz * ct
        return w / 2 + f * px / cz, h / 2 - f * cy / cz

    hx = np.zeros((h, w))
    hz = np.zeros((h, w))
    # A breath of wind: faint long ripples under the rings.
    for _ in range(12):
        lam = rng.uniform(0.04, 0.3)
        a = rng.uniform(0, 2 * np.pi)
        k = 2 * np.pi / lam
        c = np.cos(k * (X * np.cos(a) + Z * np.sin(a)) + rng.uniform(0, 2 * np.pi))
        amp = 0.004 * rng.uniform(0.5, 1.0) / k
        hx += amp * k * np.cos(a) * c
        hz += amp * k * np.sin(a) * c
    x0, x1, z0, z1 = X.min(), X.max(), Z.min(), Z.max()
    count = int(45 * (x1 - x0) * (z1 - z0))
    for _ in range(count):
        px, pz = rng.uniform(x0 - 0.2, x1 + 0.2), rng.uniform(z0 - 0.2, z1 + 0.2)
        age = rng.random()
        front = 0.01 + 0.26 * age          # metres the ring has run
        lam = rng.uniform(0.011, 0.017)
        amp = 0.0008 * rng.uniform(0.5, 1.5) * np.exp(-front / 0.08) \
            * np.sqrt(0.02 / (front + 0.02))
        reach = front + 3 * lam
        sx = [to_screen(px + dx, pz + dz)[0] for dx in (-reach, reach) for dz in (-reach, reach)]
        sy = [to_screen(px + dx, pz + dz)[1] for dx in (-reach, reach) for dz in (-reach, reach)]
        a0, a1 = int(max(0, min(sx))), int(min(w, max(sx) + 2))
        b0, b1 = int(max(0, min(sy))), int(min(h, max(sy) + 2))
        if a0 >= a1 or b0 >= b1:
            continue
        dx, dz = X[b0:b1, a0:a1] - px, Z[b0:b1, a0:a1] - pz
        r = np.sqrt(dx * dx + dz * dz) + 1e-6
        # The leading crest is the strongest; a weaker one trails it.
        q = (r - front) / lam
        g = 0.6
        trail = 0.4 * (front > 0.04)
        env = np.exp(-(q / g) ** 2) + trail * np.exp(-((q + 2.0) / g) ** 2)
        denv = -2 * q / g ** 2 * np.exp(-(q / g) ** 2) \
            - trail * 2 * (q + 2.0) / g ** 2 * np.exp(-((q + 2.0) / g) ** 2)
        phase = 2 * np.pi * q
        dh = amp * (2 * np.pi * np.cos(phase) * env + np.sin(phase) * denv) / lam
        if front < 0.03:
            # A drop that has only just landed still stands up in the middle.
            bump = np.exp(-(r / 0.005) ** 2)
            dh = dh - 0.002 * 2 * r / 0.005 ** 2 * bump
        hx[b0:b1, a0:a1] += dh * dx / r
        hz[b0:b1, a0:a1] += dh * dz / r
    nx, ny, nz = -hx, np.ones((h, w)), -hz
    nn = np.sqrt(nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx / nn, ny / nn, nz / nn
    dn = rx * nx + ry * ny + rz * nz
    qx, qy, qz = rx - 2 * dn * nx, ry - 2 * dn * ny, rz - 2 * dn * nz
    fres = _fresnel(-dn)
    # The canopy overhead, 7 m up: leaves and branches against a bright
    # overcast sky, out of focus as seen in the water.
    up = 7.0 / np.clip(qy, 0.05, None)
    cx_, cz_ = X + qx * up, Z + qz * up
    size = 1024
    ext = 14.0
    canopy = fbm(rng, (size, size), 90, octaves=6, gain=0.6) \
        + 0.5 * blurred_noise(rng, (size, size), 3.0)
    leaves = smoothstep(0.1, 0.5, canopy)
    limbs = lines_mask((size, size), crack_paths(rng, (size, size), 7, 60, 14, 0.25,
                                                 branch=0.07), 7)
    cover = np.clip(leaves + blur(limbs, 2.0), 0, 1)
    cover = blur(cover, 1.2)
    sx_ = (cx_ / ext + 0.5) * (size - 1)
    sz_ = (cz_ / ext + 0.3) * (size - 1)
    # Leaves in the light are not all equally dark, and the cloud is
    # brighter in some places than others.
    leafy = 0.8 + 0.2 * blurred_noise(rng, (size, size), 1.5) + 0.15 * fbm(rng, (size, size), 30, octaves=3)
    cloud = 1 + 0.08 * fbm(rng, (size, size), 200, octaves=3)
    shade_ = sample(cover * leafy, sx_, sz_)
    sky = mix(hexrgb("#d0d6da") * sample(cloud, sx_, sz_)[:, :, None], hexrgb("#131a12"),
              np.clip(0.92 * shade_, 0, 1))
    # Towards the horizon the trees close in.
    sky = sky * (0.3 + 0.7 * smoothstep(0.15, 0.75, qy))[:, :, None]
    water = hexrgb("#060a08")
    rgb = mix(water, sky, np.clip(fres * 9.0, 0, 1))
    return develop(rgb, mean=p["mean"], vig=0.3, knee=0.62)


WATER_VARIANTS = {
    1: dict(kind="sea", mean=0.22),
    2: dict(kind="pool", mean=0.3),
    3: dict(kind="drops", mean=0.2),
    4: dict(kind="rain", mean=0.2),
    5: dict(kind="stream", mean=0.27),
}


def water(variant, rng):
    p = WATER_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]

    if kind == "sea":
        return _sea(rng, p)
    if kind == "rain":
        return _rain(rng, p)

    if kind == "pool":
        height = _waves(rng, x, y, 24, 0.8, 1.2, 60 * s, 260 * s, 0.1)
        height = height + 1.5 * s * fbm(rng, shape, 60 * s, octaves=3)
        gy, gx = np.gradient(height)
        # Tiles seen through the moving surface.
        ts = 46 * s
        tx, ty = x + 25 * s * gx, y + 25 * s * gy
        mx, my = tx % ts, ty % ts
        grout = np.minimum(np.minimum(mx, ts - mx), np.minimum(my, ts - my))
        tile = mix(hexrgb("#1d6a86"), hexrgb("#0e3a4a"), 0.8 * smoothstep(2.5 * s, 1.0 * s, grout))
        tile = tile * (1 + 0.05 * blurred_noise(rng, shape, 1.2 * s))[:, :, None]
        c = _caustics(rng, height, 55 * s, shape)
        c = c / c.mean()
        c = np.clip(c - 0.5, 0, 4)
        rgb = tile * (0.6 + 0.25 * c)[:, :, None] + (0.04 * c)[:, :, None] * hexrgb("#c0f0ff")
        return develop(rgb, mean=p["mean"], vig=0.35, knee=0.62)

    if kind == "drops":
        height = np.zeros(shape)
        centres = [(0.4 * w, 0.55 * h, 200 * s, 22 * s), (0.8 * w, 0.3 * h, 110 * s, 16 * s),
                   (0.13 * w, 0.2 * h, 60 * s, 12 * s)]
        for cx, cy, front, lam in centres:
            reach = front + 6 * lam
            x0, x1 = int(max(0, cx - reach)), int(min(w, cx + reach + 1))
            y0, y1 = int(max(0, cy - reach)), int(min(h, cy + reach + 1))
            if x0 >= x1 or y0 >= y1:
                continue
            r = np.hypot(x[y0:y1, x0:x1] - cx, y[y0:y1, x0:x1] - cy)
            # A ring train: waves run out ahead and die away behind.
            train = front * 0.25 + 1.5 * lam
            env = np.exp(-((r - front) / train) ** 2)
            height[y0:y1, x0:x1] += lam * 0.5 * np.sin(2 * np.pi * (r - front) / lam) * env \
                * (40 * s / (front + 40 * s)) ** 0.5
        gy, gx = np.gradient(height)
        # A pond in a wood: sky and dark trees mirrored.
        scene = np.zeros((h, w, 3)) + hexrgb("#0d1410")
        gap = smoothstep(0.3, 0.9, fbm(rng, shape, 150 * s, octaves=5) + 0.6 * (1 - y / h) - 0.3)
        scene += gap[:, :, None] * hexrgb("#6a7a86")
        trunks = np.abs(np.sin((x + 40 * s * noise2(rng, shape, 400 * s, 200 * s)) / (55 * s))) ** 30
        scene *= (1 - 0.8 * trunks)[:, :, None]
        tint = np.array([0.8, 0.95, 0.9])
        scene = np.stack([blur(scene[:, :, c], 2 * s) for c in range(3)], axis=-1)
        bend = 80 * s
        rgb = sample(scene, x + bend * gx, y + bend * gy) * tint
        nx, ny, nz = normals(height)
        spec = np.clip(nx * -0.4 + ny * -0.7 + nz * 0.6, 0, 1) ** 60
        rgb = rgb + (0.5 * spec)[:, :, None]
        return develop(rgb, mean=p["mean"], vig=0.35, knee=0.6)

    # A clear, shallow stream running over pebbles, left to right.
    bed = np.zeros((h, w, 3)) + hexrgb("#6a5a40") * (1 + 0.12 * fbm(rng, shape, 10 * s, octaves=3)
                                                     + 0.06 * blurred_noise(rng, shape, 0.8 * s))[:, :, None]
    stones = np.zeros(shape)
    pal = np.array([hexrgb(c) for c in ("#6a5a48", "#4a443c", "#7a6a52", "#3a3630",
                                        "#5a5040", "#807060", "#5a3a2a")])
    for cell in (70, 34):
        f1, f2, ids, px, py, n = cells(rng, shape, cell * s, cell * 0.8 * s, jitter=0.9)
        rad = rng.uniform(0.45, 0.7, n)[ids] * cell * s
        keep = (rng.random(n) < (0.6 if cell == 70 else 0.3))[ids] & (stones <= 0)
        dome = np.sqrt(np.clip(1 - (f1 / rad) ** 2, 0, 1)) * keep
        col = pal[rng.integers(0, len(pal), n)][ids] * (1 + 0.1 * fbm(rng, shape, 14 * s, octaves=3))[:, :, None]
        bed = mix(bed, col, smoothstep(0.0, 0.15, dome))
        stones = np.maximum(stones, dome * cell * 0.2 * s)
    lit, _ = shade(stones, (-0.4, -0.6, 0.7), ambient=0.35, diffuse=0.65, specular=0, shininess=1)
    bed = bed * lit[:, :, None]
    # Deeper water towards the far bank: darker and greener.
    deep = smoothstep(0.2 * h, 1.0 * h, h - y)
    bed = mix(bed, bed * 0.35 + hexrgb("#0e1c14") * 0.5, 0.7 * deep)
    # The surface: ripples drawn out along the flow, and standing waves
    # just downstream of the stones that lie close beneath it.
    flow = noise2(rng, shape, 160 * s, 22 * s) * 3 * s + noise2(rng, shape, 60 * s, 9 * s) * 1.2 * s
    standing = np.roll(blur(stones, 6 * s, 3 * s), int(18 * s), axis=1)
    height = blur(flow, 1.5 * s) + 0.08 * standing
    gy, gx = np.gradient(height)
    seen = sample(bed, x + 25 * s * gx, y + 25 * s * gy)
    c = _caustics(rng, height, 70 * s, shape)
    c = np.clip(c / c.mean() - 0.7, 0, 3)
    rgb = seen * (0.65 + 0.3 * c)[:, :, None] * np.array([0.85, 0.95, 0.88])
    # Reflected canopy with sky between the leaves, smeared by the ripples.
    canopy = smoothstep(0.4, 1.0, fbm(rng, shape, 120 * s, octaves=5))
    sky = sample(canopy, x + 60 * s * gx, y + 60 * s * gy)
    rgb = rgb + (0.15 * sky * (0.3 + 0.7 * deep))[:, :, None] * hexrgb("#b8c8d0")
    nx, ny, nz = normals(height)
    glint = np.clip(nx * -0.3 + ny * -0.8 + nz * 0.5, 0, 1) ** 30
    rgb = rgb + (0.3 * glint)[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.35, knee=0.62)


def _trunk_shading():
    """A trunk filling the frame is round: it darkens towards both sides."""
    y, x = coords()
    h, w = render_shape()
    t = (x / w - 0.5) * 2
    return 0.55 + 0.45 * np.sqrt(np.clip(1 - (0.85 * t) ** 2, 0, 1))


BARK_VARIANTS = {
    1: dict(kind="oak", mean=0.22, light=(-0.7, -0.4, 0.55)),
    2: dict(kind="birch", mean=0.36, light=(-0.6, -0.5, 0.7)),
    3: dict(kind="pine", mean=0.24, light=(-0.6, -0.6, 0.55)),
    4: dict(kind="redwood", mean=0.24, light=(-0.55, -0.4, 0.95)),
    5: dict(kind="cherry", mean=0.24, light=(-0.6, -0.6, 0.7)),
}


def bark(variant, rng):
    p = BARK_VARIANTS[variant]
    s = scale()
    shape = h, w = render_shape()
    y, x = coords()
    kind = p["kind"]
    fine = blurred_noise(rng, shape, 0.8 * s)
    cyl = _trunk_shading()
    gloss = 0.0

    if kind == "oak":
        # Corky ridges split lengthwise by deep furrows and across into
        # blocks; rough, with lichen on the ridge tops.
        f1, f2, ids, px, py, n = cells(rng, shape, 34 * s, 34 * s, jitter=1.0, stretch=3.5)
        wob = 6 * s * fbm(rng, shape, 20 * s, octaves=4)
        gap = f2 - f1 + wob
        r = smoothstep(0, 16 * s, gap)
        height = 22 * s * r ** 0.8 + 3 * s * fbm(rng, shape, 8 * s, octaves=4) * r \
            + 3 * s * rng.random(n)[ids]
        colour = ramp(r + 0.25 * fine + 0.2 * fbm(rng, shape, 12 * s, octaves=3),
                      [(0, "#120e0b"), (0.3, "#2e2620"), (0.7, "#4e463c"), (1.1, "#625a4e")])
        lichen = smoothstep(0.6, 1.3, fbm(rng, shape, 50 * s, octaves=5)) * smoothstep(0.5, 0.9, r)
        colour = mix(colour, hexrgb("#66715a") * (1 + 0.2 * fine)[:, :, None], 0.6 * lichen)
    elif kind == "birch":
        colour = hexrgb("#b8b5ac") * (1 + 0.05 * fbm(rng, shape, 60 * s, octaves=4) + 0.015 * fine)[:, :, None]
        # Horizontal lenticels and dark fissured patches.
        lent = smoothstep(1.2, 2.0, noise2(rng, shape, 30 * s, 1.6 * s)) \
            * smoothstep(-0.5, 0.5, noise2(rng, shape, 80 * s, 60 * s))
        patch = smoothstep(0.9, 1.4, fbm(rng, shape, 90 * s, 40 * s, octaves=6, gain=0.6))
        fiss = smoothstep(0.85, 0.98, 1 - np.abs(noise2(rng, shape, 10 * s, 50 * s))) * patch
        dark = hexrgb("#1e1b19") * (1 + 0.3 * fine)[:, :, None]
        colour = mix(colour, dark, np.clip(0.85 * lent + 0.9 * patch, 0, 1))
        # Peeling strips show warm inner bark.
        peel = smoothstep(1.4, 1.8, noise2(rng, shape, 120 * s, 10 * s))
        colour = mix(colour, hexrgb("#8a5a3a"), 0.7 * peel)
        height = 0.4 * s * fine - 3 * s * lent - 4 * s * fiss + 3 * s * peel \
            + 5 * s * patch * (1 - np.abs(noise2(rng, shape, 20 * s, 30 * s)))
    elif kind == "pine":
        # Long flaky plates separated by dark fissures; each plate shows
        # the edges of thin scales peeling in layers.
        f1, f2, ids, px, py, n = cells(rng, shape, 60 * s, 60 * s, jitter=0.9, stretch=2.4)
        gap = f2 - f1
        wob = 4 * s * fbm(rng, shape, 15 * s, octaves=3)
        plate = smoothstep(2 * s, 9 * s, gap + wob)
        layers = _terraces(fbm(rng, shape, 30 * s, 60 * s, octaves=4) * 0.4 + 0.5, 4)
        height = 16 * s * plate + 5 * s * layers * plate + 0.6 * s * fbm(rng, shape, 5 * s, octaves=2)
        tone = rng.normal(0, 0.12, n)[ids]
        colour = ramp(layers + 0.1 * fine + tone, [(0, "#3a2016"), (0.4, "#6a3a22"), (0.8, "#8a5232"),
                                                   (1.2, "#5a3a2c")])
        colour = mix(colour, hexrgb("#4a4440"), 0.4 * smoothstep(0.2, 1.2, fbm(rng, shape, 40 * s, octaves=3)))
        colour = colour * (0.12 + 0.88 * plate)[:, :, None]
    elif kind == "redwood":
        # Thick fibrous bark: long ridges that part and rejoin around deep,
        # narrow furrows, made of short frayed fibres; the ridge tops
        # weathered grey, the furrows dark and red.  The fibres lean a
        # little this way and that as they run up the trunk.
        wx = x + 9 * s * noise2(rng, shape, 200 * s, 300 * s) + 2.5 * s * noise2(rng, shape, 30 * s, 60 * s)
        pad = int(40 * s)

        def along(a):
            return sample(np.pad(a, ((0, 0), (pad, pad)), mode="reflect"), wx + pad, y)
        # Two sets of furrows, leaning slightly apart, cross at sharp angles
        # and cut the ridges into long lenses; each furrow fades in and out.
        furrow = np.zeros(shape)
        for spacing, lean, width, depth in ((48, 0.09, 7.0, 1.0), (62, -0.11, 5.5, 0.9),
                                            (26, 0.02, 2.5, 0.45)):
            phase = (wx + lean * y) / (spacing * s) + 0.25 * noise2(rng, shape, 90 * s, 240 * s)
            field = np.sin(np.pi * phase)
            gy_, gx_ = np.gradient(field)
            d = np.abs(field) / (np.hypot(gx_, gy_) + 1e-6)
            wid = width * s * np.clip(0.7 + 0.5 * noise2(rng, shape, 40 * s, 120 * s), 0.25, 1.4)
            fade = smoothstep(-0.9, 0.2, noise2(rng, shape, 30 * s, 160 * s))
            furrow = np.maximum(furrow, depth * fade * np.clip(1 - d / wid, 0, 1) ** 1.3)
        top = 1 - furrow
        fibre = along(blurred_noise(rng, shape, 0.6 * s, 7 * s))
        fray = along(blurred_noise(rng, shape, 1.5 * s, 16 * s))
        grit = blurred_noise(rng, shape, 0.9 * s)
        strip = smoothstep(1.6, 2.2, along(blurred_noise(rng, shape, 3 * s, 50 * s)))
        height = -11 * s * furrow + 0.6 * s * fibre * (0.3 + top) + 0.5 * s * fray + 0.3 * s * grit \
            + 1.2 * s * strip
        colour = ramp(top + 0.1 * fibre + 0.1 * fray + 0.12 * fbm(rng, shape, 60 * s, 160 * s, octaves=3),
                      [(0.0, "#140906"), (0.35, "#3a170c"), (0.65, "#6a2e18"), (0.9, "#7a4630"),
                       (1.15, "#7c5a48")])
        weather = smoothstep(0.75, 1.0, top) * smoothstep(-0.2, 1.0, fbm(rng, shape, 90 * s, 220 * s, octaves=4))
        colour = mix(colour, hexrgb("#675c54") * (1 + 0.15 * fibre + 0.1 * grit)[:, :, None], 0.5 * weather)
        colour = mix(colour, hexrgb("#8a4a2e") * (1 + 0.1 * fibre)[:, :, None], 0.5 * strip * (1 - weather))
        colour = colour * ((1 + 0.08 * grit) * (1 - 0.5 * furrow))[:, :, None]
    else:  # cherry
        # Smooth, slightly glossy bark in horizontal bands, dotted with
        # raised corky lenticels; older bark tears and curls sideways.
        colour = hexrgb("#3e2420") * (1 + 0.1 * fbm(rng, shape, 80 * s, octaves=4)
                                      + 0.04 * fine)[:, :, None]
        grey = smoothstep(0.2, 1.2, fbm(rng, shape, 150 * s, 60 * s, octaves=5))
        colour = mix(colour, hexrgb("#55504a") * (1 + 0.05 * fine)[:, :, None], 0.55 * grey)
        lent = smoothstep(1.0, 1.7, noise2(rng, shape, 28 * s, 3.0 * s)) \
            * smoothstep(-0.3, 0.6, noise2(rng, shape, 100 * s, 30 * s))
        colour = mix(colour, hexrgb("#7a5a44"), 0.75 * lent)
        band = smoothstep(0.9, 1.2, noise2(rng, shape, 400 * s, 14 * s))
        colour = mix(colour, hexrgb("#22140f"), 0.6 * band)
        curl = smoothstep(1.5, 1.9, noise2(rng, shape, 200 * s, 9 * s))
        colour = mix(colour, hexrgb("#6a3a26"), 0.6 * curl)
        height = 0.5 * s * fine + 3 * s * lent + 3 * s * band + 4 * s * curl \
            + 2 * s * noise2(rng, shape, 300 * s, 20 * s)
        gloss = 0.35
    bright, spec = shade(height, p["light"], ambient=0.35, diffuse=0.65,
                         specular=0.1 * gloss, shininess=20)
    shadow = cast_shadow(height, p["light"], steps=20 * s, softness=2 * s)
    rgb = colour * (bright * (0.5 + 0.5 * shadow) * cyl)[:, :, None] + (spec * cyl)[:, :, None]
    return develop(rgb, mean=p["mean"], vig=0.3, knee=0.62)


FAMILIES = {
    "stainless": stainless,
    "cement": cement,
    "rust": rust,
    "wood": wood,
    "plants": plants,
    "vinyl": vinyl,
    "sand": sand,
    "marble": marble,
    "leather": leather,
    "carbon": carbon,
    "brick": brick,
    "granite": granite,
    "slate": slate,
    "copper": copper,
    "brass": brass,
    "denim": denim,
    "paper": paper,
    "glass": glass,
    "water": water,
    "bark": bark,
}


# ---------------------------------------------------------------------------

# The skins of the catalog, each drawn by its family's function.
SKINS = CATALOG["skins"]
assert all(n.rsplit("-", 1)[0] in FAMILIES for n in SKINS), "a catalog family has no renderer"

# How each photo is encoded.  The built-in one keeps its small size: it
# starts at quality 75 and steps down until it fits 58 KiB.  The shipped ones
# share one quality; together they stay under SHIPPED_BUDGET, and the cap
# per photo only steps down a texture far busier than the rest.
DEFAULT_QUALITY = 75
DEFAULT_MAX_BYTES = 58 * 1024
SHIPPED_QUALITY = 75
SHIPPED_MAX_BYTES = 480 * 1024
SHIPPED_BUDGET = 24 * 1024 * 1024
MIN_QUALITY = 40


def frame_for(name):
    return DEFAULT_FRAME if name == DEFAULT_SKIN else SHIPPED_FRAME


def render(name, frame=None):
    set_frame(*(frame or frame_for(name)))
    family, variant = name.rsplit("-", 1)
    rng = np.random.default_rng(zlib.crc32(name.encode("ascii")))
    return to_image(FAMILIES[family](int(variant), rng))


def encode(img, quality, optimize):
    # Plain baseline JFIF 4:2:0, no metadata, so the bytes depend only on
    # the pixels and the encoder.  Optimised Huffman tables stay baseline.
    buf = io.BytesIO()
    img.save(buf, "JPEG", quality=quality, subsampling=2,
             progressive=False, optimize=optimize)
    return buf.getvalue()


def render_jpeg(job):
    name, frame = job
    img = render(name, frame)
    if name == DEFAULT_SKIN and frame is None:
        quality, cap, optimize = DEFAULT_QUALITY, DEFAULT_MAX_BYTES, False
    else:
        quality, cap, optimize = SHIPPED_QUALITY, SHIPPED_MAX_BYTES, True
    data = encode(img, quality, optimize)
    while len(data) > cap and quality > MIN_QUALITY:
        quality -= 5
        data = encode(img, quality, optimize)
    return name, quality, data


def free_memory():
    """Bytes the system can still give, or None when it will not say."""
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    try:
        return os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError, AttributeError):
        return None


def workers(count):
    """Parallel renders, as many as the cores and the free memory allow (a
    shipped skin needs up to about 2 GB while it renders).  The number of
    workers never changes the output."""
    cores = os.cpu_count() or 1
    free = free_memory()
    by_memory = 4 if free is None else max(1, int(free // (2.2 * 1024 ** 3)))
    return max(1, min(count, cores, by_memory))


def parse_size(text):
    w, _, h = text.lower().partition("x")
    if not (w.isdigit() and h.isdigit()) or int(w) < 64 or int(h) < 40:
        raise SystemExit("--size wants WIDTHxHEIGHT, e.g. 800x500")
    return int(w), int(h), 2


def main(argv):
    repo = REPO
    args = argv[1:]
    frame = None
    if args and args[0] == "--size":
        if len(args) < 2:
            raise SystemExit("--size wants WIDTHxHEIGHT, e.g. 800x500")
        frame = parse_size(args[1])
        args = args[2:]
    target = args[0] if args else None
    only = set(args[1:])
    if target is None:
        # The default skin is built into the program; the rest are served
        # from the skins folder.
        jobs = [(n, os.path.join(repo, "assets" if n == DEFAULT_SKIN
                                 else "skins", n + ".jpg")) for n in SKINS]
    elif target.lower().endswith((".jpg", ".jpeg")):
        stem = os.path.splitext(os.path.basename(target))[0]
        jobs = [(stem if stem in SKINS else DEFAULT_SKIN, target)]
    else:
        unknown = only - set(SKINS)
        if unknown:
            raise SystemExit("not skins: " + " ".join(sorted(unknown)))
        jobs = [(n, os.path.join(target, n + ".jpg")) for n in SKINS
                if not only or n in only]
    for parent in sorted({os.path.dirname(p) for _, p in jobs}):
        if parent:
            os.makedirs(parent, exist_ok=True)
    paths = dict(jobs)
    names = [n for n, _ in jobs]
    shipped = 0
    if len(names) > 1:
        # Each skin seeds its own generator, so rendering them in parallel
        # gives the same bytes as one after another.
        import multiprocessing
        with multiprocessing.Pool(workers(len(names)), maxtasksperchild=4) as pool:
            results = pool.imap(render_jpeg, [(n, frame) for n in names])
            for name, quality, data in results:
                write(paths[name], name, quality, data)
                shipped += len(data) if name != DEFAULT_SKIN else 0
    else:
        name, quality, data = render_jpeg((names[0], frame))
        write(paths[name], name, quality, data)
    if target is None:
        print("%d bytes in the %d shipped skins (budget %d)"
              % (shipped, len(names) - 1, SHIPPED_BUDGET))
        if shipped >= SHIPPED_BUDGET:
            print("over the budget: lower SHIPPED_QUALITY", file=sys.stderr)
            return 1
    return 0


def write(path, name, quality, data):
    with open(path, "wb") as f:
        f.write(data)
    print("%s -> %s (%d bytes, quality %d)" % (name, path, len(data), quality))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
