#include <gtest/gtest.h>

#include <string>

#include "head.h"

namespace {

struct head_case {
    std::string bytes;
    bool ended;
    bool paused;
    head_state state;
    std::size_t length;
    bool more_input;
};

const char* name(head_state s) {
    switch (s) {
    case head_state::partial: return "partial";
    case head_state::complete: return "complete";
    case head_state::cut_short: return "cut_short";
    case head_state::too_large: return "too_large";
    }
    return "?";
}

TEST(HeadCompletion, AnswersOnlyACompleteHeadOrOneThatStoppedArriving) {
    const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; // 35 bytes
    const std::string cut = "GET /library/a.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const head_case cases[] = {
        {get, false, false, head_state::complete, 35, false},
        {"GET / HTTP/1.1\n\n", false, false, head_state::complete, 16, false},
        {"GET / HTTP/1.1\nHost: x\r\n\n", false, false, head_state::complete, 25, false},
        {"\r\n\r\n", false, false, head_state::complete, 4, false},
        {std::string("GET / HTTP/1.1\r\nX: \0\r\n\r\n", 24), false, false, head_state::complete, 24, false},
        // still arriving: wait, however it stops short
        {"GET /libr", false, false, head_state::partial, 9, true},
        {cut, false, false, head_state::partial, cut.size(), true},
        {"GET / HTTP/1.1\r\n\r", false, false, head_state::partial, 17, true},
        {"GET / HTTP/1.1\r\nX: a\r\r\n", false, false, head_state::partial, 23, true},
        {"GET / HTTP/1.1\r\n", false, false, head_state::partial, 16, true},
        // stopped: the end of the stream, or a pause, answers what arrived
        {cut, true, false, head_state::cut_short, cut.size(), false},
        {cut, false, true, head_state::cut_short, cut.size(), true},
        {"GET", true, false, head_state::cut_short, 3, false},
        {"", true, false, head_state::cut_short, 0, false},
        {"", false, true, head_state::partial, 0, true}, // a connection that never spoke is no request
        // input after the head, or announced by it: the close has to drain it
        {get + "body", false, false, head_state::complete, 35, true},
        {get + "body", true, false, head_state::complete, 35, false},
        {get + "GET / HTTP/1.1\r\n\r\n", false, false, head_state::complete, 35, true},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", false, false, head_state::complete, 38, true},
        {"POST / HTTP/1.1\r\ncontent-length:10\n\n", false, false, head_state::complete, 36, true},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false, false, head_state::complete, 38, false},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false, false, head_state::complete, 47, true},
        {"GET / HTTP/1.1\r\nX-Content-Length: 5\r\n\r\n", false, false, head_state::complete, 39, false},
        {"GET / HTTP/1.1\r\n\r\nContent-Length: 5\r\n", false, false, head_state::complete, 18, true}, // in the body
        // a length of zeros is none; two lengths, or any coding, may hide one
        {"POST / HTTP/1.1\r\nContent-Length: 000 \r\n\r\n", false, false, head_state::complete, 41, false},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", false, false, head_state::complete, 36, false},
        {"POST / HTTP/1.1\r\nContent-Length: +0\r\n\r\n", false, false, head_state::complete, 39, true},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\ncontent-length: 0\r\n\r\n", false, false, head_state::complete,
         57, true},
        {"POST / HTTP/1.1\r\nTransfer-Encoding:\r\nContent-Length: 0\r\n\r\n", false, false,
         head_state::complete, 58, true},
        {"POST / HTTP/1.1\r\nContent-Length 5\r\n\r\n", false, false, head_state::complete, 37, false},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n", true, false, head_state::cut_short, 36, false},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n", false, true, head_state::cut_short, 36, true},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true, false, head_state::complete, 38, false},
    };
    for (const head_case& c : cases) {
        const head_decision d = decide_head(c.bytes.data(), c.bytes.size(), c.ended, c.paused);
        EXPECT_STREQ(name(d.state), name(c.state)) << c.bytes;
        EXPECT_EQ(d.length, c.length) << c.bytes;
        EXPECT_EQ(d.more_input, c.more_input) << c.bytes;
    }
}

TEST(HeadCompletion, LimitIsTheWholeHead) {
    const std::string start = "GET / HTTP/1.1\r\nCookie: ";
    const std::string fits = start + std::string(HEAD_LIMIT - start.size() - 4, 'c') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), HEAD_LIMIT);
    head_decision d = decide_head(fits.data(), fits.size(), false, false);
    EXPECT_EQ(d.state, head_state::complete);
    EXPECT_EQ(d.length, HEAD_LIMIT);

    const std::string over = start + std::string(HEAD_LIMIT - start.size(), 'c');
    d = decide_head(over.data(), over.size(), false, false);
    EXPECT_EQ(d.state, head_state::too_large);
    EXPECT_TRUE(d.more_input);
    d = decide_head(over.data(), over.size() - 1, false, false);
    EXPECT_EQ(d.state, head_state::partial);
}

// However the bytes are cut into reads, the head ends in the same place, and
// each piece is searched once.
TEST(HeadCompletion, PiecesFindTheSameEnd) {
    for (const std::string head : {"GET /library/a.mp3 HTTP/1.1\r\nHost: localhost\r\n\r\nrest",
                                   "GET / HTTP/1.1\n\nrest", "GET / HTTP/1.1\r\nA: b\n\r\nrest"}) {
        const std::size_t whole = head_end(head.data(), head.size());
        ASSERT_GT(whole, 0u) << head;
        for (std::size_t piece = 1; piece <= 3; ++piece) {
            std::size_t searched = 0, end = 0;
            for (std::size_t received = piece; !end; received += piece) {
                if (received > head.size()) received = head.size();
                end = head_end(head.data(), received, searched);
                searched = received;
            }
            EXPECT_EQ(end, whole) << head << " in pieces of " << piece;
        }
    }
}

} // namespace
