#include "catalog.h"

#include <cstring>

const char PROGRAM_ID[] = "player-127-ferrovane";

int in_list(const char* list, const char* name) {
    const std::size_t n = std::strlen(name);
    if (n == 0) return 0;
    for (const char* hit = std::strstr(list, name); hit; hit = std::strstr(hit + n, name)) {
        const bool starts_word = hit == list || hit[-1] == ' ';
        const bool ends_word = hit[n] == '\0' || hit[n] == ' ';
        if (starts_word && ends_word) return 1;
    }
    return 0;
}
