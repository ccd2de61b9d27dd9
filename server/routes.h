// The two file routes: "/skins/NAME[.jpg]" and "/library/NAME.mp3". Each
// cleans the name, refuses what breaks its rule, and answers from the program
// itself, from the first search directory that holds the file, or with a
// redirect to the mirror.
#pragma once

#include <cstddef>
#include <cstdint>

#include "answer.h"

struct file_route {
    const char* target_prefix; // the request targets it takes
    std::size_t longest_name;
    const char* env_var;       // its value, when set, is searched first
    const char* fixed_dirs[3];
    const char* file_suffix;   // added to the name on disk and at the mirror
    const char* mirror_prefix;
    const char* content_type;
    std::size_t redirect_limit;
};

inline constexpr file_route SKIN_ROUTE = {
    "/skins/", 127, "MP3_SKINS_DIR", {"skins", "../skins", "/usr/share/mp3players/skins"},
    ".jpg", "/skins/", CONTENT_TYPE_JPEG, 512};
inline constexpr file_route LIBRARY_ROUTE = {
    "/library/", 255, "MP3_LIBRARY_DIR", {"library", "../library", "/usr/share/mp3players/library"},
    "", "/library/", CONTENT_TYPE_MP3, 640};

// `rest` is the request target after the route's prefix.
void skin_route(const char* rest, answer* a);
void library_route(const char* rest, answer* a);

// The name rules, on names already cut to their route's limits.
bool skin_name_ok(const char* name);
bool library_name_ok(const char* name);

// The directories to try, in order: `env_value` (the route's environment
// variable, read anew for every request; null when unset, used even when
// empty), then the fixed ones. Returns how many were written to `dirs`.
int search_list(const file_route& route, const char* env_value, const char* dirs[4]);

// Answers with an opened file of `size` bytes. Takes ownership of `file`.
void serve_file(answer* a, file_t file, std::uint64_t size, const char* content_type);
