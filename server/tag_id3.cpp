// ID3v2 (2.2, 2.3, 2.4) and ID3v1: the tags of MP3 and AAC files, and of the
// "id3 " chunk of a WAV file.
#include <cstring>
#include <string>

#include "tag_readers.h"
#include "tag_text.h"

namespace {

// A tag holds far fewer frames than this; the bound keeps a file of
// one-byte frames from costing a pass per byte.
constexpr unsigned FRAMES_LIMIT = 4096;
// Stored bytes read of a text frame: its encoding byte, then enough for
// TAG_TEXT_LIMIT bytes of UTF-8 from ASCII in UTF-16.
constexpr std::size_t TEXT_READ = 1 + 2 * TAG_TEXT_LIMIT + 2;
// Stored bytes read of a picture frame: the header fields (a description of
// any sensible length) and the picture's first bytes, which tell its type.
constexpr std::size_t PICTURE_READ = 1024;

bool syncsafe(const unsigned char* p, std::uint32_t* out) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
    *out = std::uint32_t{p[0]} << 21 | std::uint32_t{p[1]} << 14 | std::uint32_t{p[2]} << 7 | p[3];
    return true;
}

bool frame_char(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What a frame's text encoding byte says, for text after it.
std::string decode(unsigned char encoding, const unsigned char* p, std::size_t n) {
    switch (encoding) {
    case 0: return text_from_latin1(p, n);
    case 1: // UTF-16 that should start with a mark; without one, a second byte of 0 means little-endian
        return text_from_utf16(p, n, !(n >= 2 && p[0] != 0 && p[1] == 0));
    case 2: return text_from_utf16(p, n, true);
    case 3: return text_from_utf8(p, n);
    default: return {};
    }
}

// Where text in `encoding` that starts at p[from] ends, after its
// terminator; 0 when no terminator is within n.
std::size_t after_terminator(unsigned char encoding, const unsigned char* p, std::size_t from,
                             std::size_t n) {
    if (encoding == 1 || encoding == 2) {
        for (std::size_t i = from; i + 1 < n; i += 2)
            if (p[i] == 0 && p[i + 1] == 0) return i + 2;
        return 0;
    }
    for (std::size_t i = from; i < n; ++i)
        if (p[i] == 0) return i + 1;
    return 0;
}

enum class field { none, title, artist, album, album_artist, genre, track, disc, year, late_year, picture };

field field_of(const char* id, unsigned version) {
    static const struct { const char* v22; const char* v23; field f; } names[] = {
        {"TT2", "TIT2", field::title},        {"TP1", "TPE1", field::artist},
        {"TAL", "TALB", field::album},        {"TP2", "TPE2", field::album_artist},
        {"TCO", "TCON", field::genre},        {"TRK", "TRCK", field::track},
        {"TPA", "TPOS", field::disc},         {"TYE", "TYER", field::year},
        {"", "TDRC", field::year},            {"TOR", "TORY", field::late_year},
        {"", "TDOR", field::late_year},       {"", "TDRL", field::late_year},
        {"PIC", "APIC", field::picture},
    };
    for (const auto& n : names) {
        const char* want = version == 2 ? n.v22 : n.v23;
        if (*want && std::strcmp(id, want) == 0) return n.f;
    }
    return field::none;
}

struct reading {
    tag_source* src;
    track_tags* tags;
    unsigned version;
    unsigned late_year = 0; // from an original or release date: only when no recording date
};

void take_text(reading& r, field f, const unsigned char* p, std::size_t n) {
    if (n < 1) return;
    std::string text = decode(p[0], p + 1, n - 1);
    track_tags& t = *r.tags;
    switch (f) {
    case field::title: fill(t.title, std::move(text)); break;
    case field::artist: fill(t.artist, std::move(text)); break;
    case field::album: fill(t.album, std::move(text)); break;
    case field::album_artist: fill(t.album_artist, std::move(text)); break;
    case field::genre: fill(t.genre, id3_genre(std::move(text))); break;
    case field::track: fill(t.track, leading_number(text)); break;
    case field::disc: fill(t.disc, leading_number(text)); break;
    case field::year: fill(t.year, leading_year(text)); break;
    case field::late_year: fill(r.late_year, leading_year(text)); break;
    default: break;
    }
}

// A picture frame: `p` holds its first n stored-and-decoded bytes, `start`
// is a cursor at its first byte, `end` where its stored bytes end.
void take_picture(reading& r, const unsigned char* p, std::size_t n, const tag_cursor& start,
                  std::uint64_t end) {
    if (n < 4) return;
    const unsigned char encoding = p[0];
    std::size_t at = 1;
    std::string declared;
    if (r.version == 2) { // a three-letter image format
        declared.assign(reinterpret_cast<const char*>(p + 1), 3);
        at = 4;
    } else {
        const std::size_t mime_end = after_terminator(0, p, 1, n);
        if (!mime_end) return;
        declared.assign(reinterpret_cast<const char*>(p + 1), mime_end - 2);
        at = mime_end;
    }
    if (at >= n) return;
    const unsigned char type = p[at++];
    const std::size_t data_at = after_terminator(encoding, p, at, n);
    if (!data_at) return; // a description longer than read: not worth more reads
    picture_ref pic;
    pic.front = type == 3;
    pic.mime = picture_mime(p + data_at, n - data_at, declared);
    if (declared == "-->") return; // a link, not a picture
    if (start.kind == cursor_kind::plain) {
        pic.coding = picture_coding::plain;
        pic.offset = start.pos + data_at;
    } else {
        tag_cursor c = start;
        if (!cursor_skip(c, data_at)) return;
        pic.coding = picture_coding::unsync;
        pic.offset = c.pos;
    }
    if (end <= pic.offset) return;
    pic.length = end - pic.offset;
    offer_picture(r.tags, pic);
}

// A frame header must be followed by another, by padding or by the end:
// tells a 2.4 frame size written as a plain number (as some encoders did)
// from the syncsafe one.
bool frame_follows(tag_source& s, std::uint64_t at, std::uint64_t tag_end) {
    if (at + 10 > tag_end) return at <= tag_end;
    unsigned char id[4];
    if (!copy_bytes(s, at, id, 4)) return false;
    return id[0] == 0 || (frame_char(id[0]) && frame_char(id[1]) && frame_char(id[2]) && frame_char(id[3]));
}

} // namespace

