#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "answer.h"
#include "assets.h"
#include "mirror.h"
#include "request.h"
#include "routes.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

std::string ok_head(const char* type, std::size_t len) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type + "\r\nContent-Length: " +
           std::to_string(len) + "\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n";
}
std::string found(const std::string& path) {
    return "HTTP/1.1 302 Found\r\nLocation: " + std::string(MIRROR_ORIGIN) + path +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}
const std::string NOT_FOUND = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string FORBIDDEN = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string UNAVAILABLE = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string PAGE = ok_head("text/html; charset=utf-8", PLAYER_HTML_LEN) +
                         std::string(reinterpret_cast<const char*>(PLAYER_HTML), PLAYER_HTML_LEN);
const std::string PHOTO = ok_head("image/jpeg", SKIN_JPG_LEN) +
                          std::string(reinterpret_cast<const char*>(SKIN_JPG), SKIN_JPG_LEN);
std::string jpeg(const std::string& body) { return ok_head("image/jpeg", body.size()) + body; }
std::string mp3(const std::string& body) { return ok_head("audio/mpeg", body.size()) + body; }

// Everything the answer would put on the wire; "<silent>" for no answer.
std::string wire(const std::string& request) {
    answer a;
    answer_request(request.c_str(), request.size(), &a);
    if (a.silent) return "<silent>";
    std::string out(a.head, a.head_len);
    if (a.body) out.append(reinterpret_cast<const char*>(a.body), a.body_len);
    if (a.file != NO_FILE) {
        std::string rest(static_cast<std::size_t>(a.file_len), '\0');
        const long got = read_file_part(a.file, a.file_start, rest.data(), rest.size());
        rest.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        out += rest;
    }
    release(&a);
    return out;
}

std::string get(const std::string& target) { return wire("GET " + target + " HTTP/1.1\r\n\r\n"); }

// A working directory with "skins" and "library" beside "../skins" and an
// environment directory, each holding a few distinguishable files.
class Routes : public ::testing::Test {
protected:
    fs::path root, old_cwd;

    void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    void SetUp() override {
        // Random per run: test runs of other builds may share the directory.
        root = fs::temp_directory_path() / ("ferrovane-routes-" + std::to_string(std::random_device{}()));
        put(root / "work/skins/wood-01.jpg", "work wood-01");
        put(root / "work/skins/stainless-02.jpg", "not the built-in photo");
        put(root / "skins/wood-01.jpg", "parent wood-01");
        put(root / "skins/wood-02.jpg", "parent wood-02");
        put(root / "env-skins/wood-03.jpg", "env wood-03");
        put(root / "env-skins/wood-02.jpg", "env wood-02");
        put(root / "work/library/a.mp3", "tone a");
        put(root / "work/library/empty.mp3", "");
        put(root / "library/b-2.mp3", "parent b");
        old_cwd = fs::current_path();
        fs::current_path(root / "work");
        set_env("MP3_SKINS_DIR", (root / "env-skins").string().c_str());
        unset_env("MP3_LIBRARY_DIR");
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        unset_env("MP3_SKINS_DIR");
        fs::remove_all(root);
    }
};

struct exchange {
    std::string request;
    std::string answer;
};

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

TEST_F(Routes, SkinNamesAndSearchOrder) {
    const exchange cases[] = {
        {"/skins/wood-02.jpg", jpeg("env wood-02")},      // the environment directory first
        {"/skins/wood-01.jpg", jpeg("work wood-01")},     // then "skins" before "../skins"
        {"/skins/wood-03.jpg?v=2", jpeg("env wood-03")},  // cut at the first ".jpg"
        {"/skins/wood-04.jpg", found("/skins/wood-04.jpg")},
        {"/skins/wood-04", found("/skins/wood-04.jpg")},
        {"/skins/", NOT_FOUND},
        {"/skins/.jpg", NOT_FOUND},
        {"/skins/wood-03?v=2", NOT_FOUND},                 // no cut at "?"
        {"/skins/Wood-01.jpg", NOT_FOUND},
        {"/skins/wood-06.jpg", NOT_FOUND},
        {"/skins/wood.jpg", NOT_FOUND},
        {"/skins/../skins/wood-01.jpg", NOT_FOUND},
        {"/skins/wood-01/x.jpg", NOT_FOUND},
        {"/skins/wood-01%2ejpg", NOT_FOUND},
    };
    for (const exchange& c : cases) EXPECT_EQ(get(c.request), c.answer) << c.request;
}

TEST_F(Routes, LibraryNamesAndSearchOrder) {
    const std::string longest(251, 'a');  // with ".mp3", the 255 characters kept
    const exchange cases[] = {
        {"/library/a.mp3", mp3("tone a")},
        {"/library/a.mp3?t=3", mp3("tone a")},
        {"/library/b-2.mp3", mp3("parent b")},
        {"/library/empty.mp3", mp3("")},
        {"/library/missing.mp3?x=1", found("/library/missing.mp3")},
        {"/library/" + longest + ".mp3", found("/library/" + longest + ".mp3")},
        {"/library/a" + longest + ".mp3", NOT_FOUND},      // cut to 255 characters: no ".mp3" left
        {"/library/.mp3", NOT_FOUND},
        {"/library/A.mp3", NOT_FOUND},
        {"/library/a.MP3", NOT_FOUND},
        {"/library/a.mp3x", NOT_FOUND},
        {"/library/sub/a.mp3", NOT_FOUND},
        {"/library/..%2fa.mp3", NOT_FOUND},
        {"/library/a_b.mp3", NOT_FOUND},
        {"/library/a\\b.mp3", NOT_FOUND},
        {"/library/\xc3\xa9.mp3", NOT_FOUND},
        {"/library/", NOT_FOUND},
    };
    for (const exchange& c : cases) EXPECT_EQ(get(c.request), c.answer) << c.request.substr(0, 40);
}

