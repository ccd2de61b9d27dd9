// What the server says to one request, decided before any byte moves: a head
// (status line and headers) followed by a body from memory or from a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "answer_head.h"
#include "platform.h"

// Room for the longest head: a redirect is cut at its route's limit (at most
// this), a 200 or 206 head at FILE_HEAD_LIMIT.
constexpr std::size_t ANSWER_HEAD_SIZE = 1024;
// The 200 and 206 heads are cut to this many bytes less one; the routes'
// content types keep them far shorter.
constexpr std::size_t FILE_HEAD_LIMIT = 512;

struct answer {
    bool silent;                // true: send nothing at all, just close
    char head[ANSWER_HEAD_SIZE];
    std::size_t head_len;
    const unsigned char* body;  // bytes that live as long as the program or `owner` holds them, or null
    std::size_t body_len;
    // A body built for this answer, or shared with others, is held by
    // `owner` until `let_go(owner)`, which `release` calls once.
    void (*let_go)(void* owner);
    void* owner;
    file_t file;                // or a file streamed after the head (NO_FILE: none), owned by the answer
    std::uint64_t file_start;   // where in `file` the bytes to send begin
    std::uint64_t file_len;     // bytes announced and to be sent from `file`
    const char* content_type;   // of a 200 answer, which a range may narrow; else null
    bool short_of_descriptors;  // the 503: its file did not open for want of descriptors
};

// The answers without a body or lines of their own, by their status.
inline constexpr char NOT_FOUND_ANSWER[] = "404 Not Found";
inline constexpr char FORBIDDEN_ANSWER[] = "403 Forbidden";                      // refused Host
inline constexpr char TOO_LARGE_ANSWER[] = "431 Request Header Fields Too Large"; // a head longer than the server reads
inline constexpr char UNAVAILABLE_ANSWER[] = "503 Service Unavailable"; // a file not opened for want of descriptors
inline constexpr char CONTENT_TYPE_PAGE[] = "text/html; charset=utf-8";
inline constexpr char CONTENT_TYPE_JPEG[] = "image/jpeg";
inline constexpr char CONTENT_TYPE_MP3[] = "audio/mpeg";

// Each reply_ sets the whole answer (reply_nothing: none at all, just the
// close); a file handed over is closed by `release`.
void reply_nothing(answer* a);
void reply_fixed(answer* a, const char* status); // one of the statuses above
void reply(answer* a, const char* content_type, const unsigned char* data, std::size_t len);
void reply_file(answer* a, const char* content_type, file_t file, std::uint64_t len);
// The `len` bytes of `file` from `offset` (a picture inside a track).
void reply_file_span(answer* a, const char* content_type, file_t file, std::uint64_t offset,
                     std::uint64_t len);
// A body held by `owner` until the answer lets it go (see `let_go`);
// `cached`: as a file, else one the browser asks for anew each time.
void reply_held(answer* a, const char* content_type, const unsigned char* data, std::size_t len, bool cached,
                void (*let_go)(void* owner), void* owner);
// Narrows a 200 answer of `size` body bytes to bytes first..last of them (206), or
// refuses a range that starts past them (416, the file released).
void reply_part(answer* a, std::uint64_t first, std::uint64_t last, std::uint64_t size);
void reply_unsatisfiable(answer* a, std::uint64_t size);
// The 302 to origin + prefix + name + suffix, cut to `limit` bytes (at most
// ANSWER_HEAD_SIZE) as the route allows.
void reply_redirect(answer* a, std::size_t limit, const char* origin, const char* prefix,
                    const char* name, const char* suffix);
// Keeps the head and drops the body, for a HEAD request.
void drop_body(answer* a);
void release(answer* a);

// The longest 200 or 206 head with this content type.
constexpr std::size_t longest_file_head(const char* content_type) {
    constexpr std::uint64_t most = UINT64_MAX;
    const std::size_t whole = head_length({.status = "200 OK", .content_type = content_type, .body_len = most,
                                           .cached = true});
    const std::size_t part = head_length({.status = "206 Partial Content", .content_type = content_type,
                                          .range = range_line::part, .first = most, .last = most, .size = most,
                                          .body_len = most, .cached = true});
    return whole > part ? whole : part;
}

// The 302 to origin + prefix + a name of `name_len` bytes + suffix.
constexpr std::size_t longest_redirect(const char* origin, const char* prefix, std::size_t name_len,
                                       const char* suffix) {
    char name[ANSWER_HEAD_SIZE] = {};
    for (std::size_t i = 0; i < name_len && i + 1 < sizeof name; ++i) name[i] = 'n';
    return head_length({.status = "302 Found", .location = {origin, prefix, name, suffix}});
}
