// What the request decision puts on the wire, and a small tree of skin and
// library directories to decide over: shared by the unit tests of the
// request, route and range decisions.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "answer.h"
#include "assets.h"
#include "mirror.h"
#include "platform.h"
#include "request.h"
#include "routes.h"
#include "test_env.h"

namespace fs = std::filesystem;

inline std::string ok_head(const char* type, std::size_t len) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type + "\r\nContent-Length: " +
           std::to_string(len) + "\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n";
}
inline std::string found(const std::string& path) {
    return "HTTP/1.1 302 Found\r\nLocation: " + std::string(MIRROR_ORIGIN) + path +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}
inline const std::string NOT_FOUND = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline const std::string FORBIDDEN = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline const std::string UNAVAILABLE = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline const std::string PAGE = ok_head("text/html; charset=utf-8", PLAYER_HTML_LEN) +
                                std::string(reinterpret_cast<const char*>(PLAYER_HTML), PLAYER_HTML_LEN);
inline const std::string PHOTO = ok_head("image/jpeg", SKIN_JPG_LEN) +
                                 std::string(reinterpret_cast<const char*>(SKIN_JPG), SKIN_JPG_LEN);
inline std::string jpeg(const std::string& body) { return ok_head("image/jpeg", body.size()) + body; }
inline std::string mp3(const std::string& body) { return ok_head("audio/mpeg", body.size()) + body; }

// Everything the answer would put on the wire; "<silent>" for no answer.
inline std::string wire(const std::string& request) {
    answer a;
    answer_request(view_request(request.data(), request.size()), &a);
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

inline std::string get(const std::string& target) { return wire("GET " + target + " HTTP/1.1\r\n\r\n"); }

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
