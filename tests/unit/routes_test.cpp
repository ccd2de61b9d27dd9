#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "descriptor_drought.h"
#include "routes.h"
#include "test_env.h"
#include "wire.h"

namespace {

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
    descriptor_drought drought("library/a.mp3");
    const bool ran_out = drought.ran_out();
    const std::string file = get("/library/a.mp3"), skin = get("/skins/wood-01.jpg"), photo = get("/skins/stainless-02.jpg");
    drought.end();
    ASSERT_TRUE(ran_out);
    EXPECT_EQ(file, UNAVAILABLE);
    EXPECT_EQ(skin, UNAVAILABLE);
    EXPECT_EQ(photo, PHOTO); // the built-in photo needs no file
    EXPECT_EQ(get("/library/a.mp3"), mp3("tone a"));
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
    ASSERT_EQ(search_list(route_for("/library/", 9).files, nullptr, dirs), 3);
    EXPECT_STREQ(dirs[0], "library");
    EXPECT_STREQ(dirs[1], "../library");
    EXPECT_STREQ(dirs[2], "/usr/share/mp3players/library");

    ASSERT_EQ(search_list(route_for("/skins/", 7).files, "", dirs), 4);
    EXPECT_STREQ(dirs[0], ""); // so the first path tried is "/NAME.jpg"
    EXPECT_STREQ(dirs[1], "skins");
    EXPECT_STREQ(dirs[3], "/usr/share/mp3players/skins");
}

TEST(NameRules, PlaylistFilesPass) {
    for (const char* name : {"a.mp3", "cold-synths-01.mp3", "0.9.mp3"}) EXPECT_TRUE(library_name_ok(name)) << name;
    for (const char* name : {"a.mp", ".mp3", "a mp3.mp3", "A.mp3", "a.mp3 "}) EXPECT_FALSE(library_name_ok(name)) << name;
}

} // namespace
