// The index as the music routes send it: index.json for the page and
// index.m3u8 for other players, appended to a buffer that grows.
#pragma once

#include <string>
#include <string_view>

#include "music_index.h"

// {"complete":BOOL,"tracks":[{"id","path","title","artist","album",
// "albumartist","genre","track","disc","year","duration","size","type",
// "cover"}, ...]}: texts as JSON strings (what is not UTF-8 becomes U+FFFD),
// absent numbers as null, the duration in seconds to the millisecond.
void write_index_json(const music_index& index, std::string& out);

// "#EXTM3U", then for each track "#EXTINF:SECONDS,ARTIST - TITLE" (the
// title alone without an artist, -1 seconds when unknown) and its address
// http://127.0.0.1:PORT/music/track/ID. Line breaks in tags become spaces.
void write_index_m3u8(const music_index& index, int port, std::string& out);

// `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);
