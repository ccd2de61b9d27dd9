// What the music index knows of one audio file, read from its own bytes: the
// tag fields, the duration, and where in the file its cover picture lies (the
// picture is served from there later, never copied into memory here).
#pragma once

#include <cstdint>
#include <string>

enum class audio_format : std::uint8_t { none, mp3, aac, mp4, ogg, opus, flac, wav };

// A field longer than this many bytes of UTF-8 is cut at a character
// boundary: enough for any real title, small enough that 10,000 tracks stay
// a few megabytes.
constexpr std::size_t TAG_TEXT_LIMIT = 512;

enum class picture_coding : std::uint8_t {
    none,       // no picture
    plain,      // `length` bytes at `offset`, as they are
    unsync,     // ID3 unsynchronised: the stored bytes with each 0x00 after 0xFF dropped
    ogg_base64, // a FLAC picture block in base64, the value of a Vorbis comment in Ogg
                // pages: `length` characters from `offset`, in the page at `page`
};

struct picture_ref {
    picture_coding coding = picture_coding::none;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // stored bytes (ogg_base64: characters)
    std::uint64_t page = 0;    // ogg_base64: where the page holding `offset` begins
    const char* mime = nullptr; // one of the image types in tag_text.h
    bool front = false;         // marked as the front cover
};

struct track_tags {
    std::string title, artist, album, album_artist, genre; // valid UTF-8, "" when absent
    unsigned track = 0, disc = 0, year = 0;                 // 0 when absent
    double duration = -1;                                   // seconds; negative when unknown
    picture_ref cover;
};
