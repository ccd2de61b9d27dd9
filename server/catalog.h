// The names the program knows: 20 colour themes, 100 photo skins, and the
// one membership test every check against them uses.
#pragma once

// Each catalog is one text of names joined by single spaces; the page holds
// the same names in the same order as its own arrays.
extern const char THEME_LIST[];
extern const char SKIN_LIST[];
extern const char DEFAULT_THEME[];
extern const char DEFAULT_SKIN[]; // also the one skin whose photo is built in
extern const char PROGRAM_ID[];
constexpr int DEFAULT_PORT = 8765;

// 1 when name occurs in list as a whole word (bounded by the list's ends or
// by spaces), else 0. The empty name is never a member.
int in_list(const char* list, const char* name);
