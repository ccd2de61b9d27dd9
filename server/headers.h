// Header lines of a request head, one after another.
#pragma once

#include <cstddef>

struct header_line {
    const char* name;   // up to the colon
    std::size_t name_len;
    const char* value;  // without the blanks around it
    std::size_t value_len;
};

// The next header line of `head` from *at (0 for the first, after the
// request line); false once the empty line that ends the headers, or the end
// of the bytes, is reached. A line without a colon is no header and skipped.
bool next_header(const char* head, std::size_t len, std::size_t* at, header_line* h);

// Whether the line is named `name` (without the colon), in any letter case.
bool header_named(const header_line& h, const char* name);
