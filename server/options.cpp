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
    while (space(*s)) ++s;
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

// What an option does when it matches.
enum class effect {
    usage,
    version,
    value_or_list, // the next argument is the setting; with none, or one that begins with "-", the catalog is listed
    rest,          // the rest of the argument is the setting
    port,          // the next argument is the port (the option counts only when one follows)
    ignored,
    screenshot,
    logging,       // refused, with the one message for both names
    music,         // a music folder: the next argument (the option counts only when one follows), or the rest
};

enum setting { THEME, SKIN, NO_SETTING };

struct option_row {
    const char* name;
    bool prefix;       // compare only the name's characters, else the whole argument
    effect does;
    setting sets;      // for value_or_list and rest, else NO_SETTING
    const char* usage; // its part of the usage line, if any
};

// The options, in the order of the usage line. No two rows match the same
// argument, so their order decides nothing else.
constexpr option_row OPTIONS[] = {
    {"--theme", false, effect::value_or_list, THEME, "[--theme NAME]"},
    {"--theme=", true, effect::rest, THEME, nullptr},
    {"--skin", false, effect::value_or_list, SKIN, "[--skin NAME]"},
    {"--skin=", true, effect::rest, SKIN, nullptr},
    {"--port", false, effect::port, NO_SETTING, "[--port N]"},
    {"--geometry", true, effect::ignored, NO_SETTING, "[--geometry WxH]"},
    {"--fullscreen", false, effect::ignored, NO_SETTING, "[--fullscreen]"},
    {"--verbose", false, effect::ignored, NO_SETTING, "[--verbose|--quiet]"},
    {"--quiet", false, effect::ignored, NO_SETTING, nullptr},
    {"--version", false, effect::version, NO_SETTING, "[--version]"},
    {"--help", false, effect::usage, NO_SETTING, nullptr},
    {"--screenshot", true, effect::screenshot, NO_SETTING, nullptr},
    {"--logging", false, effect::logging, NO_SETTING, nullptr},
    {"--interval", false, effect::logging, NO_SETTING, nullptr},
    // Not in the usage line, which stays as it was before music folders.
    {"--music", false, effect::music, NO_SETTING, nullptr},
    {"--music=", true, effect::music, NO_SETTING, nullptr},
};

// An argument could match two rows only if one row's name begins with a
// prefix row's name, or two rows share a name.
constexpr bool rows_are_apart() {
    for (const option_row& p : OPTIONS)
        for (const option_row& q : OPTIONS) {
            if (&p == &q) continue;
            std::size_t n = 0;
            while (p.name[n] && p.name[n] == q.name[n]) ++n;
            if (p.name[n] == '\0' && (p.prefix || q.name[n] == '\0')) return false;
        }
    return true;
}
static_assert(rows_are_apart());

const char* const CATALOGS[] = {THEME_LIST, SKIN_LIST}; // by setting

const option_row* option_for(const char* arg) {
    for (const option_row& o : OPTIONS)
        if (o.prefix ? starts_with(arg, o.name) : std::strcmp(arg, o.name) == 0) return &o;
    return nullptr;
}

std::string usage() {
    std::string line = format("Usage: %s", PROGRAM_ID);
    for (const option_row& o : OPTIONS)
        if (o.usage) line += std::string(" ") + o.usage;
    return line + format("\nThemes (%d): %s\nSkins (%d real photos): %s\nDefault skin: %s (embedded)\n", THEME_COUNT,
                         THEME_LIST, SKIN_COUNT, SKIN_LIST, DEFAULT_SKIN);
}

} // namespace

option_outcome scan_options(int count, const char* const* args) {
    const char* values[] = {DEFAULT_THEME, DEFAULT_SKIN}; // by setting
    const char* port_text = nullptr;                      // null: the default port
    start_settings settings = {};

    for (int i = 0; i < count; ++i) {
        const char* a = args[i];
        const bool has_next = i + 1 < count;
        const option_row* o = option_for(a);
        const bool needs_next = o && (o->does == effect::port || (o->does == effect::music && !o->prefix));
        if (!o || (needs_next && !has_next)) return stop(2, true, format("unknown option %s\n", a));
        switch (o->does) {
        case effect::usage: return stop(0, false, usage());
        case effect::version:
            return stop(0, false,
                        format("%s %s (QUAVIX native standalone, %d real-photo skins, real-MP3 playlist library)\n",
                               PROGRAM_ID, VERSION, SKIN_COUNT));
        case effect::value_or_list:
            if (!has_next || args[i + 1][0] == '-') return stop(0, false, format("%s\n", CATALOGS[o->sets]));
            values[o->sets] = args[++i];
            break;
        case effect::rest: values[o->sets] = a + std::strlen(o->name); break;
        case effect::port: port_text = args[++i]; break; // taken whatever it is, even "--help"
        case effect::ignored: break;
        case effect::screenshot:
            return stop(0, false,
                        format("screenshot: open http://127.0.0.1:%d/?demo&skin=%s and capture, "
                               "or see screenshot.png in repo\n",
                               port_text ? read_like_atoi(port_text) : DEFAULT_PORT, values[SKIN]));
        case effect::logging: return stop(2, true, "logging N/A: live audio player\n");
        case effect::music: {
            const char* folder = o->prefix ? a + std::strlen(o->name) : args[++i]; // taken whatever it is
            if (settings.music_count == MUSIC_FOLDERS_LIMIT)
                return stop(2, true,
                            format("too many music folders (at most %d): %s\n", MUSIC_FOLDERS_LIMIT, folder));
            settings.music[settings.music_count++] = folder;
            break;
        }
        }
    }

    const char* theme = values[THEME];
    const char* skin = values[SKIN];
    if (!in_list(THEME_LIST, theme))
        return stop(2, true, format("invalid theme %s\nThemes (%d): %s\n", theme, THEME_COUNT, THEME_LIST));
    if (!in_list(SKIN_LIST, skin))
        return stop(2, true, format("invalid skin %s\nSkins (%d): %s\n", skin, SKIN_COUNT, SKIN_LIST));
    const int port = port_text ? parse_port(port_text) : DEFAULT_PORT;
    if (port == 0) return stop(2, true, format("invalid port %s\n", port_text));
    settings.theme = theme;
    settings.skin = skin;
    settings.port = port;
    return {true, 0, false, {}, settings};
}

void player_address(const start_settings& s, char out[ADDRESS_SIZE]) {
    const char* form = s.music_count > 0 ? "http://127.0.0.1:%d/?theme=%s&skin=%s&music"
                                         : "http://127.0.0.1:%d/?demo&theme=%s&skin=%s";
    std::snprintf(out, ADDRESS_SIZE, form, s.port, s.theme, s.skin);
}
