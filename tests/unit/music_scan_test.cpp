// The scanner and the index over real directories in a scratch folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "music_index.h"
#include "music_scan.h"
#include "tag_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The UTF-8 text of a path, on every system.
std::string utf8(const fs::path& p) {
    // The generic form has forward slashes on Windows too, like the paths in the index. A u8string
    // does not convert to std::string, so its bytes are copied over.
    const std::u8string s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}
// Going through char8_t makes the path read the bytes as UTF-8; a plain std::string would be read
// in the active code page on Windows.
fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// An ID3v2.4 tag in UTF-8 followed by five audio frames. The file's size follows the length of the
// title and artist, which the tests on changed files use.
bytes tagged_mp3(const bytes& title, const bytes& artist = "Artist") {
    bytes f = id3_tag(4, id3_frame(4, "TIT2", utf8_text(title)) + id3_frame(4, "TPE1", utf8_text(artist)));
    for (int i = 0; i < 5; ++i) f += mpeg_frame();
    return f;
}
// One second of audio by its header: 44100 samples at 44100 Hz. The last argument marks the final
// metadata block, here the comment block.
bytes tagged_flac(const bytes& title) {
    return bytes("fLaC") + flac_block(0, streaminfo(44100, 44100)) + flac_block(4, vorbis_comment({"TITLE=" + title}), true);
}

// Gives each test its own folder, index and scanner, and a clock moved by hand, so the wait
// between passes costs no real time.
class MusicScan : public ::testing::Test {
protected:
    fs::path root;
    music_index index;
    music_scanner scanner;
    // Milliseconds passed to scan_step as the current time.
    std::int64_t now = 0;

