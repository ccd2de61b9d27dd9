// MP4 (M4A): the duration from moov/mvhd, tags from the iTunes-style item
// list moov/udta/meta/ilst, the cover from its "covr" item.
#include <algorithm>
#include <cstring>

#include "tag_readers.h"
#include "tag_text.h"

namespace {

// Boxes per level: a file has a few at the top and tens in an item list.
constexpr unsigned BOXES_LIMIT = 1024;
// Values per item (several pictures in one "covr").
constexpr unsigned VALUES_LIMIT = 64;

struct box {
    char type[4];
    std::uint64_t data; // after its header
    std::uint64_t end;
};

// The boxes within [at, end), one call each; false when none is left. A box
// claiming more than its parent holds is taken as reaching the parent's end
// (a file cut short keeps what it has).
struct box_walk {
    tag_source* src;
    std::uint64_t at, end;
    unsigned count = 0;
};

bool next_box(box_walk& w, box* b) {
    if (w.count++ >= BOXES_LIMIT || w.at + 8 > w.end) return false;
    unsigned char h[16];
    if (!copy_bytes(*w.src, w.at, h, 8)) return false;
    std::uint64_t size = be32(h);
    std::uint64_t header = 8;
    if (size == 1) {
        if (w.at + 16 > w.end || !copy_bytes(*w.src, w.at + 8, h + 8, 8)) return false;
        size = be64(h + 8);
        header = 16;
    } else if (size == 0) {
        size = w.end - w.at; // to the end
    }
    if (size < header) return false;
    std::memcpy(b->type, h + 4, 4);
    b->data = w.at + header;
    b->end = size > w.end - w.at ? w.end : w.at + size;
    w.at = b->end;
    return true;
}

bool is(const box& b, const char* type) { return std::memcmp(b.type, type, 4) == 0; }

void read_mvhd(tag_source& s, const box& b, track_tags* tags) {
    unsigned char m[32];
    if (b.end - b.data < 20 || !copy_bytes(s, b.data, m, std::min<std::uint64_t>(sizeof m, b.end - b.data)))
        return;
    std::uint64_t scale = 0, length = 0;
    if (m[0] == 1) {
        if (b.end - b.data < 32) return;
        scale = be32(m + 20);
        length = be64(m + 24);
        if (length == ~std::uint64_t{0}) return;
    } else {
        scale = be32(m + 12);
        length = be32(m + 16);
        if (length == 0xFFFFFFFFu) return;
    }
    if (scale) tags->duration = static_cast<double>(length) / static_cast<double>(scale);
}

// One item of the list: its first "data" value (every value, for covr).
void read_item(tag_source& s, const box& item, track_tags* tags) {
    box_walk values{&s, item.data, item.end};
    box v;
    for (unsigned i = 0; i < VALUES_LIMIT && next_box(values, &v); ++i) {
        if (!is(v, "data") || v.end - v.data < 8) continue;
        unsigned char h[8];
        if (!copy_bytes(s, v.data, h, 8)) return;
        const std::uint32_t kind = be32(h) & 0xFFFFFF; // after a version byte
        const std::uint64_t at = v.data + 8, len = v.end - at;
        if (is(item, "covr")) {
            unsigned char magic[12];
            std::size_t got = 0;
            const unsigned char* p = look(s, at, std::min<std::uint64_t>(sizeof magic, len), &got);
            if (got) std::memcpy(magic, p, got);
            picture_ref pic;
            pic.coding = picture_coding::plain;
            pic.offset = at;
            pic.length = len;
            const char* declared =
                kind == 13 ? "image/jpeg" : kind == 14 ? "image/png" : kind == 27 ? "image/bmp" : "";
            pic.mime = picture_mime(magic, got, declared);
            offer_picture(tags, pic);
            continue;
        }
        unsigned char buf[TAG_TEXT_LIMIT + 4];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, sizeof buf));
        if (!copy_bytes(s, at, buf, n)) return;
        if (is(item, "trkn") || is(item, "disk")) {
            if (n >= 4) fill(is(item, "trkn") ? tags->track : tags->disc, be16(buf + 2));
        } else if (is(item, "gnre")) {
            const char* name = n >= 2 && be16(buf) > 0 ? genre_name(be16(buf) - 1) : nullptr;
            if (name) fill(tags->genre, name);
        } else {
            std::string text = kind == 2 ? text_from_utf16(buf, n, true) : text_from_utf8(buf, n);
            if (is(item, "\xa9nam")) fill(tags->title, std::move(text));
            else if (is(item, "\xa9" "ART")) fill(tags->artist, std::move(text));
            else if (is(item, "aART")) fill(tags->album_artist, std::move(text));
            else if (is(item, "\xa9" "alb")) fill(tags->album, std::move(text));
            else if (is(item, "\xa9" "gen")) fill(tags->genre, std::move(text));
            else if (is(item, "\xa9" "day")) fill(tags->year, leading_year(text));
        }
        return;
    }
}

void read_meta(tag_source& s, const box& meta, track_tags* tags) {
    // An ISO "meta" has a version and flags before its boxes; the older
    // QuickTime one does not, and its first box (the handler) is there at once.
    unsigned char h[8];
    std::uint64_t at = meta.data + 4;
    if (copy_bytes(s, meta.data, h, 8) && std::memcmp(h + 4, "hdlr", 4) == 0) at = meta.data;
    box_walk w{&s, at, meta.end};
    box b;
    while (next_box(w, &b)) {
        if (!is(b, "ilst")) continue;
        box_walk items{&s, b.data, b.end};
        box item;
        while (next_box(items, &item)) read_item(s, item, tags);
    }
}

} // namespace

void read_mp4(tag_source& s, track_tags* tags) {
    box_walk top{&s, 0, s.size};
    box b;
    while (next_box(top, &b)) {
        if (!is(b, "moov")) continue;
        box_walk moov{&s, b.data, b.end};
        box m;
        while (next_box(moov, &m)) {
            if (is(m, "mvhd")) {
                read_mvhd(s, m, tags);
            } else if (is(m, "meta")) {
                read_meta(s, m, tags);
            } else if (is(m, "udta")) {
                box_walk udta{&s, m.data, m.end};
                box u;
                while (next_box(udta, &u))
                    if (is(u, "meta")) read_meta(s, u, tags);
            }
        }
        return;
    }
}
