#include <gtest/gtest.h>

#include <string>

#include "assets.h"
#include "request.h"
#include "wire.h"

namespace {

TEST_F(Routes, TargetDecidesTheAnswer) {
    const exchange cases[] = {
        // everything outside the two prefixes is the page, whatever the method
        {"GET / HTTP/1.1\r\n\r\n", PAGE},
        {"GET /?demo&theme=nord&skin=wood-01 HTTP/1.1\r\n\r\n", PAGE},
        {"BREW /index.html HTTP/1.1\r\n\r\n", PAGE},
        {"", PAGE},
        {"GET", PAGE},
        {"GET /skins HTTP/1.1\r\n\r\n", PAGE},
        {"GET /library HTTP/1.1\r\n\r\n", PAGE},
        {"GET /SKINS/wood-01.jpg HTTP/1.1\r\n\r\n", PAGE},
        {"GET\t/skins/wood-01.jpg", jpeg("work wood-01")}, // any white space separates
        {"GET /" + std::string(600, 'x') + "/skins/wood-01.jpg HTTP/1.1\r\n\r\n", PAGE},
        // the built-in photo, whatever the directories hold
        {"GET /skins/stainless-02.jpg HTTP/1.1\r\n\r\n", PHOTO},
        {"GET /skins/stainless-02 HTTP/1.1\r\n\r\n", PHOTO},
        {"GET /skins/stainless-02.jpg.jpg HTTP/1.1\r\n\r\n", PHOTO},
    };
    for (const exchange& c : cases) EXPECT_EQ(wire(c.request), c.answer) << c.request.substr(0, 60);
}

// HEAD gets the head a GET gets, and no body; every other method, made-up
// ones included, is answered as a GET.
TEST_F(Routes, HeadGetsTheHeadAlone) {
    const exchange cases[] = {
        {"HEAD / HTTP/1.1\r\n\r\n", ok_head("text/html; charset=utf-8", PLAYER_HTML_LEN)},
        {"HEAD /library/a.mp3 HTTP/1.1\r\n\r\n", ok_head("audio/mpeg", 6)},
        {"HEAD /skins/wood-01.jpg HTTP/1.1\r\n\r\n", ok_head("image/jpeg", 12)},
        {"HEAD /skins/stainless-02.jpg HTTP/1.1\r\n\r\n", ok_head("image/jpeg", SKIN_JPG_LEN)},
        {"\r\nHEAD\t/library/empty.mp3 HTTP/1.1\r\n\r\n", ok_head("audio/mpeg", 0)},
        {"HEAD", ok_head("text/html; charset=utf-8", PLAYER_HTML_LEN)},
        {"HEAD /library/a.mp3 HTTP/1.1\r\nRange: bytes=1-2\r\n\r\n", ok_head("audio/mpeg", 6)}, // ranges are GET's
        {"HEAD /library/missing.mp3 HTTP/1.1\r\n\r\n", found("/library/missing.mp3")},
        {"HEAD /library/A.mp3 HTTP/1.1\r\n\r\n", NOT_FOUND},
        {"HEAD / HTTP/1.1\r\nHost: evil.example\r\n\r\n", FORBIDDEN},
        {"head /library/a.mp3 HTTP/1.1\r\n\r\n", mp3("tone a")},
        {"HEADER /library/a.mp3 HTTP/1.1\r\n\r\n", mp3("tone a")},
        {"POST /library/a.mp3 HTTP/1.1\r\n\r\n", mp3("tone a")},
        {"GET /HEAD HTTP/1.1\r\n\r\n", PAGE},
    };
    for (const exchange& c : cases) EXPECT_EQ(wire(c.request), c.answer) << c.request;
}

// The target comes from the first 4095 bytes, as it always has; the rest of
// a long head still counts for the Host rule.
TEST_F(Routes, TargetFromTheFirst4095Bytes) {
    const std::string cookie = "Cookie: " + std::string(6000, 'c') + "\r\n";
    EXPECT_EQ(wire("GET /library/a.mp3 HTTP/1.1\r\n" + cookie + "\r\n"), mp3("tone a"));
    // the view ends just after "/skins/", and then just before it
    EXPECT_EQ(wire("GET" + std::string(4085, ' ') + "/skins/stainless-02.jpg HTTP/1.1\r\n\r\n"), NOT_FOUND);
    EXPECT_EQ(wire("GET" + std::string(4092, ' ') + "/skins/stainless-02.jpg HTTP/1.1\r\n\r\n"), PAGE);
    EXPECT_EQ(wire("GET /library/a.mp3?" + std::string(4200, 'q') + " HTTP/1.1\r\n\r\n"), mp3("tone a"));
    EXPECT_EQ(wire("GET /library/a.mp3?" + std::string(4200, 'q') + " HTTP/1.1\r\nHost: evil.example\r\n\r\n"),
              FORBIDDEN);
}

struct host_case {
    std::string request;
    bool allowed;
};

TEST(HostRule, OnlyLoopbackNames) {
    const host_case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nhost:localhost\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHOST: LocalHost:1 \r\n\r\n", true},
        {"GET / HTTP/1.1\nUser-Agent: x\nHost: localhost:8765\n\n", true},
        {"GET / HTTP/1.1\r\nX-Host: evil.example\r\n\r\n", true},
        {"GET / HTTP/1.1\r\n\r\nHost: evil.example\r\n", true},  // in the body, not a header
        {"GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: evil.example:8765\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: localhost.\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: localhost:\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: localhost:80x\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.2\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: [::1]:8765\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost:\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: evil.example", false},             // cut short by the read
        {std::string("GET / HTTP/1.1\r\nX: \0\r\nHost: evil.example\r\n\r\n", 44), false},
        // every Host line of the head counts, however far into it
        {"GET /skins/wood-01.jpg?" + std::string(4200, 'q') + " HTTP/1.1\r\nHost: evil.example:8765\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nCookie: " + std::string(30000, 'c') + "\r\nHost: evil.example\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nCookie: " + std::string(30000, 'c') + "\r\nHost: localhost\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: localhost\r\nCookie: " + std::string(30000, 'c') + "\r\nHost: evil\r\n\r\n", false},
    };
    for (const host_case& c : cases) {
        EXPECT_EQ(host_allowed(c.request.data(), c.request.size()), c.allowed) << c.request;
        if (!c.allowed) {
            EXPECT_EQ(wire(c.request), FORBIDDEN);
        }
    }
}

} // namespace
