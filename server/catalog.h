// The names the program knows, the colour themes and the photo skins, and
// the one membership test every check against them uses.
#pragma once

#include <cstddef>

// Each catalog is one text of names joined by single spaces, generated with
// its count and default; the page holds the same names in the same order as
// its own arrays.
#include "catalog_names.h"

extern const char PROGRAM_ID[];
constexpr int DEFAULT_PORT = 8765;

// 1 when name occurs in list as a whole word (bounded by the list's ends or
// by spaces), else 0. The empty name is never a member.
int in_list(const char* list, const char* name);

// The length of the longest name in a catalog text.
constexpr std::size_t longest_name_in(const char* list) {
    std::size_t longest = 0, run = 0;
    for (; *list; ++list) {
        run = *list == ' ' ? 0 : run + 1;
        if (run > longest) longest = run;
    }
    return longest;
}
