#include "head.h"

#include <cstring>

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
    if (const std::size_t end = head_end(bytes, received, searched)) {
        const request_view r = view_request(bytes, received);
        return {head_state::complete, end, !ended && (received > end || r.announces_body), r};
    }
    if (received >= HEAD_LIMIT) return {head_state::too_large, received, !ended, {}};
    if (ended || (paused && received > 0))
        return {head_state::cut_short, received, !ended, view_request(bytes, received)};
    return {head_state::partial, received, true, {}};
}
