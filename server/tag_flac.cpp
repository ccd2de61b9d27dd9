// FLAC: metadata blocks after "fLaC" (STREAMINFO, a Vorbis comment, PICTURE
// blocks), perhaps behind an ID3v2 tag that some taggers add.
#include <cstring>

#include "tag_readers.h"
#include "tag_text.h"

namespace {

// Metadata blocks per file: a few in practice.
constexpr unsigned BLOCKS_LIMIT = 1024;

} // namespace

void read_flac(tag_source& s, track_tags* tags) {
    track_tags id3;
    std::uint64_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t next = read_id3v2(s, at, s.size, &id3);
        if (next == at) break;
        at = next;
    }
    unsigned char magic[4];
    if (!copy_bytes(s, at, magic, 4) || std::memcmp(magic, "fLaC", 4) != 0) return;
    at += 4;
    for (unsigned i = 0; i < BLOCKS_LIMIT; ++i) {
        unsigned char b[4];
        if (!copy_bytes(s, at, b, 4)) break;
        const unsigned type = b[0] & 0x7F;
        const std::uint64_t data = at + 4, end = data + be24(b + 1);
        if (type == 0) {
            unsigned char info[18];
            if (end - data >= sizeof info && copy_bytes(s, data, info, sizeof info)) {
                const std::uint32_t rate =
                    std::uint32_t{info[10]} << 12 | std::uint32_t{info[11]} << 4 | info[12] >> 4;
                const std::uint64_t samples = (std::uint64_t{info[13]} & 0x0F) << 32 | be32(info + 14);
                if (rate && samples) tags->duration = static_cast<double>(samples) / rate;
            }
        } else if (type == 4) {
            tag_cursor c = plain_cursor(s, data, end);
            read_vorbis_comment(c, tags);
        } else if (type == 6) {
            tag_cursor c = plain_cursor(s, data, end);
            read_flac_picture(c, tags, end < s.size ? end : s.size);
        }
        if ((b[0] & 0x80) || end >= s.size) break; // the last block
        at = end;
    }
    fill_missing(tags, std::move(id3)); // what an ID3 tag in front holds is the fallback
}
