#include "tag_source.h"

#include <cstring>

namespace {

// A read shorter than this fetches this much: the next look at a box or
// page header a few bytes further on is then usually in the window.
constexpr std::size_t MIN_READ = 16 * 1024;

std::size_t smaller(std::uint64_t a, std::size_t b) { return a < b ? static_cast<std::size_t>(a) : b; }

// The bytes from `at` in the head or else the window, whichever holds at
// least `least` of them (*there: how many it holds); null when neither does.
const unsigned char* held(const tag_source& s, std::uint64_t at, std::size_t least, std::size_t* there) {
    if (at < s.head_len && s.head_len - at >= least) {
        *there = static_cast<std::size_t>(s.head_len - at);
        return s.head + at;
    }
    if (s.window_len && at >= s.window_at && at - s.window_at < s.window_len &&
        s.window_len - (at - s.window_at) >= least) {
        *there = static_cast<std::size_t>(s.window_len - (at - s.window_at));
        return s.window + (at - s.window_at);
    }
    return nullptr;
}

} // namespace

const unsigned char* look(tag_source& s, std::uint64_t at, std::size_t len, std::size_t* got) {
    *got = 0;
    if (at >= s.size) return nullptr;
    len = smaller(s.size - at, len < SOURCE_WINDOW ? len : SOURCE_WINDOW);
    std::size_t there = 0;
    if (const unsigned char* p = held(s, at, len, &there)) {
        *got = len;
        return p;
    }
    if (!s.read_at || !s.window || s.reads >= SOURCE_READS_LIMIT) {
        // What the head holds of it, if anything.
        if (at < s.head_len) {
            *got = static_cast<std::size_t>(s.head_len - at);
            return s.head + at;
        }
        return nullptr;
    }
    ++s.reads;
    const std::size_t want = smaller(s.size - at, len > MIN_READ ? len : MIN_READ);
    const long n = s.read_at(s.context, at, s.window, want);
    s.window_at = at;
    s.window_len = n > 0 ? smaller(static_cast<std::uint64_t>(n), want) : 0;
    *got = s.window_len < len ? s.window_len : len;
    return *got ? s.window : nullptr;
}

const unsigned char* look_some(tag_source& s, std::uint64_t at, std::size_t least, std::size_t most,
                               std::size_t* got) {
    if (at < s.head_len && s.head_len - at >= least) most = smaller(s.head_len - at, most);
    return look(s, at, most, got);
}

bool copy_bytes(tag_source& s, std::uint64_t at, void* out, std::size_t len) {
    std::size_t got = 0;
    const unsigned char* p = look(s, at, len, &got);
    if (got < len) return false;
    if (len) std::memcpy(out, p, len);
    return true;
}

tag_cursor plain_cursor(tag_source& s, std::uint64_t from, std::uint64_t to) {
    tag_cursor c;
    c.src = &s;
    c.kind = cursor_kind::plain;
    c.pos = from;
    c.end = to < s.size ? to : s.size;
    return c;
}

tag_cursor unsync_cursor(tag_source& s, std::uint64_t from, std::uint64_t to) {
    tag_cursor c = plain_cursor(s, from, to);
    c.kind = cursor_kind::unsync;
    return c;
}

bool ogg_next_segment(tag_cursor& c); // tag_ogg.cpp

namespace {

std::size_t plain_read(tag_cursor& c, unsigned char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n && c.pos < c.end) {
        std::size_t got = 0;
        const unsigned char* p = look(*c.src, c.pos, smaller(c.end - c.pos, n - done), &got);
        if (!got) break;
        if (out) std::memcpy(out + done, p, got);
        done += got;
        c.pos += got;
    }
    return done;
}

// What the head or the window already hold from `at`, up to `most` bytes;
// a new read only when neither holds any. Unsynchronised bytes are read in
// small pieces, each of which may use fewer stored bytes than it asks for:
// asking look for a full window each time would read the file again per
// piece and spend the reads on a few pieces of a large picture.
const unsigned char* look_held(tag_source& s, std::uint64_t at, std::size_t most, std::size_t* got) {
    std::size_t there = 0;
    if (const unsigned char* p = held(s, at, 1, &there)) {
        *got = smaller(there, most);
        return p;
    }
    return look(s, at, most, got);
}

std::size_t unsync_read(tag_cursor& c, unsigned char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n && c.pos < c.end) {
        std::size_t got = 0;
        const unsigned char* p = look_held(*c.src, c.pos, smaller(c.end - c.pos, SOURCE_WINDOW), &got);
        if (!got) break;
        std::size_t i = 0;
        for (; i < got && done < n; ++i) {
            const bool dropped = c.after_ff && p[i] == 0;
            c.after_ff = p[i] == 0xFF;
            if (dropped) continue;
            if (out) out[done] = p[i];
            ++done;
        }
        c.pos += i;
    }
    return done;
}

std::size_t ogg_read(tag_cursor& c, unsigned char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (c.in_segment == 0) {
            if (c.packet_ends || !ogg_next_segment(c)) break;
            continue;
        }
        std::size_t got = 0;
        const unsigned char* p = look(*c.src, c.pos, c.in_segment < n - done ? c.in_segment : n - done, &got);
        if (!got) break;
        if (out) std::memcpy(out + done, p, got);
        done += got;
        c.pos += got;
        c.in_segment -= got;
    }
    return done;
}

} // namespace

std::size_t cursor_read(tag_cursor& c, void* out, std::size_t n) {
    unsigned char* bytes = static_cast<unsigned char*>(out);
    switch (c.kind) {
    case cursor_kind::plain: return plain_read(c, bytes, n);
    case cursor_kind::unsync: return unsync_read(c, bytes, n);
    case cursor_kind::ogg: return ogg_read(c, bytes, n);
    }
    return 0;
}

bool cursor_skip(tag_cursor& c, std::uint64_t n) {
    if (c.kind == cursor_kind::plain) {
        if (n > c.end - c.pos) {
            c.pos = c.end;
            return false;
        }
        c.pos += n;
        return true;
    }
    if (c.kind == cursor_kind::ogg) {
        // Whole segments are stepped over without reading their bytes.
        while (n > 0) {
            if (c.in_segment == 0) {
                if (c.packet_ends || !ogg_next_segment(c)) return false;
                continue;
            }
            const std::size_t step = smaller(n, c.in_segment);
            // A page cut short by the end of the file.
            if (c.pos > c.src->size || step > c.src->size - c.pos) return false;
            c.pos += step;
            c.in_segment -= step;
            n -= step;
        }
        return true;
    }
    // Unsynchronised bytes must be read to be counted.
    while (n > 0) {
        const std::size_t step = cursor_read(c, nullptr, smaller(n, SOURCE_WINDOW));
        if (step == 0) return false;
        n -= step;
    }
    return true;
}
