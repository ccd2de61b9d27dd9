// Byte tests and comparisons that the request and command-line rules share.
// ASCII only, whatever the locale: requests and arguments are compared as
// bytes.
#pragma once

#include <cstddef>
#include <cstring>

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Space or tab: what may surround a header's value.
constexpr bool blank(char c) { return c == ' ' || c == '\t'; }

// The six white-space bytes of the C locale, which separate the tokens of a
// request line.
constexpr bool space(char c) { return blank(c) || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// `s` and `prefix` are terminated texts.
inline bool starts_with(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// `s` holds `n` bytes, `prefix` is a terminated text.
inline bool starts_with(const char* s, std::size_t n, const char* prefix) {
    const std::size_t p = std::strlen(prefix);
    return n >= p && std::memcmp(s, prefix, p) == 0;
}

// Whether the `n` bytes at `s` are `word`, in any letter case.
inline bool same_nocase(const char* s, std::size_t n, const char* word) {
    if (std::strlen(word) != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(s[i]) != lower(word[i])) return false;
    return true;
}
