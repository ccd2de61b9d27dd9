#include "headers.h"

#include <cstring>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::size_t find_header(const char* head, std::size_t len, const char* name, const char** value,
                        std::size_t* value_len) {
    const std::size_t name_len = std::strlen(name);
    const char* end = head + len;
    std::size_t count = 0;
    const char* line = static_cast<const char*>(std::memchr(head, '\n', len)); // past the request line
    while (line && ++line < end) {
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const char* stop = eol ? eol : end;
        if (stop > line && stop[-1] == '\r') --stop;
        if (stop == line) break; // the empty line ends the headers
        bool named = static_cast<std::size_t>(stop - line) > name_len && line[name_len] == ':';
        for (std::size_t i = 0; named && i < name_len; ++i) named = lower(line[i]) == lower(name[i]);
        if (named && count++ == 0) {
            const char* v = line + name_len + 1;
            const char* v_end = stop;
            while (v < v_end && blank(*v)) ++v;
            while (v_end > v && blank(v_end[-1])) --v_end;
            *value = v;
            *value_len = static_cast<std::size_t>(v_end - v);
        }
        line = eol;
    }
    return count;
}
