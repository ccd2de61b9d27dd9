#include "options.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "catalog.h"
#include "text.h"

namespace {

[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

option_outcome stop(int status, bool to_stderr, std::string text) {
    return {false, status, to_stderr, std::move(text), {}};
}

// Reads a number the way atoi does (leading white space, a sign, digits up to
// the first other character, no digits reads as 0), saturating instead of
// overflowing. Only the screenshot hint prints a port read this way.
int read_like_atoi(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -v : v);
}

// A port to listen on is plain decimal digits naming 1..65535: anything else
// would bind one number while the banner and the browser show another.
int parse_port(const char* s) {
    if (*s == '\0') return 0;
    long v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return 0;
        v = v * 10 + (*s - '0');
        if (v > 65535) return 0;
    }
    return static_cast<int>(v);
}

std::string usage() {
    return format("Usage: %s [--theme NAME] [--skin NAME] [--port N] [--geometry WxH] "
                  "[--fullscreen] [--verbose|--quiet] [--version]\n"
                  "Themes (%d): %s\nSkins (%d real photos): %s\nDefault skin: %s (embedded)\n",
                  PROGRAM_ID, THEME_COUNT, THEME_LIST, SKIN_COUNT, SKIN_LIST, DEFAULT_SKIN);
}

} // namespace

option_outcome scan_options(int count, const char* const* args) {
    const char* theme = DEFAULT_THEME;
    const char* skin = DEFAULT_SKIN;
    const char* port_text = nullptr; // null: the default port

    for (int i = 0; i < count; ++i) {
        const char* a = args[i];
        const bool has_next = i + 1 < count;
        const bool next_is_value = has_next && args[i + 1][0] != '-';

        if (std::strcmp(a, "--help") == 0) return stop(0, false, usage());
        if (std::strcmp(a, "--version") == 0)
            return stop(0, false,
                        format("%s %s (QUAVIX native standalone, %d real-photo skins, "
                               "real-MP3 playlist library)\n",
                               PROGRAM_ID, VERSION, SKIN_COUNT));
        if (std::strcmp(a, "--theme") == 0) {
            if (!next_is_value) return stop(0, false, format("%s\n", THEME_LIST));
            theme = args[++i];
        } else if (starts_with(a, "--theme=")) {
            theme = a + 8;
        } else if (std::strcmp(a, "--skin") == 0) {
            if (!next_is_value) return stop(0, false, format("%s\n", SKIN_LIST));
            skin = args[++i];
        } else if (starts_with(a, "--skin=")) {
            skin = a + 7;
        } else if (std::strcmp(a, "--port") == 0 && has_next) {
            port_text = args[++i]; // taken whatever it is, even "--help"
        } else if (starts_with(a, "--geometry") || std::strcmp(a, "--fullscreen") == 0 ||
                   std::strcmp(a, "--verbose") == 0 || std::strcmp(a, "--quiet") == 0) {
            // accepted and ignored
        } else if (starts_with(a, "--screenshot")) {
            const int port = port_text ? read_like_atoi(port_text) : DEFAULT_PORT;
            return stop(0, false,
                        format("screenshot: open http://127.0.0.1:%d/?demo&skin=%s and capture, "
                               "or see screenshot.png in repo\n",
                               port, skin));
        } else if (std::strcmp(a, "--logging") == 0 || std::strcmp(a, "--interval") == 0) {
            return stop(2, true, "logging N/A: live audio player\n");
        } else {
            return stop(2, true, format("unknown option %s\n", a));
        }
    }

    if (!in_list(THEME_LIST, theme))
        return stop(2, true, format("invalid theme %s\nThemes (%d): %s\n", theme, THEME_COUNT, THEME_LIST));
    if (!in_list(SKIN_LIST, skin))
        return stop(2, true, format("invalid skin %s\nSkins (%d): %s\n", skin, SKIN_COUNT, SKIN_LIST));
    const int port = port_text ? parse_port(port_text) : DEFAULT_PORT;
    if (port == 0) return stop(2, true, format("invalid port %s\n", port_text));
    return {true, 0, false, {}, {theme, skin, port}};
}

void player_address(const start_settings& s, char out[ADDRESS_SIZE]) {
    std::snprintf(out, ADDRESS_SIZE, "http://127.0.0.1:%d/?demo&theme=%s&skin=%s", s.port, s.theme, s.skin);
}
