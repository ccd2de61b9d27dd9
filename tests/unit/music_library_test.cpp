// The music routes' sources over a scratch folder: the lists are built once
// per state of the index, and a body an answer is still sending outlives the
// index moving on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "music_library.h"
#include "music_index.h"
#include "request.h"
#include "tag_fixtures.h"

namespace fs = std::filesystem;

namespace {

std::string body(const answer& a) { return std::string(reinterpret_cast<const char*>(a.body), a.body_len); }
std::string head(const answer& a) { return std::string(a.head, a.head_len); }

answer ask(const std::string& target, const char* method = "GET") {
    const std::string request = std::string(method) + " " + target + " HTTP/1.1\r\n\r\n";
    answer a;
    answer_request(view_request(request.data(), request.size()), &a);
    return a;
}

bytes mp3(const bytes& title, const bytes& tag_frames = "") {
    bytes f = id3_tag(3, id3_frame(3, "TIT2", latin1_text(title)) + tag_frames);
    for (int i = 0; i < 5; ++i) f += mpeg_frame();
    return f;
}

// All of it in one test: the folders are started once per program.
TEST(MusicLibrary, ListsPerStateOfTheIndexAndBodiesThatOutliveIt) {
    // Random per run: test runs of other builds may share the directory.
    const fs::path root =
        fs::temp_directory_path() / ("ferrovane-music-library-" + std::to_string(std::random_device{}()));
    fs::remove_all(root);
    fs::create_directories(root);
    const auto write = [&](const char* name, const bytes& data) {
        std::ofstream(root / name, std::ios::binary) << data;
    };
    write("one.mp3", mp3("One"));
    // A cover stored unsynchronised is decoded for its answer.
    write("two.mp3", id3_tag(3, unsynchronise(id3_frame(3, "TIT2", latin1_text("Two")) +
                                               id3_frame(3, "APIC", apic("image/jpeg", 3, JPEG))), 0x80) +
                         mpeg_frame() + mpeg_frame());

    EXPECT_FALSE(music_on());
    EXPECT_EQ(music_work(0), -1);
    const std::string folder = root.string(), missing = (root / "missing").string();
    const char* refused = nullptr;
    const char* wrong[] = {folder.c_str(), missing.c_str()};
    EXPECT_FALSE(music_start(wrong, 2, 8765, &refused));
    EXPECT_EQ(refused, wrong[1]);
    const char* folders[] = {folder.c_str()};
    ASSERT_TRUE(music_start(folders, 1, 8765, &refused));
    ASSERT_TRUE(music_on());
    std::int64_t now = 0;
    while (music_work(now) == 0) ++now;

    answer first = ask("/music/index.json");
    const std::string listed = body(first);
    EXPECT_NE(listed.find("\"title\":\"One\""), std::string::npos);
    EXPECT_NE(head(first).find("Cache-Control: no-cache\r\n"), std::string::npos);
    answer again = ask("/music/index.json?fresh");
    EXPECT_EQ(again.body, first.body) << "one body for one state of the index";
    release(&again);
    EXPECT_EQ(music_held_bodies(), 1u);

    // The index moves on while `first` is still being sent.
    write("three.mp3", mp3("Three"));
    now += 2 * 1000;
    while (music_work(now) == 0) ++now;
    answer second = ask("/music/index.json");
    EXPECT_NE(body(second).find("\"title\":\"Three\""), std::string::npos);
    EXPECT_EQ(body(first), listed) << "the first answer's bytes are still there";
    EXPECT_EQ(music_held_bodies(), 2u);
    release(&first);
    EXPECT_EQ(music_held_bodies(), 1u) << "the old list goes with its last answer";

    answer m3u8 = ask("/music/index.m3u8", "HEAD");
    EXPECT_EQ(m3u8.body, nullptr);
    EXPECT_EQ(head(m3u8).rfind("HTTP/1.1 200 OK\r\nContent-Type: audio/x-mpegurl\r\n", 0), 0u);
    EXPECT_EQ(music_held_bodies(), 2u) << "the m3u8 is kept for the next request";

    const std::string two = track_id("two.mp3");
    answer cover = ask("/music/cover/" + two);
    EXPECT_EQ(body(cover), JPEG);
    const std::string cover_head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                   std::to_string(JPEG.size()) + "\r\nCache-Control: public, max-age=86400\r\n";
    EXPECT_EQ(head(cover).rfind(cover_head, 0), 0u);
    answer part = ask("/music/cover/" + two);
    EXPECT_EQ(music_held_bodies(), 4u) << "each cover answer decodes its own";
    release(&cover);
    release(&part);
    EXPECT_EQ(music_held_bodies(), 2u) << "decoded covers go with their answers";

    // Bodies in memory are bounded together: readers that hold large
    // decoded covers get a 503 past the bound, and room comes back with them.
    const bytes large = JPEG.substr(0, 20) + bytes(1024 * 1024, 'j') + "\xFF\xD9";
    write("large.mp3", id3_tag(3, unsynchronise(id3_frame(3, "APIC", apic("image/jpeg", 3, large))), 0x80) +
                           mpeg_frame() + mpeg_frame());
    now += 2 * 1000;
    while (music_work(now) == 0) ++now;
    std::vector<answer> holding;
    for (int i = 0; i < 127; ++i) { // 127 MiB
        holding.push_back(ask("/music/cover/" + track_id("large.mp3")));
        ASSERT_EQ(holding.back().body_len, large.size()) << i << head(holding.back());
    }
    answer past = ask("/music/cover/" + track_id("large.mp3"));
    EXPECT_EQ(head(past).rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
    for (answer& h : holding) release(&h);
    answer room = ask("/music/cover/" + track_id("large.mp3"));
    EXPECT_EQ(body(room), large);
    release(&room);

    // A track whose file went away since the scan: 404, not a stale answer.
    fs::remove(root / "one.mp3");
    answer gone = ask("/music/track/" + track_id("one.mp3"));
    EXPECT_EQ(head(gone).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    release(&gone);
#ifndef _WIN32
    // Something other than a regular file in its place (a FIFO that would
    // never end): no answer at all, as on the other file routes.
    fs::remove(root / "three.mp3");
    ASSERT_EQ(mkfifo((root / "three.mp3").c_str(), 0600), 0);
    answer fifo = ask("/music/track/" + track_id("three.mp3"));
    EXPECT_TRUE(fifo.silent);
    release(&fifo);
#endif
    release(&second);

    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
