#!/usr/bin/python3
"""Makes a small library with Debian's encoders, tags it with python3-mutagen
(non-Latin text, several pictures, every format), and compares what our
reader lists (tag_dump, which prints index.json and the covers) with what
mutagen and ffprobe read from the same files.

    corpus_test.py TAG_DUMP [EMULATOR]

EMULATOR (wine) runs a Windows tag_dump; the folder is then given to it as a
Z: path. Run with Debian's /usr/bin/python3 (it has mutagen).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import music_files as mf  # noqa: E402
from mutagen import File as mutagen_file  # noqa: E402
from mutagen import id3  # noqa: E402
from mutagen.aac import AAC  # noqa: E402
from mutagen.flac import Picture  # noqa: E402
from mutagen.mp4 import MP4Cover  # noqa: E402

NON_LATIN = {"title": "東京の夜", "artist": "Ágata", "album": "Café del Río", "albumartist": "Ансамбль «Ночь»",
             "genre": "Jazz", "track": "3/12", "disc": "1/2", "date": "2019-05-01"}
EMOJI = {"title": "🎵 Emoji 🎶", "artist": "Ωmega", "album": "ελληνικά", "track": "7", "date": "2021"}
MIME = {".mp3": "audio/mpeg", ".aac": "audio/aac", ".m4a": "audio/mp4", ".ogg": "audio/ogg", ".oga": "audio/ogg",
        ".opus": "audio/opus", ".flac": "audio/flac", ".wav": "audio/wav"}
# How far our durations may be from mutagen's and ffprobe's, in seconds
# (AAC in ADTS: a fraction, both estimate it from the bit rate).
TOLERANCE = {"mp3": (0.001, 0.05), "mp3-vbr": (0.001, 0.05), "aac": (0.03, 0.03), "m4a": (0.05, 0.05),
             "ogg": (0.001, 0.03), "opus": (0.001, 0.03), "flac": (0.001, 0.001), "oga": (0.001, 0.03),
             "wav": (0.001, 0.001)}


def build(root, scratch):
    """The library: (relative path, kind, what to check) for each file that
    must be listed; files that must not be are made too."""
    jpeg = mf.picture(os.path.join(scratch, "small.jpg"), 64, "jpeg")
    png = mf.picture(os.path.join(scratch, "small.png"), 48, "png")
    # Past the 64 KiB head, and over many Ogg pages in base64.
    big = mf.picture(os.path.join(scratch, "big.jpg"), 256, "jpeg", noise=True)
    back_then_front = [(png, "image/png", 4), (jpeg, "image/jpeg", 3)]
    made = []

    def make(rel, kind, tags=None, pictures=(), seconds=2, cut=None, **options):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        mf.encode(kind, path, seconds, scratch, faststart=options.pop("faststart", False), info=options.pop("info", None))
        if tags is not None:
            mf.tag(kind, path, tags, pictures, **options)
        if cut:
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(data[:cut(data)])
        made.append((rel, kind, cut is None))

    make("Café del Río/Ágata – 01 Intro.flac", "flac", NON_LATIN, back_then_front)
    make("東京の夜.mp3", "mp3", NON_LATIN, back_then_front)
    make("🎵 emoji.opus", "opus", EMOJI, [(big, "image/jpeg", 3)])
    make("v23/utf16.mp3", "mp3-vbr", dict(EMOJI, genre="(17)"), [(jpeg, "image/jpeg", 0)], id3_version=3, id3_encoding=1)
    make("v23/latin1.mp3", "mp3", {"title": "Café", "artist": "Mötley", "genre": "Rock"}, id3_version=3,
         id3_encoding=0, id3v1=True)
    make("v1only.mp3", "mp3", {"title": "Only version 1", "artist": "Old", "album": "Tag", "track": "5",
                               "genre": "Blues", "date": "1995"}, id3_version=3, id3_encoding=0, id3v1=True)
    id3.delete(os.path.join(root, "v1only.mp3"), delete_v1=False, delete_v2=True)
    make("plain.mp3", "mp3")
    make("adts.aac", "aac", {"title": "ADTS", "artist": "Raw AAC"}, [(png, "image/png", 3)], seconds=3)
    make("m4a/moov-last.m4a", "m4a", NON_LATIN, [(jpeg, "image/jpeg", 3)])
    make("m4a/faststart.m4a", "m4a", EMOJI, [(png, "image/png", 3), (jpeg, "image/jpeg", 3)], faststart=True)
    make("vorbis.ogg", "ogg", NON_LATIN, [(png, "image/png", 4), (big, "image/jpeg", 3)], seconds=3)
    make("flac in ogg.oga", "oga", EMOJI)
    make("id3.wav", "wav", NON_LATIN, [(jpeg, "image/jpeg", 3)], seconds=1)
    make("info.wav", "wav", seconds=1, info={"title": "Info title", "artist": "Info artist", "album": "Info album",
                                             "genre": "Speech", "date": "2001", "track": "4"})
    make("folder/untagged.flac", "flac", seconds=1)
    shutil.copy(os.path.join(scratch, "small.jpg"), os.path.join(root, "folder", "Cover.JPG"))
    # Cut short: a FLAC whose STREAMINFO claims more sound than is left, an
    # MP3 cut inside its tag, an M4A cut before its movie box.
    make("cut/half.flac", "flac", NON_LATIN, [(jpeg, "image/jpeg", 3)], cut=lambda d: len(d) // 2)
    make("cut/in-tag.mp3", "mp3", NON_LATIN, back_then_front, cut=lambda d: 300)
    make("cut/no-moov.m4a", "m4a", NON_LATIN, cut=lambda d: d.rfind(b"moov") - 4)
    # Not listed: not audio by its bytes, hidden, not one of the eight.
    for rel, data in (("not audio.mp3", b"just text"), (".hidden/secret.mp3", None), ("notes.txt", b"x")):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if data is None:
            shutil.copy(os.path.join(root, "plain.mp3"), path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    return made


def first(values):
    return str(values[0]) if values else ""


def leading_number(text):
    digits = ""
    for c in str(text).strip():
        if not c.isdigit():
            break
        digits += c
    return int(digits) if digits and int(digits) > 0 else None


def choose(pictures):
    """The front cover if any, else the first: (bytes, mime)."""
    for data, mime, kind in pictures:
        if kind == 3:
            return data, mime
    return (pictures[0][0], pictures[0][1]) if pictures else None


def from_id3(t):
    def text(frame_id):
        frames = t.getall(frame_id)
        return first(frames[0].text) if frames else ""
    genres = t.getall("TCON")
    years = t.getall("TDRC")
    return {"title": text("TIT2"), "artist": text("TPE1"), "album": text("TALB"), "albumartist": text("TPE2"),
            "genre": first(genres[0].genres) if genres else "", "track": leading_number(text("TRCK")),
            "disc": leading_number(text("TPOS")), "year": years[0].text[0].year if years and years[0].text else None,
            "pictures": [(p.data, p.mime, p.type) for p in t.getall("APIC")]}


def oracle(kind, path):
    """What mutagen reads: the fields as the index keeps them, the duration
    and the pictures."""
    if kind == "aac":
        view = from_id3(id3.ID3(path))
        view["duration"] = AAC(path).info.length
        return view
    f = mutagen_file(path)
    if kind in ("mp3", "mp3-vbr", "wav"):
        view = from_id3(f.tags) if f.tags is not None else from_id3(id3.ID3())
    elif kind == "m4a":
        t = f.tags or {}
        view = {"title": first(t.get("\xa9nam", [])), "artist": first(t.get("\xa9ART", [])),
                "album": first(t.get("\xa9alb", [])), "albumartist": first(t.get("aART", [])),
                "genre": first(t.get("\xa9gen", [])),
                "track": t["trkn"][0][0] or None if "trkn" in t else None,
                "disc": t["disk"][0][0] or None if "disk" in t else None,
                "year": leading_number(first(t.get("\xa9day", []))[:4]) if "\xa9day" in t else None,
                "pictures": [(bytes(c), "image/png" if c.imageformat == MP4Cover.FORMAT_PNG else "image/jpeg", 0)
                             for c in t.get("covr", [])]}
    else:
        t = f.tags

        def text(key):
            return first(t.get(key, [])) if t is not None else ""
        pictures = [(p.data, p.mime, p.type) for p in getattr(f, "pictures", [])]
        for value in (t.get("metadata_block_picture", []) if t is not None else []):
            p = Picture(mf.base64.b64decode(value))
            pictures.append((p.data, p.mime, p.type))
        view = {"title": text("title"), "artist": text("artist"), "album": text("album"),
                "albumartist": text("albumartist"), "genre": text("genre"), "track": leading_number(text("tracknumber")),
                "disc": leading_number(text("discnumber")), "year": leading_number(text("date")[:4]),
                "pictures": pictures}
    view["duration"] = f.info.length
    return view


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-of", "json", path], check=True,
                         capture_output=True, timeout=60).stdout
    fmt = json.loads(out)["format"]
    return float(fmt.get("duration", "nan")), {k.lower(): v for k, v in fmt.get("tags", {}).items()}


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    command = sys.argv[2:] + sys.argv[1:2]
    failures = []
    work = tempfile.mkdtemp(prefix="ferrovane-corpus-")
    try:
        root, scratch = os.path.join(work, "library"), os.path.join(work, "scratch")
        os.makedirs(root)
        os.makedirs(scratch)
        made = build(root, scratch)
        folder = ("Z:" + root) if len(sys.argv) == 3 else root
        result = subprocess.run(command + [folder], capture_output=True, timeout=120)
        if result.returncode != 0:
            print(result.stderr.decode(errors="replace"))
            return 1
        dump = json.loads(result.stdout.decode("utf-8"))
        index = dump["index"]
        tracks = {t["path"]: t for t in index["tracks"]}

        def expect(what, ours, theirs, rel):
            if ours != theirs:
                failures.append(f"{rel}: {what}: ours {ours!r}, expected {theirs!r}")

        expect("complete", index["complete"], True, "index")
        expect("paths", sorted(tracks), sorted(rel for rel, _, _ in made), "index")
        for rel, kind, whole in made:
            t = tracks.get(rel)
            if t is None:
                continue
            path = os.path.join(root, rel)
            expect("id", t["id"], mf.fnv1a64(rel.encode()), rel)
            expect("size", t["size"], os.path.getsize(path), rel)
            expect("type", t["type"], MIME[os.path.splitext(rel)[1]], rel)
            if not whole:
                continue  # listed with what could be read: checked below
            view = oracle(kind, path)
            if rel == "info.wav":  # mutagen reads no RIFF INFO: ffprobe does
                _, tags = ffprobe(path)
                view.update(title=tags.get("title", ""), artist=tags.get("artist", ""), album=tags.get("album", ""),
                            genre=tags.get("genre", ""), track=leading_number(tags.get("track", "")),
                            year=leading_number(tags.get("date", "")[:4]))
            if not view["title"]:
                view["title"] = os.path.splitext(os.path.basename(rel))[0]
            for key in ("title", "artist", "album", "albumartist", "genre", "track", "disc", "year"):
                expect(key, t[key], view[key], rel)
            near_mutagen, near_ffprobe = TOLERANCE[kind]
            if t["duration"] is None or abs(t["duration"] - view["duration"]) > near_mutagen:
                failures.append(f"{rel}: duration {t['duration']} against mutagen's {view['duration']:.4f}")
            probed, _ = ffprobe(path)
            if t["duration"] is None or abs(t["duration"] - probed) > near_ffprobe:
                failures.append(f"{rel}: duration {t['duration']} against ffprobe's {probed:.4f}")
            picture = choose(view["pictures"])
            if picture is None and os.path.exists(os.path.join(os.path.dirname(path), "Cover.JPG")):
                with open(os.path.join(os.path.dirname(path), "Cover.JPG"), "rb") as f:
                    picture = (f.read(), "image/jpeg")
            cover = dump["covers"].get(t["id"])
            expect("cover", t["cover"], picture is not None, rel)
            if picture is not None and cover is not None:
                expect("cover bytes", (cover["length"], cover["fnv"]), (len(picture[0]), mf.fnv1a64(picture[0])), rel)
                expect("cover type", cover["type"], picture[1], rel)
        # Cut short: what comes before the cut is read; nothing lies outside the file.
        half = tracks.get("cut/half.flac")
        if half:
            expect("title", half["title"], NON_LATIN["title"], "cut/half.flac")
            expect("duration", half["duration"], 2.0, "cut/half.flac")
        for rel in ("cut/in-tag.mp3", "cut/no-moov.m4a"):
            if rel in tracks:
                expect("title", tracks[rel]["title"] in (NON_LATIN["title"], os.path.splitext(os.path.basename(rel))[0]),
                       True, rel)
        expect("no-moov duration", tracks.get("cut/no-moov.m4a", {}).get("duration"), None, "cut/no-moov.m4a")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print(f"{len(made)} files, {len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
