"""Makes tagged audio files in the eight formats the music index reads.

A shared module for the corpus test (tests/music/corpus_test.py), the seed
corpus of the tag fuzzer (tools/make_tag_seeds.py) and the bench's tree
(bench/music_tree.py). Run it with Debian's /usr/bin/python3, which has
python3-mutagen; it needs ffmpeg, lame, flac, opus-tools and vorbis-tools.

Sound comes from ffmpeg's sine source; tags and pictures are written by
mutagen, except RIFF INFO, which ffmpeg writes.
"""

import base64
import os
import subprocess

from mutagen import id3
from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover
from mutagen.oggflac import OggFLAC
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE

KINDS = ("mp3", "mp3-vbr", "aac", "m4a", "ogg", "opus", "flac", "oga", "wav")
EXTENSION = {"mp3": ".mp3", "mp3-vbr": ".mp3", "aac": ".aac", "m4a": ".m4a", "ogg": ".ogg",
             "opus": ".opus", "flac": ".flac", "oga": ".oga", "wav": ".wav"}


def run(*args):
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=120)


def ffmpeg(*args):
    run("ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args)


def sine_wav(path, seconds, rate=44100, channels=2, frequency=440):
    ffmpeg("-f", "lavfi", "-i", f"sine=frequency={frequency}:duration={seconds}:sample_rate={rate}",
           "-ac", str(channels), "-c:a", "pcm_s16le", path)


def picture(path, size=64, kind="jpeg", noise=False):
    """A test pattern (or noise, which compresses badly: a large file) as
    JPEG or PNG; returns its bytes."""
    source = f"nullsrc=size={size}x{size},geq=random(1)*255:random(2)*255:random(3)*255" if noise \
        else f"testsrc=size={size}x{size}:rate=1"
    ffmpeg("-f", "lavfi", "-i", source, "-frames:v", "1",
           *(["-c:v", "png"] if kind == "png" else ["-q:v", "5"]), path)
    with open(path, "rb") as f:
        return f.read()


def encode(kind, path, seconds, scratch, faststart=False, info=None):
    """Encodes `seconds` of sine as `kind` to `path`. `info`: RIFF INFO tags
    (for wav) written by ffmpeg."""
    wav = os.path.join(scratch, "source.wav")
    rate = 48000 if kind == "opus" else 44100
    sine_wav(wav, seconds, rate)
    if kind == "mp3":
        run("lame", "--quiet", "-b", "128", wav, path)
    elif kind == "mp3-vbr":
        run("lame", "--quiet", "-V", "5", wav, path)
    elif kind == "aac":
        ffmpeg("-i", wav, "-c:a", "aac", "-b:a", "96k", "-f", "adts", path)
    elif kind == "m4a":
        ffmpeg("-i", wav, "-c:a", "aac", "-b:a", "96k", *(["-movflags", "+faststart"] if faststart else []), path)
    elif kind == "ogg":
        run("oggenc", "-Q", "-o", path, wav)
    elif kind == "opus":
        run("opusenc", "--quiet", wav, path)
    elif kind == "flac":
        run("flac", "--silent", "-f", "-o", path, wav)
    elif kind == "oga":
        run("flac", "--silent", "-f", "--ogg", "-o", path, wav)
    elif kind == "wav":
        meta = []
        for key, value in (info or {}).items():
            meta += ["-metadata", f"{key}={value}"]
        ffmpeg("-i", wav, *meta, "-c:a", "pcm_s16le", path)
    else:
        raise ValueError(kind)


def flac_picture(data, mime, kind, description=""):
    p = Picture()
    p.type = kind
    p.mime = mime
    p.desc = description
    p.width = p.height = 64
    p.depth = 24
    p.data = data
    return p


def id3_frames(tags, pictures, encoding):
    """ID3 frames for the fields of `tags` (title, artist, album,
    albumartist, genre, track, disc, date) and `pictures` (data, mime, type)."""
    names = {"title": id3.TIT2, "artist": id3.TPE1, "album": id3.TALB, "albumartist": id3.TPE2,
             "genre": id3.TCON, "track": id3.TRCK, "disc": id3.TPOS, "date": id3.TDRC}
    frames = [names[k](encoding=encoding, text=[v]) for k, v in tags.items()]
    for data, mime, kind in pictures:
        frames.append(id3.APIC(encoding=encoding, mime=mime, type=kind, desc=f"picture {len(frames)}", data=data))
    return frames


def tag(kind, path, tags, pictures=(), id3_version=4, id3_encoding=3, id3v1=False):
    """Writes `tags` and `pictures` into the file with mutagen, as the
    format keeps them."""
    if kind in ("mp3", "mp3-vbr", "aac", "wav"):
        t = id3.ID3()
        for frame in id3_frames(tags, pictures, id3_encoding):
            t.add(frame)
        if kind == "wav":
            w = WAVE(path)
            w.add_tags()
            for frame in t.values():
                w.tags.add(frame)
            w.save(v2_version=id3_version)
        else:
            t.save(path, v2_version=id3_version, v1=2 if id3v1 else 0)
        return
    if kind == "m4a":
        m = MP4(path)
        names = {"title": "\xa9nam", "artist": "\xa9ART", "album": "\xa9alb", "albumartist": "aART",
                 "genre": "\xa9gen", "date": "\xa9day"}
        for k, v in tags.items():
            if k == "track":
                m["trkn"] = [(int(v.split("/")[0]), 0)]
            elif k == "disc":
                m["disk"] = [(int(v.split("/")[0]), 0)]
            else:
                m[names[k]] = [v]
        if pictures:
            m["covr"] = [MP4Cover(d, MP4Cover.FORMAT_PNG if mime == "image/png" else MP4Cover.FORMAT_JPEG)
                         for d, mime, _ in pictures]
        m.save()
        return
    opener = {"ogg": OggVorbis, "opus": OggOpus, "flac": FLAC, "oga": OggFLAC}[kind]
    f = opener(path)
    names = {"track": "tracknumber", "disc": "discnumber"}
    for k, v in tags.items():
        f[names.get(k, k)] = [v]
    if kind == "flac":
        for data, mime, t in pictures:
            f.add_picture(flac_picture(data, mime, t))
    elif pictures:
        f["metadata_block_picture"] = [base64.b64encode(flac_picture(d, m, t).write()).decode("ascii")
                                       for d, m, t in pictures]
    f.save()


def fnv1a64(data):
    """The hash the dump tool prints for a cover's bytes."""
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"
