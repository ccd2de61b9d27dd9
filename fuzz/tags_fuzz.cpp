// Feeds arbitrary files to the tag readers, as each of the formats, with the
// head cut at various lengths and with or without reads beyond it, and
// checks that what comes out is bounded and well formed: texts valid UTF-8
// within their limit, a cover inside the file, a sane duration, reads within
// the file and their limit, and index.json valid UTF-8.
//
// The first byte of an input says how to read the rest: bits 0-2 the format
// (as .mp3 .aac .m4a .ogg .opus .flac .wav, or 7: the one whose bytes agree),
// bit 3 whether bytes beyond the head can be read, bits 4-7 the head's length.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "music_lists.h"
#include "tag_read.h"
#include "tag_source.h"
#include "tag_text.h"

namespace {

// Says which check failed before stopping, so a finding explains itself.
#define check(ok)                                                              \
    do {                                                                       \
        if (!(ok)) {                                                           \
            std::fprintf(stderr, "check failed, line %d: %s\n", __LINE__, #ok); \
            __builtin_trap();                                                  \
        }                                                                      \
    } while (0)

struct memory {
    const std::uint8_t* data;
    std::size_t size;
};

long read_memory(void* context, std::uint64_t offset, void* buf, std::size_t len) {
    const auto* m = static_cast<const memory*>(context);
    check(offset < m->size && len <= SOURCE_WINDOW); // readers ask only for what the file has
    const std::size_t n = len < m->size - offset ? len : static_cast<std::size_t>(m->size - offset);
    std::memcpy(buf, m->data + offset, n);
    return static_cast<long>(n);
}

bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80                ? 1
                                : b >= 0xC2 && b < 0xE0 ? 2
                                : b >= 0xE0 && b < 0xF0 ? 3
                                : b >= 0xF0 && b < 0xF5 ? 4
                                                        : 0;
        if (!len || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

void check_text(const std::string& s) { check(s.size() <= TAG_TEXT_LIMIT && valid_utf8(s)); }

const audio_format FORMATS[] = {audio_format::mp3, audio_format::aac, audio_format::mp4, audio_format::ogg,
                                audio_format::opus, audio_format::flac, audio_format::wav};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned control = data[0];
    ++data;
    --size;
    memory m{data, size};
    static std::vector<unsigned char> window(SOURCE_WINDOW);
    tag_source s;
    s.size = size;
    s.head = data;
    const std::size_t head = control >> 4 == 15 ? size : std::size_t{1} << ((control >> 4) + 2);
    s.head_len = head < size ? head : size;
    if (control & 8) {
        s.read_at = read_memory;
        s.context = &m;
        s.window = window.data();
    }

    audio_format f = audio_format::none;
    if ((control & 7) < 7) {
        f = FORMATS[control & 7];
        bytes_agree(f, s);
    } else {
        for (audio_format g : FORMATS)
            if (bytes_agree(g, s)) f = g;
        if (f == audio_format::none) return 0;
    }
    track_tags t;
    read_tags(f, s, &t);
    check(s.reads <= SOURCE_READS_LIMIT);
    check_text(t.title);
    check_text(t.artist);
    check_text(t.album);
    check_text(t.album_artist);
    check_text(t.genre);
    check(t.duration == -1 || (t.duration >= 0 && t.duration < 1e8));
    const picture_ref& c = t.cover;
    if (c.coding != picture_coding::none) {
        check(c.mime != nullptr && c.length > 0);
        check(c.offset <= size && c.length <= size - c.offset);
        if (c.coding == picture_coding::ogg_base64) check(c.page < c.offset);
        // The picture's bytes are never more than the file.
        tag_source again = s;
        again.reads = 0;
        again.window_len = 0;
        std::string out;
        if (picture_bytes(again, c, &out, size)) check(!out.empty() && out.size() <= size);
    }

    music_index index;
    index.roots = {"/music"};
    music_track track;
    track.id = track_id("x");
    track.path = "x";
    track.format = f;
    track.tags = t;
    index.tracks.push_back(track);
    std::string json;
    write_index_json(index, json);
    check(valid_utf8(json));
    for (char ch : json) check(static_cast<unsigned char>(ch) >= 0x20);
    return 0;
}
