// WAV: RIFF chunks, the duration from "fmt " and the data size, tags from a
// LIST/INFO chunk and from an "id3 " chunk (which wins where both have a field).
#include <algorithm>
#include <cstring>

#include "tag_readers.h"
#include "tag_text.h"

namespace {

// Chunks per file: a handful in practice.
constexpr unsigned CHUNKS_LIMIT = 1024;
constexpr unsigned INFO_LIMIT = 256;

void read_info(tag_source& s, std::uint64_t at, std::uint64_t end, track_tags* tags) {
    unsigned char buf[TAG_TEXT_LIMIT + 4];
    for (unsigned i = 0; i < INFO_LIMIT && at + 8 <= end; ++i) {
        unsigned char h[8];
        if (!copy_bytes(s, at, h, 8)) return;
        const std::uint64_t len = le32(h + 4), data = at + 8;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({len, end - data, sizeof buf}));
        if (!copy_bytes(s, data, buf, want)) return;
        const std::string_view id(reinterpret_cast<const char*>(h), 4);
        if (id == "INAM") fill(tags->title, text_from_8bit(buf, want));
        else if (id == "IART") fill(tags->artist, text_from_8bit(buf, want));
        else if (id == "IPRD") fill(tags->album, text_from_8bit(buf, want));
        else if (id == "IGNR") fill(tags->genre, text_from_8bit(buf, want));
        else if (id == "ICRD") fill(tags->year, leading_year(text_from_8bit(buf, want)));
        else if (id == "ITRK" || id == "IPRT") fill(tags->track, leading_number(text_from_8bit(buf, want)));
        at = data + len + (len & 1);
    }
}

} // namespace

void read_wav(tag_source& s, track_tags* tags) {
    unsigned char h[12];
    if (!copy_bytes(s, 0, h, 12) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return;
    track_tags info;
    std::uint32_t rate = 0, align = 0;
    std::uint64_t data_size = 0;
    bool has_data = false;
    std::uint64_t at = 12;
    for (unsigned i = 0; i < CHUNKS_LIMIT && at + 8 <= s.size; ++i) {
        unsigned char c[12];
        if (!copy_bytes(s, at, c, 8)) break;
        const std::uint64_t len = le32(c + 4), data = at + 8;
        const std::uint64_t end = std::min(data + len, s.size); // a size that claims more than the file
        const std::string_view id(reinterpret_cast<const char*>(c), 4);
        if (id == "fmt ") {
            unsigned char f[16];
            if (end - data >= 16 && copy_bytes(s, data, f, 16)) {
                rate = le32(f + 4);
                align = le16(f + 12);
            }
        } else if (id == "data" && !has_data) {
            has_data = true;
            data_size = end - data;
        } else if (id == "LIST" && end - data >= 4 && copy_bytes(s, data, c + 8, 4) &&
                   !std::memcmp(c + 8, "INFO", 4)) {
            read_info(s, data + 4, end, &info);
        } else if (id == "id3 " || id == "ID3 ") {
            read_id3v2(s, data, end, tags);
        }
        at = data + len + (len & 1);
    }
    fill_missing(tags, std::move(info));
    if (has_data && rate && align) tags->duration = static_cast<double>(data_size / align) / rate;
}
