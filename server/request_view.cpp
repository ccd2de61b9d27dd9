#include "request_view.h"

#include <cstring>

#include "headers.h"
#include "text.h"

namespace {

struct token {
    const char* start;
    std::size_t len;
};

// The next token of the `n` bytes at `s`, from *at on: white space is
// skipped, then the bytes up to the next white space are taken.
token next_token(const char* s, std::size_t n, std::size_t* at) {
    while (*at < n && space(s[*at])) ++*at;
    const std::size_t start = *at;
    while (*at < n && !space(s[*at])) ++*at;
    return {s + start, *at - start};
}

request_method method_named(token t) {
    if (t.len == 3 && std::memcmp(t.start, "GET", 3) == 0) return request_method::get;
    if (t.len == 4 && std::memcmp(t.start, "HEAD", 4) == 0) return request_method::head;
    return request_method::other;
}

// "127.0.0.1" or "localhost", each alone or with ":" and a port number, so a
// page elsewhere cannot reach the server by a name that merely resolves to
// 127.0.0.1.
bool loopback_host(const char* v, std::size_t n) {
    std::size_t host_len = n;
    if (const void* colon = std::memchr(v, ':', n)) {
        host_len = static_cast<std::size_t>(static_cast<const char*>(colon) - v);
        const std::size_t digits = n - host_len - 1;
        if (digits == 0) return false;
        for (std::size_t i = host_len + 1; i < n; ++i)
            if (v[i] < '0' || v[i] > '9') return false;
    }
    return same_nocase(v, host_len, "127.0.0.1") || same_nocase(v, host_len, "localhost");
}

} // namespace

request_view view_request(const char* bytes, std::size_t len) {
    request_view v{request_method::other, bytes, 0, true, nullptr, 0, 0, false, false};

    // The request line's tokens, as a scan of the view as a terminated text
    // would find them.
    std::size_t line = len < REQUEST_LINE_VIEW ? len : REQUEST_LINE_VIEW;
    if (const void* zero = std::memchr(bytes, '\0', line))
        line = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
    std::size_t at = 0;
    v.method = method_named(next_token(bytes, line, &at));
    const token target = next_token(bytes, line, &at);
    v.target = target.start;
    v.target_len = target.len < TARGET_LONGEST ? target.len : TARGET_LONGEST;

    std::size_t lengths = 0; // Content-Length lines; the first one's value:
    const char* length = nullptr;
    std::size_t length_len = 0;
    bool coded = false;      // a Transfer-Encoding line
    at = 0;
    for (header_line h; next_header(bytes, len, &at, &h);) {
        if (header_named(h, "Host")) {
            if (!loopback_host(h.value, h.value_len)) v.host_allowed = false;
        } else if (header_named(h, "Range")) {
            if (v.ranges++ == 0) {
                v.range = h.value;
                v.range_len = h.value_len;
            }
        } else if (header_named(h, "If-Range")) {
            v.if_range = true;
        } else if (header_named(h, "Transfer-Encoding")) {
            coded = true;
        } else if (header_named(h, "Content-Length")) {
            if (lengths++ == 0) {
                length = h.value;
                length_len = h.value_len;
            }
        }
    }
    // Two lengths: trust neither.
    v.announces_body = coded || lengths > 1;
    for (std::size_t i = 0; lengths == 1 && i < length_len; ++i)
        if (length[i] != '0') v.announces_body = true;
    return v;
}
