#!/usr/bin/python3
"""The peer of music_bench's scan: python3-mutagen over the same tree, reading
what the index keeps (the tag fields, the length, the pictures).

Usage: music_mutagen.py TREE      prints "key value" lines
"""

import base64
import os
import resource
import sys
import time

from mutagen import File
from mutagen.aac import AAC
from mutagen.flac import Picture
from mutagen.id3 import ID3, ID3NoHeaderError

EXTENSIONS = (".mp3", ".m4a", ".aac", ".ogg", ".oga", ".opus", ".flac", ".wav")


def read(path):
    # An ADTS file with an ID3 tag in front is taken for an MP3 by File().
    f = AAC(path) if path.endswith(".aac") else File(path)
    if f is None:
        return None
    tags = f.tags
    if path.endswith(".aac"):
        try:
            tags = ID3(path)
        except ID3NoHeaderError:
            tags = None
    fields = {}
    pictures = 0
    if tags is not None:
        for key in tags.keys():
            value = tags[key]
            if key.startswith("APIC") or key == "covr" or key == "metadata_block_picture":
                if key == "metadata_block_picture":
                    for v in value:
                        Picture(base64.b64decode(v))
                pictures += 1
            else:
                fields[key] = str(value)
    pictures += len(getattr(f, "pictures", []))
    return fields, f.info.length, pictures


def main():
    tree = sys.argv[1]
    start = time.perf_counter()
    tracks = 0
    for folder, dirs, names in os.walk(tree, followlinks=True):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in names:
            if name.startswith(".") or not name.lower().endswith(EXTENSIONS):
                continue
            try:
                if read(os.path.join(folder, name)) is not None:
                    tracks += 1
            except Exception:  # a file mutagen cannot read is passed over, as ours lists it
                pass
    elapsed = (time.perf_counter() - start) * 1000
    print(f"tracks {tracks}\nmutagen_ms {elapsed:.1f}\npeak_rss_kib {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}")


if __name__ == "__main__":
    main()
