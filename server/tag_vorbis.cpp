// Vorbis comments (in Ogg Vorbis, Opus, FLAC) and FLAC picture blocks, which
// FLAC stores as blocks and Ogg as base64 comment values.
#include <algorithm>
#include <cstring>

#include "tag_readers.h"
#include "tag_text.h"
#include "tag_vorbis.h"

namespace {

// Comments per tag: real ones have tens.
constexpr std::uint32_t COMMENTS_LIMIT = 4096;
// Enough of an entry to find "NAME=" for every name looked for.
constexpr std::size_t KEY_READ = 32;
// Base64 characters decoded of a picture while scanning: its type, its
// image type and, when the description is short, its first bytes.
constexpr std::size_t PICTURE_PREFIX = 4 * 256;

enum class vfield { none, title, artist, album, album_artist, genre, track, disc, date, year, picture };

vfield field_of(std::string_view key) {
    static const struct { const char* name; vfield f; } names[] = {
        {"TITLE", vfield::title},
        {"ARTIST", vfield::artist},
        {"ALBUM", vfield::album},
        {"ALBUMARTIST", vfield::album_artist},
        {"ALBUM ARTIST", vfield::album_artist},
        {"ALBUM_ARTIST", vfield::album_artist},
        {"GENRE", vfield::genre},
        {"TRACKNUMBER", vfield::track},
        {"DISCNUMBER", vfield::disc},
        {"DATE", vfield::date},
        {"YEAR", vfield::year},
        {"METADATA_BLOCK_PICTURE", vfield::picture},
    };
    for (const auto& n : names)
        if (same_name(key, n.name)) return n.f;
    return vfield::none;
}

bool wanted(const track_tags& t, vfield f) {
    switch (f) {
    case vfield::title: return t.title.empty();
    case vfield::artist: return t.artist.empty();
    case vfield::album: return t.album.empty();
    case vfield::album_artist: return t.album_artist.empty();
    case vfield::genre: return t.genre.empty();
    case vfield::track: return !t.track;
    case vfield::disc: return !t.disc;
    case vfield::date: return !t.year;
    default: return false;
    }
}

signed char base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<signed char>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<signed char>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<signed char>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::size_t base64_feed(base64_state& st, const unsigned char* in, std::size_t n, unsigned char* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const signed char v = base64_value(in[i]);
        if (v < 0) continue; // padding, line breaks
        st.bits = st.bits << 6 | static_cast<std::uint32_t>(v);
        if (++st.count == 4) {
            out[written++] = static_cast<unsigned char>(st.bits >> 16);
            out[written++] = static_cast<unsigned char>(st.bits >> 8);
            out[written++] = static_cast<unsigned char>(st.bits);
            st.bits = 0;
            st.count = 0;
        }
    }
    return written;
}

std::size_t base64_finish(base64_state& st, unsigned char* out) {
    std::size_t written = 0;
    if (st.count == 2) {
        out[written++] = static_cast<unsigned char>(st.bits >> 4);
    } else if (st.count == 3) {
        out[written++] = static_cast<unsigned char>(st.bits >> 10);
        out[written++] = static_cast<unsigned char>(st.bits >> 2);
    }
    st = base64_state{};
    return written;
}

bool parse_flac_picture(const unsigned char* p, std::size_t n, flac_picture_head* h) {
    *h = flac_picture_head{};
    if (n < 8) return false;
    h->type = be32(p);
    const std::uint32_t mime_len = be32(p + 4);
    if (mime_len > n - 8) return false;
    h->mime = std::string_view(reinterpret_cast<const char*>(p + 8), mime_len);
    std::size_t at = 8 + mime_len;
    if (n - at < 4) return true;
    const std::uint32_t desc_len = be32(p + at);
    if (desc_len > n - at - 4 || n - at - 4 - desc_len < 20) return true;
    at += 4 + desc_len + 16;
    h->data_len = be32(p + at);
    h->data_at = at + 4;
    h->whole = true;
    return true;
}

