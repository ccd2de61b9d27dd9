#!/usr/bin/python3
"""Makes a small music folder with covers for the library screenshot: eight
artists, two albums each, three tracks an album (48 MP3s of sine tones),
every track tagged (title, artist, album, track, date) with its album's
cover, a picture drawn here, embedded as a front cover.

    cover_library.py DIR [--seconds N]

Run with Debian's /usr/bin/python3 (python3-pil, python3-mutagen); needs
ffmpeg and lame. The same DIR and options give the same tags and covers.
"""

import argparse
import io
import os
import shutil
import sys
import tempfile

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import music_files as mf  # noqa: E402

ARTISTS = [
    ("Marrow Lane", ["Paper Harbour", "Low Tide Lights"]),
    ("The Quiet Engines", ["Signal Fires", "Northbound"]),
    ("Ilse Varga", ["Glasshouse", "Small Hours"]),
    ("Copper & Fern", ["Field Notes", "Greenway"]),
    ("Nightjar Choir", ["Lantern Songs", "Moth Season"]),
    ("Otis Brandt Trio", ["Blue Ledger", "Late Set"]),
    ("Saltmarsh", ["Estuary", "Brackish"]),
    ("Vela Kite", ["Weather Vane", "Open Sky"]),
]
TITLES = ["Opening", "Halfway Home", "Coda", "Morning Static", "Undertow", "Slow Lantern",
          "Cold Frame", "Drift", "Tin Roof", "Evensong", "Paper Moon", "Second Wind"]
# Two colours an album, from one hue wheel, so every cover differs.
HUES = [(217, 119, 87), (86, 156, 214), (197, 134, 192), (106, 168, 79), (230, 180, 80),
        (78, 201, 176), (209, 105, 105), (150, 130, 230), (240, 140, 60), (90, 110, 200),
        (180, 200, 90), (220, 100, 160), (60, 170, 200), (200, 160, 120), (120, 190, 140), (170, 90, 200)]


def cover(n, size=320):
    """Album n's cover: a diagonal gradient, rings and a band, as JPEG."""
    a, b = HUES[n % len(HUES)], HUES[(n * 5 + 3) % len(HUES)]
    img = Image.new("RGB", (size, size))
    px = img.load()
    for y in range(size):
        for x in range(size):
            t = (x + y) / (2 * size - 2)
            px[x, y] = tuple(int(a[i] * (1 - t) + b[i] * t * 0.6) for i in range(3))
    d = ImageDraw.Draw(img)
    cx, cy = size * (0.3 + 0.4 * ((n * 37) % 10) / 10), size * (0.3 + 0.4 * ((n * 53) % 10) / 10)
    for r in range(size // 2, 8, -size // 12):
        d.ellipse((cx - r, cy - r, cx + r, cy + r), outline=(255, 255, 255), width=3)
    d.rectangle((0, size * 0.78, size, size * 0.86), fill=tuple(c // 3 for c in b))
    out = io.BytesIO()
    img.save(out, "JPEG", quality=85)
    return out.getvalue()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--seconds", type=float, default=30)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        wav = os.path.join(scratch, "tone.wav")
        n = 0
        for artist, albums in ARTISTS:
            for a, album in enumerate(albums):
                picture = cover(n)
                mp3 = os.path.join(scratch, "album.mp3")
                # One tone an album: 220 Hz to about 880 Hz up the list.
                mf.sine_wav(wav, args.seconds, frequency=220 + 40 * n)
                mf.run("lame", "--quiet", "-b", "96", wav, mp3)
                for t in range(3):
                    title = TITLES[(n * 3 + t) % len(TITLES)]
                    rel = os.path.join(artist, album, f"{t + 1:02d} {title}.mp3")
                    path = os.path.join(args.dir, rel)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    shutil.copy(mp3, path)
                    mf.tag("mp3", path, {"title": title, "artist": artist, "album": album,
                                         "track": f"{t + 1}/3", "date": str(2012 + n % 12)},
                           [(picture, "image/jpeg", 3)])
                n += 1
    print(f"{args.dir}: {n * 3} tracks, {n} albums with covers")


if __name__ == "__main__":
    main()
