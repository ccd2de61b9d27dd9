// Parts of a file answer. A browser that seeks in a track asks for the bytes
// it needs with "Range: bytes=first-last"; a request without one, or with
// one this server does not take, gets the whole answer as before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "answer.h"
#include "request_view.h"

struct byte_range {
    enum { whole, part, unsatisfiable } kind;
    std::uint64_t first, last; // inclusive, for `part`
};

// One Range header value ("bytes=a-b", "bytes=a-" or "bytes=-n") against a
// body of `size` bytes. Several ranges, another unit or anything malformed
// ask for the whole body.
byte_range parse_range(const char* value, std::size_t len, std::uint64_t size);

// Narrows a 200 file answer (a file, or the built-in photo) to the one range
// a GET asks for: 206 with just those bytes, or 416. A request with an
// If-Range (this server gives no validators to match) or with more than one
// Range header keeps the whole answer.
void answer_range(const request_view& request, answer* a);
