// One request as the rules that answer it see it, read from its bytes in one
// pass: the method and target of its request line and what its header lines
// say. Every decision after this reads the view, never the bytes.
#pragma once

#include <cstddef>

// The method and target are the first two white-space separated tokens among
// the first this many bytes of a request, which a zero byte ends early.
constexpr std::size_t REQUEST_LINE_VIEW = 4095;
// Longest target kept; a longer one is cut.
constexpr std::size_t TARGET_LONGEST = 511;

enum class request_method {
    other, // answered as a GET, whatever its name
    get,   // the one method a Range narrows
    head,  // the head a GET would get, without the body
};

// Points into the request's bytes, which must outlive it.
struct request_view {
    request_method method;
    const char* target;     // at most TARGET_LONGEST bytes; none when there is no second token
    std::size_t target_len;
    bool host_allowed;      // no Host line names anything but this machine's loopback names
    const char* range;      // the first Range line's value
    std::size_t range_len;
    std::size_t ranges;     // how many Range lines there are
    bool if_range;          // an If-Range line is there
    bool announces_body;    // a Content-Length other than zero, two of them, or any Transfer-Encoding
};

// `bytes`: `len` bytes that begin with the head, whole or cut short; the
// header lines end at its blank line.
request_view view_request(const char* bytes, std::size_t len);
