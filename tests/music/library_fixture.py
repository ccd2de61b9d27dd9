"""What the music tests' small libraries share: the tag sets in non-Latin
text and emoji, the MIME type the server gives each extension, and the files
a scan must not list."""

import os
import shutil

NON_LATIN = {"title": "東京の夜", "artist": "Ágata", "album": "Café del Río", "albumartist": "Ансамбль «Ночь»",
             "genre": "Jazz", "track": "3/12", "disc": "1/2", "date": "2019-05-01"}
EMOJI = {"title": "🎵 Emoji 🎶", "artist": "Ωmega", "album": "ελληνικά", "track": "7", "date": "2021"}
MIME = {".mp3": "audio/mpeg", ".aac": "audio/aac", ".m4a": "audio/mp4", ".ogg": "audio/ogg", ".oga": "audio/ogg",
        ".opus": "audio/opus", ".flac": "audio/flac", ".wav": "audio/wav"}


def write_unlisted(root, audio):
    """Files a scan passes over: not audio by its bytes, hidden (a copy of
    the real track `audio`), and not one of the extensions."""
    for rel, data in (("not audio.mp3", b"just text"), (".hidden/secret.mp3", None), ("notes.txt", b"x")):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if data is None:
            shutil.copy(audio, path)
        else:
            with open(path, "wb") as f:
                f.write(data)
