#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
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

namespace {

// A picture inside a track goes as a span of its file; a range narrows
// within the span, not from the start of the file.
TEST(Answers, SpanOfAFileAndItsRanges) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("ferrovane-span-" + std::to_string(std::random_device{}())))
                                 .string();
    std::ofstream(path, std::ios::binary) << std::string(2000, 's');
    file_t f = NO_FILE;
    std::uint64_t size = 0;
    ASSERT_EQ(open_file(path.c_str(), &f, &size), file_open::opened);
    answer a;
    reply_file_span(&a, "image/png", f, 1000, 50);
    EXPECT_EQ(head(a), "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 50\r\n"
                       "Cache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.file_start, 1000u);
    reply_part(&a, 10, 19, 50);
    EXPECT_EQ(a.file_start, 1010u);
    EXPECT_EQ(a.file_len, 10u);
    EXPECT_NE(head(a).find("Content-Range: bytes 10-19/50\r\n"), std::string::npos);
    release(&a);
    std::filesystem::remove(path);
}

int let_go_calls = 0;
void count_let_go(void* owner) {
    EXPECT_EQ(owner, &let_go_calls);
    ++let_go_calls;
}

// A held body is let go exactly once, whichever way the answer ends: sent
// whole, dropped for a HEAD, or refused by a range.
TEST(Answers, HeldBodyIsLetGoOnce) {
    static const unsigned char list[] = "{\"tracks\":[]}";
    answer a;
    const auto hold = [&](bool cached) {
        reply_held(&a, "application/json; charset=utf-8", list, sizeof list - 1, cached, count_let_go,
                   &let_go_calls);
    };
    hold(false);
    EXPECT_EQ(head(a), "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                       "Content-Length: 13\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.body, list);
    release(&a);
    release(&a);
    EXPECT_EQ(let_go_calls, 1);

    hold(true);
    EXPECT_NE(head(a).find("Cache-Control: public, max-age=86400\r\n"), std::string::npos);
    drop_body(&a);
    EXPECT_EQ(let_go_calls, 2);
    EXPECT_EQ(a.body, nullptr);
    release(&a);
    EXPECT_EQ(let_go_calls, 2);

    hold(true);
    reply_unsatisfiable(&a, 13);
    EXPECT_EQ(let_go_calls, 3);
    release(&a);
    EXPECT_EQ(let_go_calls, 3);
}

} // namespace
