#include <gtest/gtest.h>

#include <string>

#include "answer.h"

namespace {

std::string head(const answer& a) { return std::string(a.head, a.head_len); }

TEST(Answers, FixedForms) {
    const std::string tail = "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const struct {
        const char* status;
        std::string bytes;
    } cases[] = {
        {NOT_FOUND_ANSWER, "HTTP/1.1 404 Not Found" + tail},
        {FORBIDDEN_ANSWER, "HTTP/1.1 403 Forbidden" + tail},
        {TOO_LARGE_ANSWER, "HTTP/1.1 431 Request Header Fields Too Large" + tail},
        {UNAVAILABLE_ANSWER, "HTTP/1.1 503 Service Unavailable" + tail},
    };
    answer a;
    for (const auto& c : cases) {
        reply_fixed(&a, c.status);
        EXPECT_EQ(head(a), c.bytes);
        EXPECT_EQ(a.head[a.head_len], '\0');
        EXPECT_FALSE(a.silent || a.body || a.file != NO_FILE || a.content_type) << c.bytes;
    }
    EXPECT_EQ(("HTTP/1.1 404 Not Found" + tail).size(), 64u);
}

// The numbers are written whole, the largest ones too.
TEST(Answers, LengthsAndRanges) {
    static const unsigned char body[] = "0123456789";
    answer a;
    reply(&a, CONTENT_TYPE_MP3, body, 10);
    EXPECT_EQ(head(a), "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 10\r\n"
                       "Cache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n");
    reply_part(&a, 0, 0, 10);
    EXPECT_EQ(head(a), "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Range: bytes 0-0/10\r\n"
                       "Content-Length: 1\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.body), a.body_len), "0");

    reply_file(&a, CONTENT_TYPE_PAGE, NO_FILE, UINT64_MAX);
    EXPECT_EQ(head(a), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                       "Content-Length: 18446744073709551615\r\n"
                       "Cache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n");
    reply_part(&a, 1, UINT64_MAX - 1, UINT64_MAX);
    EXPECT_EQ(head(a), "HTTP/1.1 206 Partial Content\r\nContent-Type: text/html; charset=utf-8\r\n"
                       "Content-Range: bytes 1-18446744073709551614/18446744073709551615\r\n"
                       "Content-Length: 18446744073709551614\r\n"
                       "Cache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n");
    reply_unsatisfiable(&a, UINT64_MAX);
    EXPECT_EQ(head(a), "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */18446744073709551615\r\n"
                       "Content-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.content_type, nullptr); // nothing left to narrow
    reply_unsatisfiable(&a, 0);
    EXPECT_EQ(head(a), "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\n"
                       "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(Answers, RedirectWithinItsLimit) {
    answer a;
    reply_redirect(&a, 512, "https://m.example", "/library/", "a.mp3", "");
    EXPECT_EQ(head(a), "HTTP/1.1 302 Found\r\nLocation: https://m.example/library/a.mp3\r\n"
                       "Content-Length: 0\r\nConnection: close\r\n\r\n");
    reply_redirect(&a, 40, "https://m.example", "/skins/", "wood-01", ".jpg"); // cut to its limit
    EXPECT_EQ(head(a), std::string("HTTP/1.1 302 Found\r\nLocation: https://m.example/skins/wood-01.jpg").substr(0, 39));
    EXPECT_EQ(a.head[39], '\0');
}

} // namespace
