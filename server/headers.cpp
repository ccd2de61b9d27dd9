#include "headers.h"

#include <cstring>

#include "text.h"

bool next_header(const char* head, std::size_t len, std::size_t* at, header_line* h) {
    if (*at == 0) { // past the request line
        const void* eol = std::memchr(head, '\n', len);
        *at = eol ? static_cast<std::size_t>(static_cast<const char*>(eol) - head) + 1 : len;
    }
    while (*at < len) {
        const char* line = head + *at;
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', len - *at));
        const char* stop = eol ? eol : head + len;
        *at = eol ? static_cast<std::size_t>(eol - head) + 1 : len;
        if (stop > line && stop[-1] == '\r') --stop;
        if (stop == line) { // the empty line ends the headers
            *at = len;
            return false;
        }
        const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(stop - line)));
        if (!colon) continue;
        const char* v = colon + 1;
        const char* v_end = stop;
        while (v < v_end && blank(*v)) ++v;
        while (v_end > v && blank(v_end[-1])) --v_end;
        *h = {line, static_cast<std::size_t>(colon - line), v, static_cast<std::size_t>(v_end - v)};
        return true;
    }
    return false;
}

bool header_named(const header_line& h, const char* name) { return same_nocase(h.name, h.name_len, name); }
