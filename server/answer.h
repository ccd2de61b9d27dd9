// What the server says to one request, decided before any byte moves: a head
// (status line and headers) followed by a body from memory or from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include "platform.h"

// Room for the longest head: a redirect is cut at 640 bytes, a 200 header
// never exceeds 512 (it is formatted into that much).
constexpr std::size_t ANSWER_HEAD_SIZE = 1024;

struct answer {
    bool silent;                // true: send nothing at all, just close
    char head[ANSWER_HEAD_SIZE];
    std::size_t head_len;
    const unsigned char* body;  // bytes that live as long as the program, or null
    std::size_t body_len;
    file_t file;                // or a file streamed after the head (NO_FILE: none), owned by the answer
    std::uint64_t file_start;   // where in `file` the bytes to send begin
    std::uint64_t file_len;     // bytes announced and to be sent from `file`
    const char* content_type;   // of a 200 answer, which a range may narrow; else null
};

extern const char NOT_FOUND_ANSWER[];   // "HTTP/1.1 404 Not Found ...", 64 bytes
extern const char FORBIDDEN_ANSWER[];   // refused Host
extern const char TOO_LARGE_ANSWER[];   // a head longer than the server reads
extern const char UNAVAILABLE_ANSWER[]; // a file that could not be opened for want of descriptors
extern const char CONTENT_TYPE_PAGE[];
extern const char CONTENT_TYPE_JPEG[];
extern const char CONTENT_TYPE_MP3[];

// Each reply_ sets the whole answer (reply_nothing: none at all, just the
// close); a file handed over is closed by `release`.
void reply_nothing(answer* a);
void reply_fixed(answer* a, const char* text); // a fixed answer with no body
void reply(answer* a, const char* content_type, const unsigned char* data, std::size_t len);
void reply_file(answer* a, const char* content_type, file_t file, std::uint64_t len);
// Narrows a 200 answer of `size` body bytes to bytes first..last (206), or
// refuses a range that starts past them (416, the file released).
void reply_part(answer* a, std::uint64_t first, std::uint64_t last, std::uint64_t size);
void reply_unsatisfiable(answer* a, std::uint64_t size);
// The 302 answer around its mirror address.
inline constexpr char REDIRECT_START[] = "HTTP/1.1 302 Found\r\nLocation: ";
inline constexpr char REDIRECT_END[] = "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// The 302 to origin + prefix + name + suffix, cut to `limit` bytes as the
// route allows.
void reply_redirect(answer* a, std::size_t limit, const char* origin, const char* prefix,
                    const char* name, const char* suffix);
// Keeps the head and drops the body, for a HEAD request.
void drop_body(answer* a);
void release(answer* a);
