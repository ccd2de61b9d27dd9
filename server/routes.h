// The routes, one row each (ROUTES in routes.cpp): the first active row whose
// prefix begins the request target answers it, and the last, the page,
// takes every target. A row says how the rest of the target becomes a name,
// which names it takes, and where its answer comes from: a file built into
// the program, else its source of files.
#pragma once

#include <cstddef>

#include "answer.h"

struct name_rule {
    bool (*passes)(const char* name) = nullptr; // null: every name
    std::size_t longest = 0;                     // the longest name it can pass
};

// A file the program carries, answered for one name (every name when
// `name` is null).
struct built_in_file {
    const char* name = nullptr;
    const unsigned char* bytes = nullptr; // null: none
    const std::size_t* len = nullptr;
};

// Where a route's files come from once a name has passed its rule. The one
// kind so far searches directories and sends the browser to the mirror for a
// file none holds (find_in_directories); another kind, such as an index held
// in memory, is another `find` with what it needs.
struct file_source {
    void (*find)(const file_source& source, const char* name, const char* content_type, answer* a) = nullptr;
    const char* env_var = nullptr;       // its value, when set, is searched first
    const char* fixed_dirs[3] = {};
    const char* file_suffix = "";        // added to the name on disk and at the mirror
    const char* mirror_prefix = "";      // empty: no redirect
    std::size_t redirect_limit = 0;      // the redirect is cut to this many bytes less one
};

struct route {
    const char* prefix;                  // the targets it takes, byte for byte; "" takes every one
    std::size_t longest_name = 0;        // the rest of the target is cut to this many bytes
    const char* cut_before = "";         // the name ends before the first occurrence of this ("": nowhere)
    name_rule rule = {};                 // a name it breaks gets the 404 answer
    built_in_file built_in = {};
    file_source files = {};
    const char* content_type = "";
    bool ranges = false;                 // a Range may narrow its answers
    bool (*active)() = nullptr;          // null: always; else the row counts only while this says so
};

// The row that takes the `len` bytes of `target`.
const route& route_for(const char* target, std::size_t len);

// Answers with `r` for the target's `rest_len` bytes after the row's prefix.
void answer_route(const route& r, const char* rest, std::size_t rest_len, answer* a);

// The name rules, on names already cut to their route's limits.
bool skin_name_ok(const char* name);
bool library_name_ok(const char* name);
bool empty_name(const char* name);

// The directories to try, in order: `env_value` (the source's environment
// variable, read anew for every request; null when unset, used even when
// empty), then the fixed ones. Returns how many were written to `dirs`.
int search_list(const file_source& source, const char* env_value, const char* dirs[4]);
