// The one shape of every head this server sends: the status line, the
// answer's own lines, the body's length, the cache line for files and the
// close. Usable at compile time, so each form's longest head is measured by
// the same code that writes it.
#pragma once

#include <cstddef>
#include <cstdint>

enum class range_line {
    none,
    part,          // "Content-Range: bytes FIRST-LAST/SIZE"
    unsatisfiable, // "Content-Range: bytes */SIZE"
};

// What varies between heads; the lines come in this order. An absent text is
// empty, not null: under the sanitizers an object's address is not known to
// be other than null at compile time.
struct head_parts {
    const char* status;                   // "404 Not Found"
    const char* content_type = "";        // empty: no Content-Type line
    const char* location[4] = {"", "", "", ""}; // joined into the Location line; none when the first is empty
    range_line range = range_line::none;
    std::uint64_t first = 0, last = 0, size = 0;
    std::uint64_t body_len = 0;           // the Content-Length
    bool cached = false;                  // a file or the page: the browser may keep it a day
    bool no_cache = false;                // a list that changes with the folder: asked for anew each time
};

// Text kept as snprintf keeps it: at most limit - 1 bytes, then a zero byte.
struct head_text {
    char* out;
    std::size_t limit;
    std::size_t len;
};

constexpr void put(head_text& h, const char* s) {
    for (; *s && h.len + 1 < h.limit; ++s) h.out[h.len++] = *s;
}

constexpr void put(head_text& h, std::uint64_t n) {
    char digits[20] = {};
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) {
        const char d[2] = {digits[--count], '\0'};
        put(h, d);
    }
}

// Writes the head into `out` (`limit` bytes, at least 1), cut as snprintf
// cuts; returns the bytes kept.
constexpr std::size_t write_head(char* out, std::size_t limit, const head_parts& p) {
    head_text h{out, limit, 0};
    put(h, "HTTP/1.1 ");
    put(h, p.status);
    put(h, "\r\n");
    if (*p.content_type) {
        put(h, "Content-Type: ");
        put(h, p.content_type);
        put(h, "\r\n");
    }
    if (*p.location[0]) {
        put(h, "Location: ");
        for (const char* piece : p.location) put(h, piece);
        put(h, "\r\n");
    }
    if (p.range != range_line::none) {
        put(h, "Content-Range: bytes ");
        if (p.range == range_line::part) {
            put(h, p.first);
            put(h, "-");
            put(h, p.last);
        } else {
            put(h, "*");
        }
        put(h, "/");
        put(h, p.size);
        put(h, "\r\n");
    }
    put(h, "Content-Length: ");
    put(h, p.body_len);
    put(h, "\r\n");
    if (p.cached) put(h, "Cache-Control: public, max-age=86400\r\n");
    if (p.no_cache) put(h, "Cache-Control: no-cache\r\n");
    put(h, "Connection: close\r\n\r\n");
    out[h.len] = '\0';
    return h.len;
}

// The length of a head, measured whole up to 2047 bytes: more than any
// buffer a head is written into.
constexpr std::size_t head_length(const head_parts& p) {
    char room[2048] = {};
    return write_head(room, sizeof room, p);
}
