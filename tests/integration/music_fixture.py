#!/usr/bin/python3
"""Makes the small music library of the music routes' tests and prints what
it holds as JSON: for each file the server must list, its path, MIME type,
size, the tags as the index keeps them, mutagen's duration and its cover's
bytes (base64) and type.

    music_fixture.py DIR

Run with Debian's /usr/bin/python3 (it has mutagen); needs ffmpeg, lame,
flac, opus-tools and vorbis-tools.
"""

import base64
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import music_files as mf  # noqa: E402
from mutagen import File as mutagen_file  # noqa: E402

MIME = {".mp3": "audio/mpeg", ".m4a": "audio/mp4", ".ogg": "audio/ogg", ".opus": "audio/opus",
        ".flac": "audio/flac", ".wav": "audio/wav"}
NON_LATIN = {"title": "東京の夜", "artist": "Ágata", "album": "Café del Río", "albumartist": "Ансамбль «Ночь»",
             "genre": "Jazz", "track": "3/12", "disc": "1/2", "date": "2019-05-01"}
EMOJI = {"title": "🎵 Emoji 🎶", "artist": "Ωmega", "album": "ελληνικά", "track": "7", "date": "2021"}


def listed(tags, rel):
    """The fields as index.json shows them."""
    def number(key):
        value = tags.get(key)
        return int(value.split("/")[0].split("-")[0]) if value else None
    title = tags.get("title") or os.path.splitext(os.path.basename(rel))[0]
    return {"title": title, "artist": tags.get("artist", ""), "album": tags.get("album", ""),
            "albumartist": tags.get("albumartist", ""), "genre": tags.get("genre", ""),
            "track": number("track"), "disc": number("disc"), "year": number("date")}


def main(root):
    files = []
    with tempfile.TemporaryDirectory() as scratch:
        jpeg = mf.picture(os.path.join(scratch, "small.jpg"), 64, "jpeg")
        png = mf.picture(os.path.join(scratch, "small.png"), 48, "png")

        def make(rel, kind, tags=None, pictures=(), cover=None, seconds=2):
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            mf.encode(kind, path, seconds, scratch)
            if tags is not None:
                mf.tag(kind, path, tags, pictures)
            files.append({"path": rel, "type": MIME[os.path.splitext(rel)[1]], "size": os.path.getsize(path),
                          "duration": mutagen_file(path).info.length, **listed(tags or {}, rel),
                          "cover": base64.b64encode(cover[0]).decode("ascii") if cover else None,
                          "coverType": cover[1] if cover else None})

        # A front cover after a back one: the front one is the cover.
        make("Café del Río/Ágata – 01 Intro.flac", "flac", NON_LATIN,
             [(png, "image/png", 4), (jpeg, "image/jpeg", 3)], (jpeg, "image/jpeg"))
        make("東京の夜.mp3", "mp3", NON_LATIN, [(jpeg, "image/jpeg", 3)], (jpeg, "image/jpeg"))
        # In base64 in a Vorbis comment: decoded, not sent as a span.
        make("🎵 emoji.opus", "opus", EMOJI, [(png, "image/png", 3)], (png, "image/png"))
        make("m4a/song.m4a", "m4a", {"title": "Song", "artist": "MP4 artist", "track": "2"},
             [(png, "image/png", 3)], (png, "image/png"))
        # No tags: the title is the file's name, the cover the folder's picture.
        make("folder/untagged.wav", "wav", None, (), (jpeg, "image/jpeg"), seconds=1)
        shutil.copy(os.path.join(scratch, "small.jpg"), os.path.join(root, "folder", "Cover.JPG"))
        make("plain.ogg", "ogg", {"title": "No cover"})
    # Not listed: not audio by its bytes, hidden, not one of the extensions.
    for rel, data in (("not audio.mp3", b"just text"), (".hidden/secret.mp3", None), ("notes.txt", b"x")):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if data is None:
            shutil.copy(os.path.join(root, "東京の夜.mp3"), path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    json.dump(files, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
