#include "head.h"

#include <cstring>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_nocase(const char* s, std::size_t n, const char* word) {
    const std::size_t w = std::strlen(word);
    if (n < w) return false;
    for (std::size_t i = 0; i < w; ++i)
        if (lower(s[i]) != word[i]) return false;
    return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

// Every line feed starts a line; the head ends with the first empty one ("\n"
// or "\r\n") after the request line. The line feed that opens it is at most 2
// bytes before the end of what was searched.
std::size_t head_end(const char* bytes, std::size_t received, std::size_t searched) {
    for (std::size_t i = searched > 2 ? searched - 2 : 0; i < received; ++i) {
        const void* lf = std::memchr(bytes + i, '\n', received - i);
        if (!lf) return 0;
        i = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes);
        if (i + 1 < received && bytes[i + 1] == '\n') return i + 2;
        if (i + 2 < received && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') return i + 3;
    }
    return 0;
}

head_decision decide_head(const char* bytes, std::size_t received, bool ended, bool paused,
                          std::size_t searched) {
    if (const std::size_t end = head_end(bytes, received, searched))
        return {head_state::complete, end, !ended && (received > end || announces_body(bytes, end))};
    if (received >= HEAD_LIMIT) return {head_state::too_large, received, !ended};
    if (ended || (paused && received > 0)) return {head_state::cut_short, received, !ended};
    return {head_state::partial, received, true};
}

bool announces_body(const char* head, std::size_t len) {
    const char* end = head + len;
    const char* line = static_cast<const char*>(std::memchr(head, '\n', len));
    while (line && ++line < end) { // `line` starts just after a line feed
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const char* stop = eol ? eol : end;
        const std::size_t n = static_cast<std::size_t>(stop - line);
        if (starts_nocase(line, n, "transfer-encoding:")) return true;
        if (starts_nocase(line, n, "content-length:")) {
            for (const char* v = line + 15; v < stop; ++v)
                if (!blank(*v) && *v != '0' && *v != '\r') return true;
        }
        line = eol;
    }
    return false;
}