void read_vorbis_comment(tag_cursor& c, track_tags* tags) {
    unsigned char n4[4];
    if (cursor_read(c, n4, 4) != 4 || !cursor_skip(c, le32(n4))) return; // the vendor
    if (cursor_read(c, n4, 4) != 4) return;
    const std::uint32_t count = std::min(le32(n4), COMMENTS_LIMIT);
    unsigned year = 0;
    unsigned char buf[std::max(TAG_TEXT_LIMIT + 4, PICTURE_PREFIX)];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (cursor_read(c, n4, 4) != 4) return;
        const std::uint32_t len = le32(n4);
        const tag_cursor entry = c;
        unsigned char key[KEY_READ];
        const std::size_t got = cursor_read(c, key, std::min<std::size_t>(len, KEY_READ));
        const unsigned char* eq = static_cast<const unsigned char*>(std::memchr(key, '=', got));
        c = entry;
        if (!eq) {
            if (!cursor_skip(c, len)) return;
            continue;
        }
        const std::size_t key_len = static_cast<std::size_t>(eq - key);
        const vfield f = field_of(std::string_view(reinterpret_cast<const char*>(key), key_len));
        if (!cursor_skip(c, key_len + 1)) return;
        std::uint64_t left = len - key_len - 1;
        if (f == vfield::year && !year) {
            const std::size_t n = cursor_read(c, buf, std::min<std::uint64_t>(left, 8));
            left -= n;
            year = leading_year(std::string_view(reinterpret_cast<const char*>(buf), n));
        } else if (wanted(*tags, f)) {
            const std::size_t n = cursor_read(c, buf, std::min<std::uint64_t>(left, sizeof buf));
            left -= n;
            std::string text = text_from_utf8(buf, n);
            switch (f) {
            case vfield::title: tags->title = std::move(text); break;
            case vfield::artist: tags->artist = std::move(text); break;
            case vfield::album: tags->album = std::move(text); break;
            case vfield::album_artist: tags->album_artist = std::move(text); break;
            case vfield::genre: tags->genre = std::move(text); break;
            case vfield::track: tags->track = leading_number(text); break;
            case vfield::disc: tags->disc = leading_number(text); break;
            case vfield::date: tags->year = leading_year(text); break;
            default: break;
            }
        } else if (f == vfield::picture && c.kind == cursor_kind::ogg) {
            picture_ref pic;
            pic.coding = picture_coding::ogg_base64;
            pic.page = c.page;
            pic.offset = c.pos;
            pic.length = left;
            const std::size_t n = cursor_read(c, buf, std::min<std::uint64_t>(left, PICTURE_PREFIX));
            left -= n;
            base64_state st;
            unsigned char decoded[PICTURE_PREFIX / 4 * 3 + 3];
            std::size_t m = base64_feed(st, buf, n, decoded);
            m += base64_finish(st, decoded + m);
            flac_picture_head h;
            if (!cursor_skip(c, left)) return; // only a value that is there whole is a picture
            left = 0;
            if (parse_flac_picture(decoded, m, &h)) {
                const std::size_t magic = h.whole && h.data_at < m ? m - h.data_at : 0;
                pic.front = h.type == 3;
                pic.mime = picture_mime(magic ? decoded + h.data_at : nullptr, magic, h.mime);
                offer_picture(tags, pic);
            }
        }
        if (!cursor_skip(c, left)) return;
    }
    fill(tags->year, year);
}

bool read_flac_picture(tag_cursor& c, track_tags* tags, std::uint64_t block_end) {
    unsigned char b[20];
    if (cursor_read(c, b, 8) != 8) return false;
    const unsigned type = be32(b);
    const std::uint32_t mime_len = be32(b + 4);
    char mime[64];
    const std::size_t kept = cursor_read(c, mime, std::min<std::size_t>(mime_len, sizeof mime));
    if (kept < std::min<std::size_t>(mime_len, sizeof mime) || !cursor_skip(c, mime_len - kept)) return false;
    if (cursor_read(c, b, 4) != 4 || !cursor_skip(c, be32(b))) return false; // the description
    if (cursor_read(c, b, 20) != 20) return false;                           // size, depth, colours
    const std::uint32_t data_len = be32(b + 16);
    picture_ref pic;
    pic.coding = picture_coding::plain;
    pic.offset = c.pos;
    pic.length = std::min<std::uint64_t>(data_len, block_end > c.pos ? block_end - c.pos : 0);
    pic.front = type == 3;
    unsigned char magic[12];
    std::size_t got = 0;
    const unsigned char* p = look(*c.src, c.pos, std::min<std::uint64_t>(sizeof magic, pic.length), &got);
    if (got) std::memcpy(magic, p, got);
    pic.mime = picture_mime(magic, got, std::string_view(mime, kept));
    offer_picture(tags, pic);
    return true;
}
