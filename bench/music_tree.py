#!/usr/bin/python3
"""Generates the bench's music tree: FILES small tagged files (default
10,000) in all nine kinds of music_files.py, ten tracks to an album folder,
ten albums to an artist; a quarter of the albums carry a picture in every
track and another quarter a cover.jpg beside them.

Usage: music_tree.py TREE [--files N] [--seconds S]

Each kind is encoded once (S seconds of sine, default 0.3) and copied; mutagen then writes
each copy's tags, in a pool of processes. Run with Debian's /usr/bin/python3.
"""

import multiprocessing
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import music_files as mf  # noqa: E402

ARTISTS = ["Ágata", "東京の夜", "Ансамбль", "Mötley", "Café del Río", "Ωmega", "Zoë", "Nils Frahm-ish", "Björk-ish",
           "Sigur-ish"]


def plan(files):
    """(relative path, kind, tags, picture: 'embedded', 'folder' or None)."""
    out = []
    for i in range(files):
        artist, album, track = i // 100, (i // 10) % 10, i % 10 + 1
        kind = mf.KINDS[i % len(mf.KINDS)]
        name = ARTISTS[artist % len(ARTISTS)] + f" {artist:03d}"
        folder = f"{name}/Album {album:02d}"
        title = f"Track {track:02d} of {album:02d}"
        tags = {"title": title, "artist": name, "album": f"Album {album:02d} by {name}", "albumartist": name,
                "genre": "Ambient", "track": f"{track}/10", "disc": "1/1", "date": str(1990 + artist % 30)}
        picture = "embedded" if (i // 10) % 4 == 0 else "folder" if (i // 10) % 4 == 1 else None
        out.append((f"{folder}/{track:02d} {title}{mf.EXTENSION[kind]}", kind, tags, picture))
    return out


def write_one(job):
    tree, templates, jpeg, (rel, kind, tags, picture) = job
    path = os.path.join(tree, rel)
    shutil.copyfile(templates[kind], path)
    mf.tag(kind, path, tags, [(jpeg, "image/jpeg", 3)] if picture == "embedded" else [])


def main():
    args = sys.argv[1:]
    files, seconds = 10000, 0.3
    for option in ("--files", "--seconds"):
        if option in args:
            at = args.index(option)
            value = float(args[at + 1])
            del args[at:at + 2]
            if option == "--files":
                files = int(value)
            else:
                seconds = value
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    tree = args[0]
    if os.path.exists(tree):
        shutil.rmtree(tree)
    os.makedirs(tree)
    scratch = tempfile.mkdtemp(prefix="music-tree-")
    try:
        templates = {}
        for kind in mf.KINDS:
            templates[kind] = os.path.join(scratch, "template-" + kind + mf.EXTENSION[kind])
            mf.encode(kind, templates[kind], seconds, scratch)
        jpeg = mf.picture(os.path.join(scratch, "cover.jpg"), 64, "jpeg")
        jobs = plan(files)
        folders = sorted({os.path.dirname(rel) for rel, _, _, _ in jobs})
        for folder in folders:
            os.makedirs(os.path.join(tree, folder), exist_ok=True)
        for rel, _, _, picture in jobs:
            if picture == "folder" and rel.endswith("01 " + rel.split("/01 ")[-1]):
                shutil.copyfile(os.path.join(scratch, "cover.jpg"), os.path.join(tree, os.path.dirname(rel), "cover.jpg"))
        with multiprocessing.Pool() as pool:
            pool.map(write_one, [(tree, templates, jpeg, j) for j in jobs], chunksize=64)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{files} files in {len(folders)} folders under {tree}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