std::uint64_t id3v2_end(tag_source& s, std::uint64_t at) {
    unsigned char h[10];
    std::uint32_t size = 0;
    if (!copy_bytes(s, at, h, 10) || std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4 || h[4] == 0xFF ||
        !syncsafe(h + 6, &size))
        return at;
    return at + 10 + size + (h[3] == 4 && (h[5] & 0x10) ? 10 : 0); // a footer after 2.4's frames
}

std::uint64_t read_id3v2(tag_source& s, std::uint64_t at, std::uint64_t limit, track_tags* tags) {
    if (limit > s.size) limit = s.size;
    unsigned char h[10];
    const std::uint64_t after = at + 10 <= limit ? id3v2_end(s, at) : at;
    if (after == at || !copy_bytes(s, at, h, 10)) return at;
    const unsigned version = h[3], flags = h[5];
    std::uint32_t size = 0;
    syncsafe(h + 6, &size); // id3v2_end found it so
    std::uint64_t tag_end = at + 10 + size;
    if (tag_end > limit) tag_end = limit; // a tag cut short: read what is there
    // In 2.2 this flag meant a compression nobody defined: no frame can be read.
    if (version == 2 && (flags & 0x40)) return after;

    reading r{&s, tags, version};
    const bool whole_unsync = version < 4 && (flags & 0x80);
    const bool frames_unsync = version == 4 && (flags & 0x80);
    tag_cursor c = whole_unsync ? unsync_cursor(s, at + 10, tag_end) : plain_cursor(s, at + 10, tag_end);
    if (version >= 3 && (flags & 0x40)) { // an extended header: skipped
        unsigned char e[4];
        if (cursor_read(c, e, 4) != 4) return after;
        std::uint32_t ext = 0;
        if (version == 3) ext = be32(e);
        else if (!syncsafe(e, &ext) || ext < 4) return after;
        else ext -= 4; // 2.4 counts the size bytes themselves
        if (!cursor_skip(c, ext)) return after;
    }

    const std::size_t header_len = version == 2 ? 6 : 10;
    static_assert(TEXT_READ <= SOURCE_WINDOW && PICTURE_READ <= TEXT_READ);
    unsigned char buf[TEXT_READ];
    for (unsigned frames = 0; frames < FRAMES_LIMIT; ++frames) {
        unsigned char fh[10];
        if (cursor_read(c, fh, header_len) != header_len || fh[0] == 0) break; // the end, or padding
        char id[5] = {};
        std::memcpy(id, fh, version == 2 ? 3 : 4);
        if (!frame_char(fh[0]) || !frame_char(fh[1]) || !frame_char(fh[2]) ||
            (version > 2 && !frame_char(fh[3])))
            break;
        std::uint64_t frame_size = version == 2 ? be24(fh + 3) : be32(fh + 4);
        unsigned frame_flags = version == 2 ? 0 : be16(fh + 8);
        if (version == 4) {
            std::uint32_t safe = 0;
            if (syncsafe(fh + 4, &safe) && safe != frame_size &&
                (frame_follows(s, c.pos + safe, tag_end) || !frame_follows(s, c.pos + frame_size, tag_end)))
                frame_size = safe;
        }
        // How the frame's bytes are read: from the tag's own cursor when the
        // whole tag is unsynchronised (sizes count the bytes after undoing
        // it), else from a cursor of the frame's own.
        tag_cursor own = c;
        tag_cursor* fc = &c;
        if (!whole_unsync) {
            if (frame_size > tag_end - c.pos) break; // a frame that claims more than the tag holds
            const bool unsync = frames_unsync || (version == 4 && (frame_flags & 0x0002));
            own = unsync ? unsync_cursor(s, c.pos, c.pos + frame_size)
                         : plain_cursor(s, c.pos, c.pos + frame_size);
            fc = &own;
            c.pos += frame_size;
        }
        std::uint64_t left = frame_size;
        auto finish = [&]() -> bool { // past the rest of this frame
            if (fc == &c) return cursor_skip(c, left);
            return true;
        };
        const bool compressed = // or encrypted: either way not readable here
            version == 3 ? (frame_flags & 0x00C0) != 0 : version == 4 && (frame_flags & 0x000C);
        const field f = field_of(id, version);
        std::size_t extra = 0; // a group byte and a data length before the data
        if (version == 3 && (frame_flags & 0x0020)) extra += 1;
        if (version == 4) extra += (frame_flags & 0x0040 ? 1 : 0) + (frame_flags & 0x0001 ? 4 : 0);
        if (f == field::none || compressed || left < extra) {
            if (!finish()) break;
            continue;
        }
        if (!cursor_skip(*fc, extra)) break;
        left -= extra;
        if (f == field::picture) {
            const tag_cursor start = *fc;
            const std::size_t want = left < PICTURE_READ ? static_cast<std::size_t>(left) : PICTURE_READ;
            const std::size_t got = cursor_read(*fc, buf, want);
            left -= got;
            if (fc == &c && !cursor_skip(c, left)) break;
            take_picture(r, buf, got, start, fc == &c ? c.pos : fc->end);
            // The tag ran out (a frame of its own may hold fewer bytes once undone).
            if (fc == &c && got < want) break;
        } else {
            const std::size_t want = left < TEXT_READ ? static_cast<std::size_t>(left) : TEXT_READ;
            const std::size_t got = cursor_read(*fc, buf, want);
            left -= got;
            take_text(r, f, buf, got);
            if ((fc == &c && got < want) || !finish()) break;
        }
    }
    fill(tags->year, r.late_year);
    return after;
}

