#include "request.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "assets.h"
#include "range.h"
#include "routes.h"

namespace {

bool starts_with(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_nocase(const char* s, std::size_t n, const char* word) {
    if (std::strlen(word) != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(s[i]) != word[i]) return false;
    return true;
}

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
    return equals_nocase(v, host_len, "127.0.0.1") || equals_nocase(v, host_len, "localhost");
}

bool blank(char c) { return c == ' ' || c == '\t'; }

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
    const char* end = request + len;
    const char* line = static_cast<const char*>(std::memchr(request, '\n', len));
    while (line && ++line < end) { // `line` starts just after a line feed
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const char* stop = eol ? eol : end;
        if (stop > line && stop[-1] == '\r') --stop;
        if (stop == line) break; // the empty line ends the headers
        if (stop - line >= 5 && equals_nocase(line, 5, "host:")) {
            const char* v = line + 5;
            while (v < stop && blank(*v)) ++v;
            const char* v_end = stop;
            while (v_end > v && blank(v_end[-1])) --v_end;
            if (!loopback_host(v, static_cast<std::size_t>(v_end - v))) return false;
        }
        line = eol;
    }
    return true;
}

namespace {

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The method is the first token, as the target scan skips it. Every method
// but HEAD is answered alike, whatever its name.
bool head_method(const char* request, std::size_t len) {
    if (len > TARGET_VIEW) len = TARGET_VIEW;
    std::size_t i = 0;
    while (i < len && space(request[i])) ++i;
    if (len - i < 4 || std::memcmp(request + i, "HEAD", 4) != 0) return false;
    return len - i == 4 || space(request[i + 4]) || request[i + 4] == '\0';
}

void answer_by_target(const char* request, std::size_t len, answer* a) {
    if (!host_allowed(request, len)) return answer_text(a, FORBIDDEN_ANSWER);
    char target[TARGET_SIZE];
    request_target(request, len, target);
    if (starts_with(target, "/skins/")) skin_route(target + 7, a);
    else if (starts_with(target, "/library/")) library_route(target + 9, a);
    else return reply(a, CONTENT_TYPE_PAGE, PLAYER_HTML, PLAYER_HTML_LEN); // always whole
    answer_range(request, len, a);
}

} // namespace

void answer_request(const char* request, std::size_t len, answer* a) {
    answer_by_target(request, len, a);
    if (head_method(request, len)) drop_body(a);
}
