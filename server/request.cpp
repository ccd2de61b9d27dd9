#include "request.h"

#include <cstdio>
#include <cstring>

#include "assets.h"
#include "headers.h"
#include "range.h"
#include "routes.h"
#include "text.h"

namespace {

// "127.0.0.1" or "localhost", each alone or with ":" and a port number.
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

void request_target(const char* request, std::size_t len, char target[TARGET_SIZE]) {
    std::memset(target, 0, TARGET_SIZE);
    if (len <= TARGET_VIEW) {
        std::sscanf(request, "%*s %511s", target); // the zero byte after `len` ends the scan
        return;
    }
    char view[TARGET_VIEW + 1] = {};
    std::memcpy(view, request, TARGET_VIEW);
    std::sscanf(view, "%*s %511s", target);
}

bool host_allowed(const char* request, std::size_t len) {
    std::size_t at = 0;
    for (header_line h; next_header(request, len, &at, &h);)
        if (header_named(h, "host") && !loopback_host(h.value, h.value_len)) return false;
    return true;
}

namespace {

// The method is the first token, as the target scan skips it. Every method
// but HEAD is answered alike, whatever its name.
bool head_method(const char* request, std::size_t len) {
    if (len > TARGET_VIEW) len = TARGET_VIEW;
    std::size_t i = 0;
    while (i < len && space(request[i])) ++i;
    if (len - i < 4 || std::memcmp(request + i, "HEAD", 4) != 0) return false;
    return len - i == 4 || space(request[i + 4]) || request[i + 4] == '\0';
}

// The targets the file routes take, compared byte for byte; every other
// target is the page.
struct file_prefix {
    const char* prefix;
    void (*route)(const char* rest, answer* a);
};
constexpr file_prefix FILE_ROUTES[] = {{SKIN_ROUTE.target_prefix, skin_route},
                                       {LIBRARY_ROUTE.target_prefix, library_route}};

void answer_by_target(const char* request, std::size_t len, answer* a) {
    if (!host_allowed(request, len)) return reply_fixed(a, FORBIDDEN_ANSWER);
    char target[TARGET_SIZE];
    request_target(request, len, target);
    for (const file_prefix& r : FILE_ROUTES)
        if (starts_with(target, r.prefix)) {
            r.route(target + std::strlen(r.prefix), a);
            return answer_range(request, len, a);
        }
    reply(a, CONTENT_TYPE_PAGE, PLAYER_HTML, PLAYER_HTML_LEN); // always whole
}

} // namespace

void answer_request(const char* request, std::size_t len, answer* a) {
    answer_by_target(request, len, a);
    if (head_method(request, len)) drop_body(a);
}