    void SetUp() override {
        // The test's name keeps tests that run at the same time in separate processes out of each
        // other's folders.
        root = fs::temp_directory_path() / ("ferrovane-music-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was stopped before TearDown may have left files here, and they would show up
        // in the lists.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // With an error code, a folder that cannot be removed does not throw and fail the test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void write(const std::string& rel, const bytes& data) {
        const fs::path p = root / from_utf8(rel);
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next pass. An existing file is replaced.
        std::ofstream(p, std::ios::binary) << data;
    }
    // Runs passes until one ends; returns the steps it took.
    int pass(scan_budget budget = {1u << 30, std::chrono::microseconds(1000000000)}) {
        // Moves the clock to when the next pass is due; without this, a call after a finished pass
        // would just return the remaining wait.
        now += MUSIC_RESCAN_MS;
        // Starts at 1 because the call that ends the loop, by returning a wait other than 0, is a
        // step too.
        int steps = 1;
        while (scan_step(scanner, index, now, budget) == 0) ++steps;
        return steps;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> v;
        for (const music_track& t : index.tracks) v.push_back(t.path);
        return v;
    }
    // An unknown path gives an empty track, so a missing file fails the comparison instead of
    // crashing the test. The reference may point into the index, so copy what must outlast a pass.
    const music_track& track(const std::string& path) const {
        static const music_track none;
        const music_track* t = find_path(index, path);
        return t ? *t : none;
    }
};

TEST_F(MusicScan, ListsAudioFilesWhoseBytesAgreeAndSkipsTheRest) {
    write("b/01.mp3", tagged_mp3("One"));
    // No comment block, so the title must come from the file name; 88200 samples at 44100 Hz make
    // the 2.0 seconds checked below.
    write("b/02 untitled.flac", bytes("fLaC") + flac_block(0, streaminfo(44100, 88200), true));
    write("b/Cover.JPG", JPEG);
    write("a.wav", riff(wav_fmt(8000) + chunk("data", bytes(3200, '\0'))));
    write("not audio.mp3", "plain text that says it is an MP3");
    write("notes.txt", "x");
    // Names that start with a dot are skipped, and so is everything inside such a folder.
    write(".hidden.mp3", tagged_mp3("Hidden"));
    write(".git/inside.mp3", tagged_mp3("Hidden too"));
    write("c/d/e/deep.ogg", ogg_stream({vorbis_ident(44100), bytes("\x03vorbis", 7) + vorbis_comment({"TITLE=Deep"})}, 44100));
    // A folder is entered even when its name ends like an audio file.
    write("folder.mp3/inside.opus", ogg_stream({opus_head(0), bytes("OpusTags") + vorbis_comment({})}, 48000));
    // The slash at the end of the root must not show in the tracks' paths.
    ASSERT_TRUE(add_music_root(index, utf8(root) + "/"));
    pass();
    EXPECT_TRUE(index.complete);
    EXPECT_EQ(paths(), (std::vector<std::string>{"a.wav", "b/01.mp3", "b/02 untitled.flac", "c/d/e/deep.ogg",
                                                 "folder.mp3/inside.opus"}));
    EXPECT_EQ(track("b/01.mp3").tags.title, "One");
    EXPECT_EQ(track("b/02 untitled.flac").tags.title, "02 untitled"); // no title: the name
    EXPECT_DOUBLE_EQ(track("b/02 untitled.flac").tags.duration, 2.0);
    EXPECT_EQ(track("c/d/e/deep.ogg").tags.title, "Deep");
    EXPECT_EQ(track("b/01.mp3").id, track_id("b/01.mp3"));
    EXPECT_EQ(track("b/01.mp3").id.size(), 16u);
    EXPECT_EQ(track("b/01.mp3").folder_cover, "Cover.JPG");
    EXPECT_EQ(track("a.wav").folder_cover, "");
    // Compares addresses: the lookup returns the index's own element, not a copy.
    EXPECT_EQ(find_track(index, track("a.wav").id), &track("a.wav"));
    EXPECT_EQ(find_track(index, "0000000000000000"), nullptr);
}

TEST_F(MusicScan, UnchangedFilesAreNotReadAgainAndChangesShowInTheNextPass) {
    write("keep.mp3", tagged_mp3("Keep"));
    write("change.mp3", tagged_mp3("Before"));
    write("remove.mp3", tagged_mp3("Remove"));
    write("refused.mp3", "not audio");
    ASSERT_TRUE(add_music_root(index, utf8(root)));
    EXPECT_EQ(index.generation, 0u);
    pass();
    // The refused file counts as read, since its bytes had to be looked at once.
    EXPECT_EQ(scanner.files_read, 4u);
    EXPECT_EQ(index.generation, 1u);
    const std::string keep_id = track("keep.mp3").id;
    pass();
    EXPECT_EQ(scanner.files_read, 4u); // nothing read again, not even the refused file
    EXPECT_EQ(index.generation, 1u);   // and the lists sent before still hold
    write("cover.jpg", JPEG);          // a folder picture shows as a cover: a change
    pass();
    EXPECT_EQ(index.generation, 2u);
    EXPECT_EQ(track("keep.mp3").folder_cover, "cover.jpg");

    // The new title is longer, so the size differs even where two writes get the same file time.
    write("change.mp3", tagged_mp3("After, and longer"));
    fs::remove(root / "remove.mp3");
    write("added.mp3", tagged_mp3("Added"));
    pass();
    EXPECT_EQ(index.generation, 3u);
    // Four from the first pass plus the changed and the added file; the folder picture was not
    // counted.
    EXPECT_EQ(scanner.files_read, 6u);
    EXPECT_EQ(paths(), (std::vector<std::string>{"added.mp3", "change.mp3", "keep.mp3"}));
    EXPECT_EQ(track("change.mp3").tags.title, "After, and longer");
    EXPECT_EQ(track("keep.mp3").id, keep_id);
    EXPECT_EQ(find_track(index, track_id("remove.mp3")), nullptr);

    // A file that stops being audio leaves the index.
    write("keep.mp3", "now text, and of another size");
    pass();
    EXPECT_EQ(paths(), (std::vector<std::string>{"added.mp3", "change.mp3"}));
}

TEST_F(MusicScan, SmallStepsAndTheWaitBetweenPasses) {
    // Spreads 20 files over d0 to d3, five in each, which makes 24 entries with the folders.
    for (int i = 0; i < 20; ++i) write(std::string("d") + std::to_string(i % 4) + "/t" + std::to_string(i) + ".flac", tagged_flac("T"));
    ASSERT_TRUE(add_music_root(index, utf8(root)));
    now = 5000;
    int steps = 0;
    std::int64_t wait = 0;
    // The time allowance is far too large to matter, so the limit of 3 entries alone ends each
    // step.
    while ((wait = scan_step(scanner, index, now, {3, std::chrono::microseconds(1000000000)})) == 0) {
        ++steps;
        EXPECT_FALSE(index.complete);
        // A scan that never finishes fails here instead of hanging the test.
        ASSERT_LT(steps, 1000);
    }
    EXPECT_GE(steps, 8); // 24 entries, 3 at a time
    EXPECT_TRUE(index.complete);
    EXPECT_EQ(index.tracks.size(), 20u);
    EXPECT_EQ(wait, MUSIC_RESCAN_MS);
    // 400 ms into the wait, only the rest of it is returned and no new pass begins.
    EXPECT_EQ(scan_step(scanner, index, now + 400, MUSIC_STEP), MUSIC_RESCAN_MS - 400);
    EXPECT_EQ(scanner.passes, 1u);
    // A step with no time at all still ends; the pass goes on in the next.
    EXPECT_EQ(scan_step(scanner, index, now + MUSIC_RESCAN_MS, {100, std::chrono::microseconds(0)}), 0);
    EXPECT_TRUE(index.complete); // the list stays whole while a later pass runs
}

TEST_F(MusicScan, SeveralRootsAreNumbered) {
    write("one/x.mp3", tagged_mp3("X"));
    write("two/x.mp3", tagged_mp3("Y"));
    // The order of adding gives the numbers: this root becomes 0 and the next 1. A single root
    // gets no number in its paths, as the other tests show.
    ASSERT_TRUE(add_music_root(index, utf8(root / "one")));
    ASSERT_TRUE(add_music_root(index, utf8(root / "two")));
    pass();
    EXPECT_EQ(paths(), (std::vector<std::string>{"0/x.mp3", "1/x.mp3"}));
    EXPECT_NE(track("0/x.mp3").id, track("1/x.mp3").id);
    EXPECT_EQ(track("1/x.mp3").tags.title, "Y");
}

TEST_F(MusicScan, RootsThatCannotBeIndexed) {
    write("file.mp3", tagged_mp3("F"));
    EXPECT_FALSE(add_music_root(index, utf8(root / "missing")));
    EXPECT_FALSE(add_music_root(index, utf8(root / "file.mp3")));
    EXPECT_FALSE(add_music_root(index, ""));
    // The same folder may be added repeatedly, and the three refusals above used up no place: the
    // full limit still fits, and only the next one fails.
    for (std::size_t i = 0; i < MUSIC_ROOTS_LIMIT; ++i) EXPECT_TRUE(add_music_root(index, utf8(root)));
    EXPECT_FALSE(add_music_root(index, utf8(root)));
}

TEST_F(MusicScan, NamesInAnyScript) {
    const std::vector<std::string> names = {
        "Caf\xC3\xA9 del R\xC3\xADo/\xC3\x81gata \xE2\x80\x93 01 Intro.flac", // Café del Río/Ágata – 01 Intro.flac
        "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C.mp3",               // 東京の夜.mp3
        "\xF0\x9F\x8E\xB5 Emoji.mp3",                                         // 🎵 Emoji.mp3
    };
    // Empty titles make each track fall back on its file name.
    write(names[0], tagged_flac(""));
    write(names[1], tagged_mp3(""));
    write(names[2], tagged_mp3(""));
    write("Caf\xC3\xA9 del R\xC3\xADo/folder.jpg", JPEG);
    ASSERT_TRUE(add_music_root(index, utf8(root)));
    pass();
    ASSERT_EQ(index.tracks.size(), 3u);
    for (const std::string& n : names) {
        const music_track& t = track(n);
        // The name must come back byte for byte, with no change of its Unicode form.
        EXPECT_EQ(t.path, n);
        file_span span;
        ASSERT_TRUE(track_file(index, t.id, &span)) << n;
        file_t f = NO_FILE;
        std::uint64_t size = 0;
        // Opening the returned name shows that it leads back to the real file on this system, not
        // only that the text looks right.
        EXPECT_EQ(open_file_utf8(span.file.c_str(), &f, &size), file_open::opened) << n;
        EXPECT_EQ(size, span.length);
        // Windows may refuse to remove the scratch folder while a file in it is open.
        close_file(f);
    }
    // The title from a name keeps its letters.
    EXPECT_EQ(track(names[1]).tags.title, "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C");
    file_span cover;
    ASSERT_TRUE(track_cover(index, track(names[0]).id, &cover));
    EXPECT_EQ(cover.length, JPEG.size());
    EXPECT_EQ(cover.file, utf8(root) + "/Caf\xC3\xA9 del R\xC3\xADo/folder.jpg");
}

#ifndef _WIN32
TEST_F(MusicScan, SymbolicLinksAreFollowedWithoutLooping) {
    write("real/a.mp3", tagged_mp3("A"));
    // Lies beside the indexed folder lib, so its file can be reached only through the link.
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside/b.mp3", std::ios::binary) << tagged_mp3("B");
    fs::create_directories(root / "lib");
    fs::create_directory_symlink(root / "real", root / "lib/linked");
    fs::create_directory_symlink(root / "lib", root / "lib/linked-back-up"); // a loop
    fs::create_symlink(root / "outside/b.mp3", root / "lib/b-link.mp3");
    fs::create_symlink(root / "nowhere.mp3", root / "lib/dangling.mp3");
    ASSERT_TRUE(add_music_root(index, utf8(root / "lib")));
    pass();
    // The linked folder's file is listed once, under the link's name. The loop adds no second path
    // to it, and the dangling link is left out without stopping the pass.
    EXPECT_EQ(paths(), (std::vector<std::string>{"b-link.mp3", "linked/a.mp3"}));
    EXPECT_EQ(track("b-link.mp3").tags.title, "B");
}
#endif

TEST_F(MusicScan, CoversForTheRoutes) {
    // Unsynchronisation puts zero bytes after certain 0xFF bytes, so the stored picture is not the
    // JPEG itself and cannot be sent as a plain range of the file. Flag 0x80 in the tag header
    // announces it.
    const bytes unsynced = id3_tag(3, unsynchronise(id3_frame(3, "APIC", apic("image/jpeg", 3, JPEG))), 0x80);
    write("plain.mp3", tagged_mp3("P"));
    write("embedded.mp3", id3_tag(3, id3_frame(3, "APIC", apic("image/png", 3, PNG))) + mpeg_frame() + mpeg_frame());
    write("unsync.mp3", unsynced + mpeg_frame() + mpeg_frame());
    write("art/track.mp3", tagged_mp3("T"));
    write("art/front.jpg", JPEG);
    write("art/FOLDER.JPG", JPEG + "folder"); // preferred over front.jpg
    ASSERT_TRUE(add_music_root(index, utf8(root)));
    pass();
    file_span span;
    // A picture in the subfolder art does not serve tracks in the folder above it.
    EXPECT_FALSE(track_cover(index, track("plain.mp3").id, &span));
    EXPECT_FALSE(track_cover(index, "no such id", &span));
    EXPECT_FALSE(track_file(index, "no such id", &span));

    ASSERT_TRUE(track_cover(index, track("embedded.mp3").id, &span));
    EXPECT_FALSE(span.decode);
    EXPECT_STREQ(span.mime, "image/png");
    std::ifstream in(from_utf8(span.file), std::ios::binary);
    bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The range alone must yield the exact picture, since it is to be sent without decoding.
    EXPECT_EQ(all.substr(span.offset, span.length), PNG);

    ASSERT_TRUE(track_cover(index, track("unsync.mp3").id, &span));
    EXPECT_TRUE(span.decode);
    std::string picture;
    ASSERT_TRUE(cover_bytes(index, track("unsync.mp3").id, &picture, 1 << 20));
    EXPECT_EQ(picture, JPEG);
    // The same picture is refused when the limit is 10 bytes.
    EXPECT_FALSE(cover_bytes(index, track("unsync.mp3").id, &picture, 10)); // over the limit

    ASSERT_TRUE(track_cover(index, track("art/track.mp3").id, &span));
    EXPECT_EQ(span.file, utf8(root) + "/art/FOLDER.JPG");
    // The six bytes of "folder" appended to this file tell it from front.jpg by length.
    EXPECT_EQ(span.length, JPEG.size() + 6);
    EXPECT_STREQ(span.mime, "image/jpeg");

    ASSERT_TRUE(track_file(index, track("embedded.mp3").id, &span));
    EXPECT_STREQ(span.mime, "audio/mpeg");
    EXPECT_EQ(span.length, fs::file_size(root / "embedded.mp3"));
    // A track is served whole, from its first byte, tag included.
    EXPECT_EQ(span.offset, 0u);
}

// Out of descriptors (or streams, on Windows), files and directories that
// cannot be opened for now are not taken for gone, nor for files that are
// not audio: once descriptors are back, the pass reads them.
TEST_F(MusicScan, NothingIsDroppedOrRefusedWhileFilesCannotBeOpened) {
    write("kept.mp3", tagged_mp3("Kept"));
    write("changed.mp3", tagged_mp3("Before"));
    write("sub/deep.mp3", tagged_mp3("Deep"));
    ASSERT_TRUE(add_music_root(index, utf8(root)));
    pass();
    ASSERT_EQ(paths(), (std::vector<std::string>{"changed.mp3", "kept.mp3", "sub/deep.mp3"}));
    write("changed.mp3", tagged_mp3("After", "Someone else"));
    const fs::path changed = root / "changed.mp3";
    // Moves the file time well ahead, so the change is noticeable even where file times are
    // coarse.
    fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::seconds(5));
    write("new.mp3", tagged_mp3("New"));
#ifndef _WIN32
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // Lowers only the soft limit, which may be raised again up to the hard one; 64 is soon used up
    // by the loop below.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
#endif
    std::vector<std::FILE*> held;
    // The cap ends the loop on a system that does not run out; the test then fails at ran_out
    // instead of opening files forever.
    while (held.size() < 100000)
        if (std::FILE* f = std::fopen(utf8(root / "kept.mp3").c_str(), "rb")) held.push_back(f);
        else break;
    const bool ran_out = held.size() < 100000;
    pass();
    // Results are copied now and checked later: a failed ASSERT leaves the test at once, so the
    // files must be closed and the limit restored first.
    const std::vector<std::string> starved = paths();
    const std::string title_starved = track("changed.mp3").tags.title;
    for (std::FILE* f : held) std::fclose(f);
#ifndef _WIN32
    setrlimit(RLIMIT_NOFILE, &old);
#endif
    ASSERT_TRUE(ran_out);
    // sub/deep.mp3 stays although its folder could not be listed, and new.mp3 is absent because it
    // could not be read yet.
    EXPECT_EQ(starved, (std::vector<std::string>{"changed.mp3", "kept.mp3", "sub/deep.mp3"}));
    EXPECT_EQ(title_starved, "Before");
    pass();
    // Nothing was written since the starved pass, so new.mp3 appears only if its failed opening
    // was not remembered as a refusal.
    EXPECT_EQ(paths(), (std::vector<std::string>{"changed.mp3", "kept.mp3", "new.mp3", "sub/deep.mp3"}));
    EXPECT_EQ(track("changed.mp3").tags.title, "After");
    EXPECT_EQ(track("new.mp3").tags.title, "New");
}

} // namespace
