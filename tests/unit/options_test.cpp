/*
 * Runs the command-line scanner over tables of arguments and checks either the text, status and
 * stream it exits with or the settings it serves with. Arguments are taken from left to right, and
 * the first one that ends the program decides the outcome; theme, skin and port values are checked
 * only after the whole line was read. The last test turns finished settings into the player's
 * address.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog.h"
#include "options.h"

namespace {

// The texts name the catalogs' counts; these tests take them from the lists
// themselves, so a catalog can grow without them.
std::string count_of(const std::string& list) {
    // Names are separated by single spaces, so a list with two spaces holds three names. An empty
    // list would count as one.
    return std::to_string(1 + std::count(list.begin(), list.end(), ' '));
}

// These two stand before the texts built from them, because objects at this level are initialised
// in the order of their definition.
const std::string T = THEME_LIST;
const std::string S = SKIN_LIST;
// Follows the line about an invalid theme; SKINS does the same for a skin.
const std::string THEMES = "Themes (" + count_of(T) + "): " + T + "\n";
const std::string SKINS = "Skins (" + count_of(S) + "): " + S + "\n";
const std::string USAGE =
    "Usage: player-127-ferrovane [--theme NAME] [--skin NAME] [--port N] [--geometry WxH] "
    "[--fullscreen] [--verbose|--quiet] [--version]\nThemes (" + count_of(T) + "): " + T +
    "\nSkins (" + count_of(S) + " real photos): " + S + "\nDefault skin: stainless-02 (embedded)\n";
const std::string VERSION =
    "player-127-ferrovane 2.1.0 (QUAVIX native standalone, " + count_of(S) + " real-photo skins, real-MP3 "
    "playlist library)\n";

// Takes the port as text: the case with " 42abc" expects 42 here, the number read from the start
// of the value.
std::string hint(const std::string& port, const std::string& skin) {
    return "screenshot: open http://127.0.0.1:" + port + "/?demo&skin=" + skin +
           " and capture, or see screenshot.png in repo\n";
}

enum stream { OUT, ERR };

// One command line that ends the program, with its exit status and the complete text it prints,
// line break included.
struct exit_case {
    // Without the program's name: the scanner starts at the first element.
    std::vector<const char*> args;
    int status;
    stream where;
    std::string text;
};

TEST(ScanOptions, ExitsAtOnceWithStatusAndText) {
    // Among the value checks theme comes before skin and skin before port, so a line with several
    // bad values reports just the first of these. The port is read loosely during the scan, where
    // 99999999999 becomes 2147483647 in the hint, but the final check takes digits only, from 1 to
    // 65535: " 80", "+80" and "80x" are refused.
    const exit_case cases[] = {
        {{"--help"}, 0, OUT, USAGE},
        {{"--version"}, 0, OUT, VERSION},
        {{"--help", "--bogus"}, 0, OUT, USAGE},             // later arguments are not read
        {{"--bogus", "--help"}, 2, ERR, "unknown option --bogus\n"},
        {{"--theme=nope", "--help"}, 0, OUT, USAGE},        // the theme is checked after the scan
        {{"--skin", "wood-01", "--help"}, 0, OUT, USAGE},   // usage names the built-in skin
        {{"--theme"}, 0, OUT, T + "\n"},
        {{"--theme", "-x"}, 0, OUT, T + "\n"},
        {{"--theme", "--help"}, 0, OUT, T + "\n"},
        {{"--skin"}, 0, OUT, S + "\n"},
        {{"--skin", "-"}, 0, OUT, S + "\n"},
        {{"--port"}, 2, ERR, "unknown option --port\n"},   // no value follows
        {{"--geometry", "800x600"}, 2, ERR, "unknown option 800x600\n"},
        {{"--helpx"}, 2, ERR, "unknown option --helpx\n"},
        {{"--versions"}, 2, ERR, "unknown option --versions\n"},       // the exact names take nothing more
        {{"--fullscreen=1"}, 2, ERR, "unknown option --fullscreen=1\n"},
        {{"--quiet", "--verbosely"}, 2, ERR, "unknown option --verbosely\n"},
        {{"--logging=1"}, 2, ERR, "unknown option --logging=1\n"},
        {{"--port=9000"}, 2, ERR, "unknown option --port=9000\n"},
        {{"--them"}, 2, ERR, "unknown option --them\n"},
        {{"--skins"}, 2, ERR, "unknown option --skins\n"},
        {{"-h"}, 2, ERR, "unknown option -h\n"},
        {{""}, 2, ERR, "unknown option \n"},
        {{"--logging", "5"}, 2, ERR, "logging N/A: live audio player\n"},
        {{"--interval"}, 2, ERR, "logging N/A: live audio player\n"},
        {{"--screenshot"}, 0, OUT, hint("8765", "stainless-02")},
        {{"--skin", "rust-03", "--port", "9000", "--screenshot"}, 0, OUT, hint("9000", "rust-03")},
        {{"--skin=not-a-skin", "--screenshotXYZ"}, 0, OUT, hint("8765", "not-a-skin")},
        {{"--port", " 42abc", "--screenshot"}, 0, OUT, hint("42", "stainless-02")}, // read as atoi does
        {{"--port", "x", "--screenshot"}, 0, OUT, hint("0", "stainless-02")},
        {{"--port", "99999999999", "--screenshot"}, 0, OUT, hint("2147483647", "stainless-02")},
        {{"--theme="}, 2, ERR, "invalid theme \n" + THEMES},
        {{"--theme", "Nord"}, 2, ERR, "invalid theme Nord\n" + THEMES},
        {{"--theme=bad", "--skin=bad"}, 2, ERR, "invalid theme bad\n" + THEMES},
        {{"--skin=wood-06"}, 2, ERR, "invalid skin wood-06\n" + SKINS},
        {{"--skin", ""}, 2, ERR, "invalid skin \n" + SKINS},
        {{"--port", "--help"}, 2, ERR, "invalid port --help\n"},
        {{"--port", "0"}, 2, ERR, "invalid port 0\n"},
        {{"--port", "65536"}, 2, ERR, "invalid port 65536\n"},
        {{"--port", "70000"}, 2, ERR, "invalid port 70000\n"},
        {{"--port", "-1"}, 2, ERR, "invalid port -1\n"},
        {{"--port", "+80"}, 2, ERR, "invalid port +80\n"},
        {{"--port", " 80"}, 2, ERR, "invalid port  80\n"},
        {{"--port", "80x"}, 2, ERR, "invalid port 80x\n"},
        {{"--port", ""}, 2, ERR, "invalid port \n"},
        {{"--port", "99999999999999999999"}, 2, ERR, "invalid port 99999999999999999999\n"},
        {{"--theme=bad", "--port", "0"}, 2, ERR, "invalid theme bad\n" + THEMES},
        {{"--skin=bad", "--port", "0"}, 2, ERR, "invalid skin bad\n" + SKINS},
    };
    for (const exit_case& c : cases) {
        const option_outcome o = scan_options(static_cast<int>(c.args.size()), c.args.data());
        std::string shown;
        // The brackets make empty arguments and spaces visible in a failure message.
        for (const char* a : c.args) shown += std::string("[") + a + "]";
        EXPECT_FALSE(o.serve) << shown;
        EXPECT_EQ(o.status, c.status) << shown;
        EXPECT_EQ(o.to_stderr, c.where == ERR) << shown;
        EXPECT_EQ(o.text, c.text) << shown;
    }
}

// One command line that is accepted, with the settings expected from it, defaults included.
struct serve_case {
    std::vector<const char*> args;
    std::string theme, skin;
    int port;
};

TEST(ScanOptions, SettingsToServeWith) {
    // Options left out keep their defaults, which the first row shows. A port may have leading
    // zeros and is read as decimal, so 08080 is 8080. The --geometry forms and the flags in the
    // last row are accepted without changing any of these settings.
    const serve_case cases[] = {
        {{}, "solarized-dark", "stainless-02", 8765},
        {{"--theme", "nord", "--skin", "wood-01", "--port", "9000"}, "nord", "wood-01", 9000},
        {{"--theme=nord", "--skin=bark-05"}, "nord", "bark-05", 8765},
        {{"--theme", "nord", "--theme=toy"}, "toy", "stainless-02", 8765}, // the later value wins
        {{"--port", "9000", "--port", "9001"}, "solarized-dark", "stainless-02", 9001},
        {{"--port", "1"}, "solarized-dark", "stainless-02", 1},
        {{"--port", "65535"}, "solarized-dark", "stainless-02", 65535},
        {{"--port", "08080"}, "solarized-dark", "stainless-02", 8080},
        {{"--geometry", "--geometry=800x600", "--geometry800x600", "--fullscreen", "--verbose",
          "--quiet"},
         "solarized-dark", "stainless-02", 8765},
    };
    for (const serve_case& c : cases) {
        const option_outcome o = scan_options(static_cast<int>(c.args.size()), c.args.data());
        // Stops at a refused line, as its settings would say nothing; the refusal's text is shown
        // instead.
        ASSERT_TRUE(o.serve) << o.text;
        EXPECT_EQ(o.settings.theme, c.theme);
        EXPECT_EQ(o.settings.skin, c.skin);
        EXPECT_EQ(o.settings.port, c.port);
    }
}

} // namespace

namespace {

// Music folders: taken whatever they say (they are looked at by the
// program, before it binds), up to eight; the usage line does not name them.
TEST(ScanOptions, MusicFolders) {
    // Both spellings are mixed with another option: the seven arguments give three folders in the
    // order they were named, with port 9000 read in between.
    const char* two[] = {"--music", "/a b", "--port", "9000", "--music=C:\\Musik\\Café", "--music", "--help"};
    option_outcome o = scan_options(7, two);
    ASSERT_TRUE(o.serve) << o.text;
    ASSERT_EQ(o.settings.music_count, 3);
    EXPECT_STREQ(o.settings.music[0], "/a b");
    EXPECT_STREQ(o.settings.music[1], "C:\\Musik\\Café");
    EXPECT_STREQ(o.settings.music[2], "--help"); // the value of --music, as --port takes one
    EXPECT_EQ(o.settings.port, 9000);

    const char* none[] = {"--music="};
    o = scan_options(1, none);
    ASSERT_TRUE(o.serve);
    ASSERT_EQ(o.settings.music_count, 1);
    EXPECT_STREQ(o.settings.music[0], ""); // refused later as a folder that is not there

    const char* last[] = {"--music"};
    // With no value after it, --music is reported like an option that does not exist, as --port
    // is.
    o = scan_options(1, last);
    EXPECT_FALSE(o.serve);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.text, "unknown option --music\n");

    for (const char* wrong : {"--musics", "--Music", "-music"}) {
        // The address of the single pointer serves as an argument list of length 1.
        o = scan_options(1, &wrong);
        EXPECT_EQ(o.text, std::string("unknown option ") + wrong + "\n");
    }

    // Holds nine pairs, 18 arguments; passing 16 of them gives exactly the eight folders allowed,
    // and 18 adds the ninth.
    std::vector<const char*> nine;
    const char* folders[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (const char* f : folders) {
        nine.push_back("--music");
        nine.push_back(f);
    }
    o = scan_options(16, nine.data());
    ASSERT_TRUE(o.serve);
    EXPECT_EQ(o.settings.music_count, 8);
    o = scan_options(18, nine.data());
    EXPECT_FALSE(o.serve);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.to_stderr);
    // The message names the folder that no longer fitted, here the one called 9, which is not a
    // count.
    EXPECT_EQ(o.text, "too many music folders (at most 8): 9\n");

    const char* help[] = {"--music", "x", "--help"};
    // A folder already taken does not keep --help from printing the usual text.
    EXPECT_EQ(scan_options(3, help).text, USAGE);
}

TEST(PlayerAddress, DemoWithoutMusicAndTheListenersOwnWithIt) {
    char out[ADDRESS_SIZE];
    // The empty braces and the 0 stand for no music folders.
    start_settings s = {"nord", "wood-01", 9000, {}, 0};
    player_address(s, out);
    EXPECT_STREQ(out, "http://127.0.0.1:9000/?demo&theme=nord&skin=wood-01");
    s.music[0] = "/m";
    s.music_count = 1;
    player_address(s, out);
    // With a folder set, demo goes and music is added at the end. The folder's own path does not
    // appear in the address.
    EXPECT_STREQ(out, "http://127.0.0.1:9000/?theme=nord&skin=wood-01&music");
}

} // namespace
