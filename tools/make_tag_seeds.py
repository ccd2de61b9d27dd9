#!/usr/bin/python3
"""Writes the seed corpus of the tag fuzzer (fuzz/tags_fuzz.cpp): one short
tagged file per format and tag kind, encoded and tagged by music_files.py.

Usage: make_tag_seeds.py [OUTPUT_DIR]   (default: <repo>/fuzz/corpus/tags)

Each seed is the fuzzer's control byte (the format as the fuzzer numbers
them, reads beyond the head allowed, a head of 1 KiB or the whole file)
followed by the file. Run with Debian's /usr/bin/python3.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import music_files as mf  # noqa: E402
from mutagen import id3  # noqa: E402

# The fuzzer's format numbers (bits 0-2 of its control byte).
FORMAT = {"mp3": 0, "mp3-vbr": 0, "aac": 1, "m4a": 2, "ogg": 3, "oga": 3, "opus": 4, "flac": 5, "wav": 6}
READS = 8
HEAD_1K = 8 << 4
HEAD_WHOLE = 15 << 4
TAGS = {"title": "Seed \u6771\u4eac", "artist": "\u00c1gata", "album": "Caf\u00e9", "albumartist": "Band",
        "genre": "(17)", "track": "3/12", "disc": "1/2", "date": "2019-05-01"}


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(repo, "fuzz", "corpus", "tags")
    os.makedirs(out, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="tag-seeds-")
    try:
        jpeg = mf.picture(os.path.join(scratch, "p.jpg"), 16, "jpeg")
        png = mf.picture(os.path.join(scratch, "p.png"), 8, "png")
        pictures = [(png, "image/png", 4), (jpeg, "image/jpeg", 3)]
        seeds = [
            ("mp3-v24", "mp3", dict(tag_options={}), HEAD_1K),
            ("mp3-v23-utf16", "mp3-vbr", dict(tag_options={"id3_version": 3, "id3_encoding": 1}), HEAD_WHOLE),
            ("mp3-v1", "mp3", dict(tag_options={"id3_version": 3, "id3_encoding": 0, "id3v1": True}, v1_only=True), HEAD_WHOLE),
            ("aac-id3", "aac", dict(tag_options={}), HEAD_1K),
            ("m4a", "m4a", dict(tag_options={}), HEAD_1K),
            ("ogg-vorbis", "ogg", dict(tag_options={}), HEAD_1K),
            ("opus", "opus", dict(tag_options={}), HEAD_WHOLE),
            ("flac", "flac", dict(tag_options={}), HEAD_1K),
            ("oga-flac", "oga", dict(tag_options={}, no_pictures=True), HEAD_WHOLE),
            ("wav-id3", "wav", dict(tag_options={}), HEAD_1K),
            ("wav-info", "wav", dict(info=True), HEAD_WHOLE),
        ]
        for name, kind, how, head in seeds:
            path = os.path.join(scratch, name + mf.EXTENSION[kind])
            info = {"title": "Info", "artist": "Caf\u00e9", "date": "2001", "track": "4"} if how.get("info") else None
            mf.encode(kind, path, 0.1, scratch, info=info)
            if "tag_options" in how:
                latin = how["tag_options"].get("id3_encoding") == 0
                mf.tag(kind, path, {k: v.encode("latin-1", "replace").decode("latin-1") for k, v in TAGS.items()} if latin else TAGS, [] if how.get("no_pictures") else pictures, **how["tag_options"])
            if how.get("v1_only"):
                id3.delete(path, delete_v1=False, delete_v2=True)
            with open(path, "rb") as f:
                data = f.read()
            with open(os.path.join(out, name), "wb") as f:
                f.write(bytes([FORMAT[kind] | READS | head]) + data)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
