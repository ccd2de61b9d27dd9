#include "routes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "assets.h"
#include "catalog.h"
#include "data_dir.h"
#include "mirror.h"
#include "music_library.h"
#include "platform.h"
#include "text.h"

namespace {

constexpr std::size_t NAME_SIZE = 256;  // the longest name a row keeps, and its end
constexpr std::size_t PATH_SIZE = 1024; // a longer path is cut to 1023 characters

void find_in_directories(const file_source& source, const char* name, const char* content_type, answer* a) {
    const char* dirs[4];
    const int count = search_list(source, std::getenv(source.env_var), dirs);
    char path[PATH_SIZE];
    for (int i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "%s/%s%s", dirs[i], name, source.file_suffix);
        file_t f = NO_FILE;
        std::uint64_t size = 0;
        switch (open_file(path, &f, &size)) { // the first that opens decides
        case file_open::opened: return reply_file(a, content_type, f, size);
        case file_open::not_regular: return reply_nothing(a); // it can never be read whole
        case file_open::no_descriptors: return reply_fixed(a, UNAVAILABLE_ANSWER); // not a missing file
        case file_open::missing: break;
        }
    }
    reply_redirect(a, source.redirect_limit, MIRROR_ORIGIN, source.mirror_prefix, name, source.file_suffix);
}

constexpr route ROUTES[] = {
    {.prefix = "/skins/", .longest_name = 127, .cut_before = ".jpg", // "?v=2" stays in the name
     .rule = {skin_name_ok, longest_name_in(SKIN_LIST)},
     // The built-in photo answers its name whatever the directories hold.
     .built_in = {DEFAULT_SKIN, SKIN_JPG, &SKIN_JPG_LEN},
     .files = {find_in_directories, "MP3_SKINS_DIR", {"skins", "../skins", DATA_DIR "/skins"}, ".jpg",
               "/skins/", 512},
     .content_type = CONTENT_TYPE_JPEG, .ranges = true},
    {.prefix = "/library/", .longest_name = 255, .cut_before = "?",
     .rule = {library_name_ok, 255},
     .files = {find_in_directories, "MP3_LIBRARY_DIR", {"library", "../library", DATA_DIR "/library"},
               "", "/library/", 640},
     .content_type = CONTENT_TYPE_MP3, .ranges = true},
    // The music folders, with --music only: tracks and covers by their id in
    // the index, the lists of it, and a 404 for every other name under
    // /music/ (without the option those targets get the page as before).
    {.prefix = "/music/track/", .longest_name = 64, .cut_before = "?", .files = {find_music_track},
     .ranges = true, .active = music_on},
    {.prefix = "/music/cover/", .longest_name = 64, .cut_before = "?", .files = {find_music_cover},
     .ranges = true, .active = music_on},
    {.prefix = "/music/index.json", .longest_name = 64, .cut_before = "?", .rule = {empty_name, 0},
     .files = {find_music_json}, .active = music_on},
    {.prefix = "/music/index.m3u8", .longest_name = 64, .cut_before = "?", .rule = {empty_name, 0},
     .files = {find_music_m3u8}, .active = music_on},
    {.prefix = "/music/", .active = music_on},
    // Every other target is the page, always whole.
    {.prefix = "", .built_in = {nullptr, PLAYER_HTML, &PLAYER_HTML_LEN}, .content_type = CONTENT_TYPE_PAGE},
};

// Each row's names fit the name buffer, and each of its answers its buffer:
// the longest redirect to the mirror (a name of the longest kind its rule
// passes) and the longest 200 or 206 head.
constexpr bool rows_fit() {
    for (const route& r : ROUTES) {
        if (r.longest_name >= NAME_SIZE || longest_file_head(r.content_type) >= FILE_HEAD_LIMIT) return false;
        const file_source& f = r.files;
        if (!*f.mirror_prefix) continue;
        const std::size_t name = r.rule.longest < r.longest_name ? r.rule.longest : r.longest_name;
        if (f.redirect_limit > ANSWER_HEAD_SIZE ||
            longest_redirect(MIRROR_ORIGIN, f.mirror_prefix, name, f.file_suffix) >= f.redirect_limit)
            return false;
    }
    return true;
}
static_assert(rows_fit(), "a name or an answer outgrows its buffer; is MIRROR_ORIGIN too long?");
static_assert(*ROUTES[std::size(ROUTES) - 1].prefix == '\0', "the last row takes every target");

} // namespace

const route& route_for(const char* target, std::size_t len) {
    for (const route& r : ROUTES)
        if ((!r.active || r.active()) && starts_with(target, len, r.prefix)) return r;
    return ROUTES[std::size(ROUTES) - 1];
}

void answer_route(const route& r, const char* rest, std::size_t rest_len, answer* a) {
    char name[NAME_SIZE] = {};
    std::memcpy(name, rest, rest_len < r.longest_name ? rest_len : r.longest_name);
    if (*r.cut_before)
        if (char* cut = std::strstr(name, r.cut_before)) *cut = '\0';
    if (r.rule.passes && !r.rule.passes(name)) return reply_fixed(a, NOT_FOUND_ANSWER);
    const built_in_file& b = r.built_in;
    if (b.bytes && (!b.name || std::strcmp(name, b.name) == 0)) return reply(a, r.content_type, b.bytes, *b.len);
    if (r.files.find) return r.files.find(r.files, name, r.content_type, a);
    reply_fixed(a, NOT_FOUND_ANSWER); // a row with nothing to answer this name with
}

bool skin_name_ok(const char* name) { return in_list(SKIN_LIST, name) == 1; }

// Only a-z, 0-9, "-" and "." ending in ".mp3": no separator, no escape and no
// byte above 127 can lead a name out of the directory it is looked up in.
bool library_name_ok(const char* name) {
    const std::size_t n = std::strlen(name);
    if (n < 5 || std::strcmp(name + n - 4, ".mp3") != 0) return false;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    }
    return true;
}

bool empty_name(const char* name) { return *name == '\0'; }

int search_list(const file_source& source, const char* env_value, const char* dirs[4]) {
    int count = 0;
    if (env_value) dirs[count++] = env_value;
    for (const char* dir : source.fixed_dirs) dirs[count++] = dir;
    return count;
}
