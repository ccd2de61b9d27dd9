// Header lines of a request head, by name.
#pragma once

#include <cstddef>

// How many header lines named `name` (case-insensitive, without the colon)
// the head holds before its empty line; the first one's value, without the
// blanks around it, goes to *value and *value_len.
std::size_t find_header(const char* head, std::size_t len, const char* name, const char** value,
                        std::size_t* value_len);
