#include "head.h"

#include <cstring>

#include "headers.h"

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
    const char* value = nullptr;
    std::size_t n = 0;
    if (find_header(head, len, "Transfer-Encoding", &value, &n) > 0) return true;
    const std::size_t lengths = find_header(head, len, "Content-Length", &value, &n);
    if (lengths != 1) return lengths > 1; // two of them: trust neither
    for (std::size_t i = 0; i < n; ++i)
        if (value[i] != '0') return true;
    return false;
}