TEST_F(Routes, FileThatOpensButDoesNotReadGetsNoAnswer) {
    fs::create_directories(root / "work/skins/wood-05.jpg");
    std::FILE* dir = std::fopen("skins/wood-05.jpg", "rb");
    if (!dir) GTEST_SKIP() << "directories do not open as files here";
    std::fclose(dir);
    EXPECT_EQ(get("/skins/wood-05.jpg"), "<silent>");
}

// A FIFO would block the open, a device never ends or ends at once: only a
// regular file is read, anything else is a file that cannot be read whole.
TEST_F(Routes, OnlyRegularFilesAreServed) {
#ifdef _WIN32
    // A device name opens the device, whatever the directory.
    EXPECT_EQ(get("/library/nul.mp3"), "<silent>");
#else
    ASSERT_EQ(mkfifo("library/fifo.mp3", 0600), 0);
    fs::create_symlink("/dev/zero", "library/zero.mp3");
    fs::create_symlink("a.mp3", "library/link.mp3");
    alarm(10); // a blocking open ends the test instead of hanging it
    EXPECT_EQ(get("/library/fifo.mp3"), "<silent>");
    alarm(0);
    EXPECT_EQ(get("/library/zero.mp3"), "<silent>");
    EXPECT_EQ(get("/library/link.mp3"), mp3("tone a")); // a link to a regular file is one
#endif
}

// Out of descriptors, a file that is there is not redirected as missing.
TEST_F(Routes, FileWithoutDescriptorsIsUnavailable) {
#ifndef _WIN32
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
#endif
    // Streams run out at 512 on Windows, descriptors at the limit above.
    std::vector<std::FILE*> held;
    while (held.size() < 100000)
        if (std::FILE* f = std::fopen("library/a.mp3", "rb")) held.push_back(f);
        else break;
    const bool ran_out = held.size() < 100000;
    const std::string file = get("/library/a.mp3"), skin = get("/skins/wood-01.jpg"), photo = get("/skins/stainless-02.jpg");
    for (std::FILE* f : held) std::fclose(f);
#ifndef _WIN32
    setrlimit(RLIMIT_NOFILE, &old);
#endif
    ASSERT_TRUE(ran_out);
    EXPECT_EQ(file, UNAVAILABLE);
    EXPECT_EQ(skin, UNAVAILABLE);
    EXPECT_EQ(photo, PHOTO); // the built-in photo needs no file
    EXPECT_EQ(get("/library/a.mp3"), mp3("tone a"));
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

TEST_F(Routes, LibraryEnvironmentDirectoryComesFirst) {
    put(root / "env-library/a.mp3", "env a");
    set_env("MP3_LIBRARY_DIR", (root / "env-library").string().c_str());
    EXPECT_EQ(get("/library/a.mp3"), mp3("env a"));
    EXPECT_EQ(get("/library/b-2.mp3"), mp3("parent b"));
    fs::remove(root / "env-library/a.mp3"); // looked up anew on every request
    EXPECT_EQ(get("/library/a.mp3"), mp3("tone a"));
}

TEST(SearchList, EnvironmentValueFirstEvenWhenEmpty) {
    const char* dirs[4];
    ASSERT_EQ(search_list(LIBRARY_ROUTE, nullptr, dirs), 3);
    EXPECT_STREQ(dirs[0], "library");
    EXPECT_STREQ(dirs[1], "../library");
    EXPECT_STREQ(dirs[2], "/usr/share/mp3players/library");

    ASSERT_EQ(search_list(SKIN_ROUTE, "", dirs), 4);
    EXPECT_STREQ(dirs[0], ""); // so the first path tried is "/NAME.jpg"
    EXPECT_STREQ(dirs[1], "skins");
    EXPECT_STREQ(dirs[3], "/usr/share/mp3players/skins");
}

TEST(NameRules, PlaylistFilesPass) {
    for (const char* name : {"a.mp3", "cold-synths-01.mp3", "0.9.mp3"}) EXPECT_TRUE(library_name_ok(name)) << name;
    for (const char* name : {"a.mp", ".mp3", "a mp3.mp3", "A.mp3", "a.mp3 "}) EXPECT_FALSE(library_name_ok(name)) << name;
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

TEST(Answers, FixedForms) {
    EXPECT_EQ(std::string(NOT_FOUND_ANSWER).size(), 64u);
    answer a;
    redirect(&a, 40, "https://m.example", "/skins/", "wood-01", ".jpg"); // cut to its limit
    EXPECT_EQ(std::string(a.head, a.head_len),
              std::string("HTTP/1.1 302 Found\r\nLocation: https://m.example/skins/wood-01.jpg").substr(0, 39));
}

} // namespace
