// The index of the music folder: every audio file found under the roots,
// with a stable id, its tags and where its cover is. It is the allow-list of
// the music routes: a request names an id and gets a path from here; nothing
// a request says is ever joined to a path.
//
// Bounds, so that no folder can make the index grow without end:
// MUSIC_ROOTS_LIMIT roots, MUSIC_TRACKS_LIMIT tracks (files past it are not
// listed), paths of at most MUSIC_PATH_LIMIT bytes, TAG_TEXT_LIMIT bytes per
// tag field. A track costs about 300 bytes plus its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tags.h"

constexpr std::size_t MUSIC_ROOTS_LIMIT = 8;
constexpr std::size_t MUSIC_TRACKS_LIMIT = 100000;
constexpr std::size_t MUSIC_PATH_LIMIT = 1023; // bytes of a file's whole path, root included

struct music_track {
    std::string id;           // 16 hex digits, from `path`
    unsigned root = 0;        // which root it is under
    std::string rel;          // its path under the root, "/"-separated
    std::string path;         // as listed: rel, after "N/" when there are several roots
    audio_format format = audio_format::none;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    track_tags tags;          // the title is the file's name when the tags have none
    std::string folder_cover; // the name of a cover.jpg (folder.jpg, front.jpg) beside it
    std::uint64_t folder_cover_size = 0;
};

struct music_index {
    std::vector<std::string> roots;  // as given, without a trailing separator
    // In the order the scan meets them: root by root, depth first, the
    // names of each directory in byte order.
    std::vector<music_track> tracks;
    std::unordered_map<std::uint64_t, std::size_t> slots; // by path_hash, which the id spells
    bool complete = false;           // the first scan of every root has ended
    // Counts the passes that changed what the lists show: an answer built
    // for one generation can be sent again until the next.
    std::uint64_t generation = 0;
};

// The id of a listed path, 16 hex digits of its path_hash: the same path
// gives the same id in every run.
std::uint64_t path_hash(std::string_view path);
std::string track_id(std::string_view path);

// The track with this id, or with this listed path; null when there is none.
const music_track* find_track(const music_index& index, std::string_view id);
const music_track* find_path(const music_index& index, std::string_view path);

// A span of a file for a route to send: the whole track, or a cover stored
// as it is.
struct file_span {
    std::string file;       // the path to open
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    const char* mime = nullptr;
    bool decode = false;    // a cover that must be read with cover_bytes, not sent as a span
};

// The track's file: its path, 0 and its size, its MIME type.
bool track_file(const music_index& index, std::string_view id, file_span* out);
// The track's cover: the picture in its tags, else the picture beside it;
// false when it has none.
bool track_cover(const music_index& index, std::string_view id, file_span* out);
// The bytes of a cover whose span says `decode` (unsynchronised or base64),
// read from the file now; at most `limit` bytes.
bool cover_bytes(const music_index& index, std::string_view id, std::string* out, std::size_t limit);

// The path to open for a track.
std::string file_path(const music_index& index, const music_track& t);
