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

// The method and the target are the first two tokens of the first 4095
// bytes, which a zero byte ends early; only the headers reach further.
// "HEAD" is the whole first token of that window, cut by it or not; "GET",
// the one method a Range narrows, counts only before a target, so never cut.
TEST_F(Routes, MethodAndTargetAtTheEdgesOfTheirWindow) {
    const std::string page_head = ok_head("text/html; charset=utf-8", PLAYER_HTML_LEN);
    const std::string range = "\r\nRange: bytes=1-3\r\n\r\n";
    const std::string part = "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Range: bytes 1-3/6"
                             "\r\nContent-Length: 3\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\none";
    const std::string nul(1, '\0');
    // Blanks before `text`, so that it ends where the window does.
    const auto ending_the_window = [](const std::string& text) { return std::string(4095 - text.size(), ' ') + text; };
    const exchange cases[] = {
        // "HEAD" that the window ends: the page's head, with no target left
        {ending_the_window("HEAD") + "X /library/a.mp3 HTTP/1.1\r\n\r\n", page_head},
        {ending_the_window("HEA") + "D /library/a.mp3 HTTP/1.1\r\n\r\n", PAGE},
        {std::string(5000, '\n') + "HEAD /library/a.mp3 HTTP/1.1\r\n\r\n", PAGE},
        {ending_the_window("HEAD /library/a.mp3") + " HTTP/1.1\r\n\r\n", ok_head("audio/mpeg", 6)},
        // a zero byte ends method and target, and a zero byte is no white space
        {"HEAD" + nul + " /library/a.mp3 HTTP/1.1\r\n\r\n", page_head},
        {nul + "HEAD /library/a.mp3 HTTP/1.1\r\n\r\n", PAGE},
        {"GET /library/a.mp3" + nul + "x HTTP/1.1" + range, part},
        {"GET" + nul + " /library/a.mp3 HTTP/1.1" + range, PAGE},
        {"GET /li" + nul + "brary/a.mp3 HTTP/1.1\r\n\r\n", PAGE},
        // white space is the six ASCII kinds, wherever it separates
        {"\v\f HEAD\v/library/a.mp3\f\r\n\r\n", ok_head("audio/mpeg", 6)},
        {"\r\n\t GET\f/library/a.mp3 HTTP/1.1" + range, part},
        {"GET\v/library/a.mp3\vHTTP/1.1" + range, part},
        {"HEAD\xa0/library/a.mp3 HTTP/1.1\r\n\r\n", PAGE},
        {"HEAD\x85/library/a.mp3 HTTP/1.1\r\n\r\n", PAGE},
        {"GET\xa0/library/a.mp3 HTTP/1.1" + range, PAGE},
        {"GET /library/a.mp3\xa0 HTTP/1.1\r\n\r\n", NOT_FOUND},
        // the target that the window ends, and the Range that lies beyond it
        {ending_the_window("GET /library/a.mp3") + "?x HTTP/1.1" + range, part},
        {ending_the_window("GET /library/a.mp3") + "x HTTP/1.1" + range, part},
        {ending_the_window("GET /library/a.mp") + "3 HTTP/1.1" + range, NOT_FOUND},
        {"GET /library/a.mp3 HTTP/1.1\r\nCookie: " + std::string(5000, 'c') + range, part},
        // a method word is GET or HEAD only whole and in capitals
        {"get /library/a.mp3 HTTP/1.1" + range, mp3("tone a")},
        {"GETS /library/a.mp3 HTTP/1.1" + range, mp3("tone a")},
        {"GE /library/a.mp3 HTTP/1.1" + range, mp3("tone a")},
        {"HEA /library/a.mp3 HTTP/1.1\r\n\r\n", mp3("tone a")},
        {"HEAD", page_head},
        {" HEAD ", page_head},
        {"HEAD /library/a.mp3", ok_head("audio/mpeg", 6)},
    };
    for (const exchange& c : cases) {
        const std::size_t lead = c.request.find_first_not_of(" \n");
        EXPECT_EQ(wire(c.request), c.answer) << lead << " blanks, then " << c.request.substr(lead, 40);
    }
}

// Only the six ASCII white-space bytes separate the method from the target.
TEST_F(Routes, NoOtherByteSeparatesTheRequestLine) {
    const std::string head_only = ok_head("audio/mpeg", 6);
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool separates = std::string(" \t\n\v\f\r").find(c) != std::string::npos;
        EXPECT_EQ(wire(std::string("HEAD") + c + "/library/a.mp3 HTTP/1.1\r\n\r\n"), separates ? head_only : PAGE)
            << "byte " << b;
    }
}

// The Range and If-Range lines are read from the head wherever they are in
// it, even one cut short by the read, and never from what follows it.
TEST_F(Routes, RangeLinesOfTheHeadAlone) {
    const std::string part = "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Range: bytes 1-3/6"
                             "\r\nContent-Length: 3\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\none";
    const std::string get = "GET /library/a.mp3 HTTP/1.1\r\n";
    const exchange cases[] = {
        {get + "Range: bytes=1-3", part},                                 // cut short, no blank line
        {get + "Range: bytes=1-3\r\n\r\nRange: bytes=0-1\r\n", part},      // the second is in the body
        {get + "Range: bytes=1-3\r\n\r\nIf-Range: x\r\n", part},
        {get + "if-range: x\r\nrange: bytes=1-3\r\n\r\n", mp3("tone a")},  // before it, in any case
        {get + "If-Range:\r\nRange: bytes=1-3\r\n\r\n", mp3("tone a")},    // even empty
        {get + "Range:\r\n\r\n", mp3("tone a")},
        {get + "Range: bytes=1-3\r\nRange: bytes=1-3\r\n\r\n", mp3("tone a")},
        {get + "Ranges: bytes=1-3\r\n\r\n", mp3("tone a")},
        {get + "Range bytes=1-3\r\n\r\n", mp3("tone a")},                  // no colon: no header
        {get + " Range: bytes=1-3\r\n\r\n", mp3("tone a")},                // the name is all before the colon
        {get + "Range : bytes=1-3\r\n\r\n", mp3("tone a")},
        {get + "Range:\tbytes=1-3 \t\r\n\r\n", part},
        {get + "Range: bytes=1-3\n\n", part},
    };
    for (const exchange& c : cases) EXPECT_EQ(wire(c.request), c.answer) << c.request;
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
        EXPECT_EQ(view_request(c.request.data(), c.request.size()).host_allowed, c.allowed) << c.request;
        if (!c.allowed) {
            EXPECT_EQ(wire(c.request), FORBIDDEN);
        }
    }
}

} // namespace
