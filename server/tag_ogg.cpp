// Ogg pages and packets, and the Ogg streams that carry tags: Vorbis, Opus
// and FLAC, each with a Vorbis comment; the duration from the last page's
// granule position.
#include <array>
#include <cstring>

#include "tag_readers.h"
#include "tag_text.h"

namespace {

// Pages one cursor walks (a packet of a few megabytes over 4 KiB pages is
// about a thousand).
constexpr unsigned PAGES_LIMIT = 1u << 16;
constexpr std::size_t PAGE_HEADER = 27;
// The longest page: its header, 255 lacing values and 255 full segments.
constexpr std::size_t PAGE_LONGEST = PAGE_HEADER + 255 + 255 * 255;
static_assert(PAGE_LONGEST <= SOURCE_WINDOW);

struct page_head {
    std::uint32_t serial;
    unsigned segments;
    std::uint64_t body;     // where its body begins
    std::uint64_t body_len;
};

bool read_page(tag_source& s, std::uint64_t at, page_head* h, unsigned char lacing[255]) {
    unsigned char p[PAGE_HEADER];
    if (!copy_bytes(s, at, p, sizeof p) || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return false;
    h->serial = le32(p + 14);
    h->segments = p[26];
    if (!copy_bytes(s, at + PAGE_HEADER, lacing, h->segments)) return false;
    h->body = at + PAGE_HEADER + h->segments;
    h->body_len = 0;
    for (unsigned i = 0; i < h->segments; ++i) h->body_len += lacing[i];
    return true;
}

// The page at `at` becomes the cursor's, its segments not yet begun.
bool enter_page(tag_cursor& c, std::uint64_t at, bool any_stream) {
    page_head h;
    while (c.pages < PAGES_LIMIT) {
        ++c.pages;
        if (!read_page(*c.src, at, &h, c.lacing)) return false;
        if (any_stream || h.serial == c.serial) {
            c.serial = h.serial;
            c.page = at;
            c.segments = h.segments;
            c.segment = 0;
            c.in_segment = 0;
            c.pos = h.body;
            return true;
        }
        at = h.body + h.body_len; // another stream's page
    }
    return false;
}

constexpr auto CRC_TABLE = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? r << 1 ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    return table;
}();

std::uint32_t ogg_crc(const unsigned char* p, std::size_t n) {
    const auto& table = CRC_TABLE;
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = i >= 22 && i < 26 ? 0 : p[i]; // the checksum's own bytes count as 0
        crc = crc << 8 ^ table[(crc >> 24 ^ b) & 0xFF];
    }
    return crc;
}

bool packet_starts(tag_cursor& c, const char* magic, std::size_t n) {
    unsigned char m[8];
    return n <= sizeof m && cursor_read(c, m, n) == n && std::memcmp(m, magic, n) == 0;
}

// FLAC in Ogg: the first packet holds STREAMINFO, each next header packet
// one metadata block. Pictures in these packets are not kept: their bytes
// lie across pages.
void read_ogg_flac(tag_cursor& c, track_tags* tags, std::uint64_t* rate) {
    // 0x7F "FLAC", the mapping's version (2), the header count (2), "fLaC",
    // STREAMINFO's block header and the first 18 bytes of STREAMINFO.
    unsigned char h[5 + 2 + 2 + 4 + 4 + 18];
    if (cursor_read(c, h, sizeof h) != sizeof h || std::memcmp(h + 9, "fLaC", 4) != 0) return;
    const unsigned char* info = h + 17;
    *rate = std::uint64_t{info[10]} << 12 | std::uint64_t{info[11]} << 4 | info[12] >> 4;
    for (unsigned i = 0; i < 64 && ogg_next_packet(c); ++i) {
        unsigned char b[4];
        if (cursor_read(c, b, 4) != 4) return;
        if ((b[0] & 0x7F) == 4) read_vorbis_comment(c, tags);
        if (b[0] & 0x80) return; // the last metadata block
    }
}

} // namespace

bool ogg_next_segment(tag_cursor& c) {
    for (;;) {
        if (c.segment < c.segments) {
            const unsigned len = c.lacing[c.segment++];
            c.in_segment = len;
            c.packet_ends = len < 255;
            return true;
        }
        if (!enter_page(c, c.pos, false)) return false;
    }
}

