#include "routes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets.h"
#include "catalog.h"
#include "mirror.h"
#include "platform.h"

// The longest redirect (a library name of the longest kind) must fit its
// limit, with room for the end of the text.
static_assert(longest_redirect(MIRROR_ORIGIN, LIBRARY_ROUTE.mirror_prefix, LIBRARY_ROUTE.longest_name,
                               LIBRARY_ROUTE.file_suffix) < LIBRARY_ROUTE.redirect_limit,
              "MIRROR_ORIGIN is too long for the library redirect");

namespace {

constexpr std::size_t PATH_SIZE = 1024; // a longer path is cut to 1023 characters

// Copies at most `longest` characters of `rest` into `name` (longest + 1 bytes).
void copy_name(char* name, const char* rest, std::size_t longest) {
    std::memset(name, 0, longest + 1);
    std::strncpy(name, rest, longest);
}

void search(const file_route& route, const char* name, answer* a) {
    const char* dirs[4];
    const int count = search_list(route, std::getenv(route.env_var), dirs);
    char path[PATH_SIZE];
    for (int i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "%s/%s%s", dirs[i], name, route.file_suffix);
        file_t f = NO_FILE;
        std::uint64_t size = 0;
        switch (open_file(path, &f, &size)) { // the first that opens decides
        case file_open::opened: return serve_file(a, f, size, route.content_type);
        case file_open::not_regular: return reply_nothing(a); // it can never be read whole
        case file_open::no_descriptors: return reply_fixed(a, UNAVAILABLE_ANSWER); // not a missing file
        case file_open::missing: break;
        }
    }
    reply_redirect(a, route.redirect_limit, MIRROR_ORIGIN, route.mirror_prefix, name,
                   route.file_suffix);
}

} // namespace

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

int search_list(const file_route& route, const char* env_value, const char* dirs[4]) {
    int count = 0;
    if (env_value) dirs[count++] = env_value;
    for (const char* dir : route.fixed_dirs) dirs[count++] = dir;
    return count;
}

void skin_route(const char* rest, answer* a) {
    char name[SKIN_ROUTE.longest_name + 1];
    copy_name(name, rest, SKIN_ROUTE.longest_name);
    if (char* ext = std::strstr(name, ".jpg")) *ext = '\0'; // "?v=2" stays in the name
    if (!skin_name_ok(name)) return reply_fixed(a, NOT_FOUND_ANSWER);
    // The built-in photo answers its name whatever the directories hold.
    if (std::strcmp(name, DEFAULT_SKIN) == 0) return reply(a, CONTENT_TYPE_JPEG, SKIN_JPG, SKIN_JPG_LEN);
    search(SKIN_ROUTE, name, a);
}

void library_route(const char* rest, answer* a) {
    char name[LIBRARY_ROUTE.longest_name + 1];
    copy_name(name, rest, LIBRARY_ROUTE.longest_name);
    if (char* query = std::strchr(name, '?')) *query = '\0';
    if (!library_name_ok(name)) return reply_fixed(a, NOT_FOUND_ANSWER);
    search(LIBRARY_ROUTE, name, a);
}

void serve_file(answer* a, file_t file, std::uint64_t size, const char* content_type) {
    reply_file(a, content_type, file, size);
}
