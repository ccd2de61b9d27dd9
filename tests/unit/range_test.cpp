#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "range.h"

namespace {

struct range_case {
    std::string value;
    std::uint64_t size;
    decltype(byte_range::kind) kind;
    std::uint64_t first, last;
};

TEST(ParseRange, OneRangeOfBytes) {
    constexpr auto WHOLE = byte_range::whole, PART = byte_range::part, NONE = byte_range::unsatisfiable;
    const range_case cases[] = {
        {"bytes=0-0", 10, PART, 0, 0},
        {"bytes=2-5", 10, PART, 2, 5},
        {"bytes=2-", 10, PART, 2, 9},
        {"bytes=2-99", 10, PART, 2, 9},
        {"bytes=9-9", 10, PART, 9, 9},
        {"bytes=-3", 10, PART, 7, 9},
        {"bytes=-10", 10, PART, 0, 9},
        {"bytes=-11", 10, PART, 0, 9},
        {"BYTES= 2-5 ", 10, PART, 2, 5},
        {"bytes=0-99999999999999999999999", 10, PART, 0, 9}, // saturates, no wrap
        {"bytes=5000000000-5000000001", 6000000000, PART, 5000000000, 5000000001},
        {"bytes=10-", 10, NONE, 0, 0},
        {"bytes=10-20", 10, NONE, 0, 0},
        {"bytes=99999999999999999999999-", 10, NONE, 0, 0},
        {"bytes=-0", 10, NONE, 0, 0},
        {"bytes=0-", 0, NONE, 0, 0},
        {"bytes=-1", 0, NONE, 0, 0},
        {"", 10, WHOLE, 0, 0},
        {"bytes=", 10, WHOLE, 0, 0},
        {"bytes=-", 10, WHOLE, 0, 0},
        {"bytes=5-2", 10, WHOLE, 0, 0},
        {"bytes=0-1,4-5", 10, WHOLE, 0, 0},
        {"bytes=0-1,", 10, WHOLE, 0, 0},
        {"bytes=1", 10, WHOLE, 0, 0},
        {"bytes=+1-2", 10, WHOLE, 0, 0},
        {"bytes=1--2", 10, WHOLE, 0, 0},
        {"bytes=0x1-2", 10, WHOLE, 0, 0},
        {"bytes 0-1", 10, WHOLE, 0, 0},
        {"items=0-1", 10, WHOLE, 0, 0},
    };
    for (const range_case& c : cases) {
        const byte_range r = parse_range(c.value.data(), c.value.size(), c.size);
        EXPECT_EQ(r.kind, c.kind) << c.value << " of " << c.size;
        if (r.kind == byte_range::part && c.kind == byte_range::part) {
            EXPECT_EQ(r.first, c.first) << c.value;
            EXPECT_EQ(r.last, c.last) << c.value;
        }
    }
}

} // namespace