bool read_id3v1(tag_source& s, track_tags* tags) {
    unsigned char t[128];
    if (s.size < 128 || !copy_bytes(s, s.size - 128, t, 128) || std::memcmp(t, "TAG", 3) != 0) return false;
    auto field_text = [&](std::size_t at, std::size_t len) {
        while (len > 0 && (t[at + len - 1] == ' ' || t[at + len - 1] == 0)) --len;
        return text_from_latin1(t + at, len);
    };
    fill(tags->title, field_text(3, 30));
    fill(tags->artist, field_text(33, 30));
    fill(tags->album, field_text(63, 30));
    fill(tags->year, leading_year(std::string(reinterpret_cast<const char*>(t + 93), 4)));
    if (t[125] == 0 && t[126] != 0) fill(tags->track, t[126]); // 1.1: the comment's last byte
    if (const char* g = genre_name(t[127])) fill(tags->genre, g);
    return true;
}

std::uint64_t audio_end(tag_source& s) {
    std::uint64_t end = s.size;
    unsigned char t[3];
    if (end >= 128 && copy_bytes(s, end - 128, t, 3) && std::memcmp(t, "TAG", 3) == 0) end -= 128;
    unsigned char ape[32];
    if (end >= 32 && copy_bytes(s, end - 32, ape, 32) && std::memcmp(ape, "APETAGEX", 8) == 0) {
        const std::uint64_t len = le32(ape + 12) + ((ape[23] & 0x80) ? 32u : 0u); // with its header
        if (len <= end) end -= len;
    }
    return end;
}
