#include "answer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

const char NOT_FOUND_ANSWER[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char FORBIDDEN_ANSWER[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char TOO_LARGE_ANSWER[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char UNAVAILABLE_ANSWER[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char CONTENT_TYPE_PAGE[] = "text/html; charset=utf-8";
const char CONTENT_TYPE_JPEG[] = "image/jpeg";
const char CONTENT_TYPE_MP3[] = "audio/mpeg";

namespace {

// The 200 header is formatted into 512 bytes; with the three content types it
// takes at most 154, so it never gets cut.
constexpr std::size_t HEADER_200_LIMIT = 512;

void clear(answer* a) {
    a->silent = false;
    a->head[0] = '\0';
    a->head_len = 0;
    a->body = nullptr;
    a->body_len = 0;
    a->file = NO_FILE;
    a->file_start = 0;
    a->file_len = 0;
    a->content_type = nullptr;
}

// snprintf's result is the untruncated length; the bytes to send are those kept.
std::size_t kept(int n, std::size_t limit) {
    if (n < 0) return 0;
    return static_cast<std::size_t>(n) < limit ? static_cast<std::size_t>(n) : limit - 1;
}

void header_200(answer* a, const char* content_type, std::uint64_t len) {
    const int n = std::snprintf(a->head, HEADER_200_LIMIT,
                                "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %" PRIu64
                                "\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n",
                                content_type, len);
    a->head_len = kept(n, HEADER_200_LIMIT);
    a->content_type = content_type;
}

} // namespace

void reply_nothing(answer* a) {
    clear(a);
    a->silent = true;
}

void reply_fixed(answer* a, const char* text) {
    clear(a);
    a->head_len = std::strlen(text);
    std::memcpy(a->head, text, a->head_len + 1);
}

void reply(answer* a, const char* content_type, const unsigned char* data, std::size_t len) {
    clear(a);
    // The bodies from memory are the page and the photo, asked for again and
    // again: the head of the latest one is kept and copied, not formatted anew.
    static struct {
        const char* content_type;
        std::size_t len;
        char head[HEADER_200_LIMIT];
        std::size_t head_len;
    } kept_head = {};
    if (kept_head.content_type == content_type && kept_head.len == len) {
        std::memcpy(a->head, kept_head.head, kept_head.head_len + 1);
        a->head_len = kept_head.head_len;
        a->content_type = content_type;
    } else {
        header_200(a, content_type, len);
        kept_head.content_type = content_type;
        kept_head.len = len;
        std::memcpy(kept_head.head, a->head, a->head_len + 1);
        kept_head.head_len = a->head_len;
    }
    a->body = data;
    a->body_len = len;
}

void reply_file(answer* a, const char* content_type, file_t file, std::uint64_t len) {
    clear(a);
    header_200(a, content_type, len);
    a->file = file;
    a->file_len = len;
}

void reply_part(answer* a, std::uint64_t first, std::uint64_t last, std::uint64_t size) {
    const std::uint64_t len = last - first + 1;
    const int n = std::snprintf(a->head, HEADER_200_LIMIT,
                                "HTTP/1.1 206 Partial Content\r\nContent-Type: %s\r\nContent-Range: bytes %" PRIu64
                                "-%" PRIu64 "/%" PRIu64 "\r\nContent-Length: %" PRIu64
                                "\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n",
                                a->content_type, first, last, size, len);
    a->head_len = kept(n, HEADER_200_LIMIT);
    if (a->file != NO_FILE) {
        a->file_start = first;
        a->file_len = len;
    } else {
        a->body += first;
        a->body_len = static_cast<std::size_t>(len);
    }
}

void reply_unsatisfiable(answer* a, std::uint64_t size) {
    release(a);
    clear(a);
    const int n = std::snprintf(a->head, sizeof a->head,
                                "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%" PRIu64
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                size);
    a->head_len = kept(n, sizeof a->head);
}

void reply_redirect(answer* a, std::size_t limit, const char* origin, const char* prefix,
                    const char* name, const char* suffix) {
    clear(a);
    const int n = std::snprintf(a->head, limit, "%s%s%s%s%s%s", REDIRECT_START, origin, prefix, name, suffix,
                                REDIRECT_END);
    a->head_len = kept(n, limit);
}

void drop_body(answer* a) {
    release(a);
    a->body = nullptr;
    a->body_len = 0;
    a->file_start = 0;
    a->file_len = 0;
}

void release(answer* a) {
    close_file(a->file);
    a->file = NO_FILE;
}
