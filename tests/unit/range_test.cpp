#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "assets.h"
#include "range.h"
#include "wire.h"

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

std::string partial(const char* type, const std::string& bytes, std::size_t first, std::size_t size) {
    return std::string("HTTP/1.1 206 Partial Content\r\nContent-Type: ") + type + "\r\nContent-Range: bytes " +
           std::to_string(first) + "-" + std::to_string(first + bytes.size() - 1) + "/" + std::to_string(size) +
           "\r\nContent-Length: " + std::to_string(bytes.size()) +
           "\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n" + bytes;
}

std::string unsatisfiable(std::size_t size) {
    return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

TEST_F(Routes, RangesOfFilesAndThePhoto) {
    const std::string photo(reinterpret_cast<const char*>(SKIN_JPG), SKIN_JPG_LEN);
    const auto ranged = [](const std::string& target, const std::string& headers) {
        return wire("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    };
    const struct {
        std::string target, headers, answer;
    } cases[] = {
        {"/library/a.mp3", "Range: bytes=1-3\r\n", partial("audio/mpeg", "one", 1, 6)},
        {"/library/a.mp3?t=1", "range:bytes=2-\r\n", partial("audio/mpeg", "ne a", 2, 6)},
        {"/library/a.mp3", "Range: bytes=-2\r\n", partial("audio/mpeg", " a", 4, 6)},
        {"/library/a.mp3", "Range: bytes=-99\r\n", partial("audio/mpeg", "tone a", 0, 6)},
        {"/library/a.mp3", "Range: bytes=0-999\r\n", partial("audio/mpeg", "tone a", 0, 6)},
        {"/library/b-2.mp3", "Range: bytes=7-7\r\n", partial("audio/mpeg", "b", 7, 8)},
        {"/skins/wood-01.jpg", "Range: bytes=5-\r\n", partial("image/jpeg", "wood-01", 5, 12)},
        {"/skins/stainless-02.jpg", "Range: bytes=100-199\r\n",
         partial("image/jpeg", photo.substr(100, 100), 100, SKIN_JPG_LEN)},
        // nothing of the file left to send
        {"/library/a.mp3", "Range: bytes=6-\r\n", unsatisfiable(6)},
        {"/library/a.mp3", "Range: bytes=-0\r\n", unsatisfiable(6)},
        {"/library/empty.mp3", "Range: bytes=0-\r\n", unsatisfiable(0)},
        {"/library/empty.mp3", "Range: bytes=-5\r\n", unsatisfiable(0)},
        // several ranges, anything malformed, a validator to match: the whole file
        {"/library/a.mp3", "Range: bytes=0-1,3-4\r\n", mp3("tone a")},
        {"/library/a.mp3", "Range: bytes=3-1\r\n", mp3("tone a")},
        {"/library/a.mp3", "Range: bytes=-\r\n", mp3("tone a")},
        {"/library/a.mp3", "Range: items=0-1\r\n", mp3("tone a")},
        {"/library/a.mp3", "Range: bytes=x-1\r\n", mp3("tone a")},
        {"/library/a.mp3", "Range: bytes=0-1\r\nRange: bytes=2-3\r\n", mp3("tone a")},
        {"/library/a.mp3", "Range: bytes=0-1\r\nIf-Range: \"x\"\r\n", mp3("tone a")},
        // answers that are not a file keep their bytes
        {"/", "Range: bytes=0-1\r\n", PAGE},
        {"/library/missing.mp3", "Range: bytes=0-1\r\n", found("/library/missing.mp3")},
        {"/library/A.mp3", "Range: bytes=0-1\r\n", NOT_FOUND},
    };
    for (const auto& c : cases) EXPECT_EQ(ranged(c.target, c.headers), c.answer) << c.target << " " << c.headers;
    // Only a GET is narrowed; the header after the end of the head is no header.
    EXPECT_EQ(wire("POST /library/a.mp3 HTTP/1.1\r\nRange: bytes=1-3\r\n\r\n"), mp3("tone a"));
    EXPECT_EQ(wire("GET /library/a.mp3 HTTP/1.1\r\n\r\nRange: bytes=1-3\r\n"), mp3("tone a"));
}

} // namespace