bool ogg_open(tag_cursor& c, tag_source& s, std::uint64_t page) {
    c = tag_cursor{};
    c.src = &s;
    c.kind = cursor_kind::ogg;
    return enter_page(c, page, true);
}

bool ogg_next_packet(tag_cursor& c) {
    while (!(c.in_segment == 0 && c.packet_ends)) {
        if (c.in_segment > 0) {
            if (c.pos > c.src->size || c.in_segment > c.src->size - c.pos) return false; // cut short
            c.pos += c.in_segment;
            c.in_segment = 0;
        } else if (!ogg_next_segment(c)) {
            return false;
        }
    }
    c.packet_ends = false; // the next read begins the next packet's first segment
    return true;
}

bool ogg_resume(tag_cursor& c, tag_source& s, std::uint64_t page, std::uint64_t at) {
    if (!ogg_open(c, s, page) || at < c.pos) return false;
    std::uint64_t start = c.pos;
    for (unsigned i = 0; i < c.segments; ++i) {
        const std::uint64_t end = start + c.lacing[i];
        if (at < end) {
            c.segment = i + 1;
            c.in_segment = static_cast<std::size_t>(end - at);
            c.packet_ends = c.lacing[i] < 255;
            c.pos = at;
            return true;
        }
        start = end;
    }
    if (at != start) return false;
    c.segment = c.segments; // at the end of this page's body: the next read goes on to the next page
    c.pos = at;
    return true;
}

bool ogg_last_granule(tag_source& s, std::uint32_t serial, std::uint64_t* granule) {
    const std::size_t want = s.size < SOURCE_WINDOW ? static_cast<std::size_t>(s.size) : SOURCE_WINDOW;
    std::size_t n = 0;
    const unsigned char* t = look(s, s.size - want, want, &n);
    if (n < PAGE_HEADER) return false;
    for (std::size_t i = n - PAGE_HEADER + 1; i-- > 0;) {
        if (t[i] != 'O' || std::memcmp(t + i, "OggS", 4) != 0 || t[i + 4] != 0) continue;
        const std::size_t segments = t[i + 26];
        if (i + PAGE_HEADER + segments > n) continue;
        std::size_t len = PAGE_HEADER + segments;
        for (std::size_t k = 0; k < segments; ++k) len += t[i + PAGE_HEADER + k];
        if (i + len > n || le32(t + i + 14) != serial) continue;
        const std::uint64_t g = le64(t + i + 6);
        if (g == ~std::uint64_t{0} || ogg_crc(t + i, len) != le32(t + i + 22)) continue;
        *granule = g;
        return true;
    }
    return false;
}

void read_ogg(tag_source& s, track_tags* tags) {
    tag_cursor c;
    if (!ogg_open(c, s, 0)) return;
    const std::uint32_t serial = c.serial;
    unsigned char id[8];
    const std::size_t got = cursor_read(c, id, sizeof id);
    std::uint64_t rate = 0, pre_skip = 0;
    if (got == 8 && std::memcmp(id, "OpusHead", 8) == 0) {
        unsigned char h[4];
        if (cursor_read(c, h, 4) != 4) return;
        pre_skip = le16(h + 2);
        rate = 48000; // Opus positions count 48 kHz samples, whatever the input was
        if (ogg_next_packet(c) && packet_starts(c, "OpusTags", 8)) read_vorbis_comment(c, tags);
    } else if (got >= 7 && std::memcmp(id, "\x01vorbis", 7) == 0) {
        unsigned char h[9]; // the rest of the version, the channels and the rate
        h[0] = id[7];
        if (cursor_read(c, h + 1, 8) != 8) return;
        rate = le32(h + 5);
        if (ogg_next_packet(c) && packet_starts(c, "\x03vorbis", 7)) read_vorbis_comment(c, tags);
    } else if (got >= 5 && std::memcmp(id, "\x7f" "FLAC", 5) == 0) {
        tag_cursor f;
        if (!ogg_open(f, s, 0)) return;
        read_ogg_flac(f, tags, &rate);
    }
    std::uint64_t granule = 0;
    if (rate && ogg_last_granule(s, serial, &granule))
        tags->duration =
            static_cast<double>(granule > pre_skip ? granule - pre_skip : 0) / static_cast<double>(rate);
}
