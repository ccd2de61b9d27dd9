#include "range.h"

#include "text.h"

namespace {

// Reads decimal digits at *p, saturating at the largest value (a position
// past any file); false when there are none.
bool number(const char** p, const char* end, std::uint64_t* out) {
    const char* start = *p;
    std::uint64_t n = 0;
    for (; *p < end && **p >= '0' && **p <= '9'; ++*p) {
        const auto digit = static_cast<std::uint64_t>(**p - '0');
        n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
    }
    *out = n;
    return *p > start;
}

} // namespace

byte_range parse_range(const char* value, std::size_t len, std::uint64_t size) {
    constexpr byte_range whole{byte_range::whole, 0, 0};
    constexpr byte_range unsatisfiable{byte_range::unsatisfiable, 0, 0};
    static const char unit[] = "bytes=";
    if (len < sizeof unit - 1 || !same_nocase(value, sizeof unit - 1, unit)) return whole;
    const char* p = value + sizeof unit - 1;
    const char* end = value + len;
    while (p < end && blank(*p)) ++p;
    std::uint64_t first = 0, last = 0;
    const bool has_first = number(&p, end, &first);
    if (p == end || *p != '-') return whole;
    ++p;
    const bool has_last = number(&p, end, &last);
    while (p < end && blank(*p)) ++p;
    if (p != end || (!has_first && !has_last)) return whole; // a comma means several ranges
    if (!has_first) { // the last `last` bytes
        if (last == 0 || size == 0) return unsatisfiable;
        const std::uint64_t n = last < size ? last : size;
        return {byte_range::part, size - n, size - 1};
    }
    if (has_last && last < first) return whole;
    if (first >= size) return unsatisfiable;
    return {byte_range::part, first, has_last && last < size - 1 ? last : size - 1};
}

// Ranges are for GET alone; other methods keep the whole answer.
void answer_range(const request_view& request, answer* a) {
    if (!a->content_type || request.method != request_method::get) return;
    if (request.ranges != 1 || request.if_range) return;
    const std::uint64_t size = a->file != NO_FILE ? a->file_len : a->body_len;
    const byte_range r = parse_range(request.range, request.range_len, size);
    if (r.kind == byte_range::part) reply_part(a, r.first, r.last, size);
    else if (r.kind == byte_range::unsatisfiable) reply_unsatisfiable(a, size);
}
