/*
 * Compares the JSON list, the M3U8 list and the track ids with literal expected output. The two
 * list tests share a hand-filled index, so no file is read, and change its durations or empty it
 * where they need another case. Text is checked byte for byte, because both lists carry names and
 * tags that may hold quotes, line breaks or broken UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "music_lists.h"
#include "tag_read.h"

namespace {

std::string json(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

TEST(MusicLists, JsonStringsOfAnyBytes) {
    // The inputs are std::string so that the control-byte case can hold a NUL: its length of 4 is
    // given, as a bare literal would end at the first byte. Byte 0x7F needs no escape in JSON and
    // passes through.
    const struct { std::string in, out; } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"Caf\xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x8E\xB5", "\"Caf\xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x8E\xB5\""},
        {"bad \xE9 byte", "\"bad \xEF\xBF\xBD byte\""},            // Latin-1 in a file name
        {"cut \xE6\x9D", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},      // each stray byte on its own
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // a surrogate
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},              // an overlong "/"
        {"</script>\xE2\x80\xA8", "\"</script>\xE2\x80\xA8\""},   // valid in JSON as it is
    };
    for (const auto& c : cases) EXPECT_EQ(json(c.in), c.out) << c.in;
}

// Returns three tracks in path order: one fully tagged, one with little beyond a title and a
// folder picture, and one whose duration is unknown.
music_index two_tracks() {
    music_index index;
    index.roots = {"/music"};
    music_track a;
    a.id = "00000000000000aa";
    a.path = "A/01 \"Intro\".mp3";
    a.format = audio_format::mp3;
    a.size = 12345;
    a.tags.title = "Intro";
    a.tags.artist = "Band\nName";
    a.tags.album = "Album";
    a.tags.album_artist = "Band";
    a.tags.genre = "Rock";
    a.tags.track = 1;
    a.tags.disc = 2;
    a.tags.year = 1999;
    // Chosen for rounding: the JSON prints three decimals, 62.500, and the M3U8 whole seconds, 63.
    a.tags.duration = 62.5004;
    a.tags.cover.coding = picture_coding::plain;
    music_track b;
    b.id = "00000000000000bb";
    b.path = "b.opus";
    b.format = audio_format::opus;
    b.size = 7;
    b.tags.title = "Bee";
    b.folder_cover = "cover.jpg";
    music_track c;
    c.id = "00000000000000cc";
    c.path = "c.wav";
    c.format = audio_format::wav;
    c.tags.title = "Untimed";
    c.tags.duration = 1.5;
    index.tracks = {a, b, c};
    // A negative duration means unknown: null in the JSON, -1 in the M3U8.
    index.tracks[2].tags.duration = -1;
    return index;
}

TEST(MusicLists, IndexJson) {
    music_index index = two_tracks();
    // The writer appends, so what the string already holds must survive.
    std::string out = "kept:";
    write_index_json(index, out);
    // Missing texts come out as empty strings but missing numbers as null. A cover is true for an
    // embedded picture as well as for a folder picture.
    EXPECT_EQ(out,
              "kept:{\"complete\":false,\"tracks\":["
              "{\"id\":\"00000000000000aa\",\"path\":\"A/01 \\\"Intro\\\".mp3\",\"title\":\"Intro\","
              "\"artist\":\"Band\\nName\",\"album\":\"Album\",\"albumartist\":\"Band\",\"genre\":\"Rock\","
              "\"track\":1,\"disc\":2,\"year\":1999,\"duration\":62.500,\"size\":12345,\"type\":\"audio/mpeg\","
              "\"cover\":true},"
              "{\"id\":\"00000000000000bb\",\"path\":\"b.opus\",\"title\":\"Bee\",\"artist\":\"\",\"album\":\"\","
              "\"albumartist\":\"\",\"genre\":\"\",\"track\":null,\"disc\":null,\"year\":null,\"duration\":null,"
              "\"size\":7,\"type\":\"audio/opus\",\"cover\":true},"
              "{\"id\":\"00000000000000cc\",\"path\":\"c.wav\",\"title\":\"Untimed\",\"artist\":\"\",\"album\":\"\","
              "\"albumartist\":\"\",\"genre\":\"\",\"track\":null,\"disc\":null,\"year\":null,\"duration\":null,"
              "\"size\":0,\"type\":\"audio/wav\",\"cover\":false}]}");
    index.complete = true;
    index.tracks.clear();
    out.clear();
    write_index_json(index, out);
    EXPECT_EQ(out, "{\"complete\":true,\"tracks\":[]}");
}

TEST(MusicLists, IndexM3u8) {
    music_index index = two_tracks();
    // The half second rounds up to 180. The line break in the first artist must become a space, or
    // it would split the #EXTINF line.
    index.tracks[1].tags.duration = 179.5;
    std::string out;
    write_index_m3u8(index, 8765, out);
    EXPECT_EQ(out,
              "#EXTM3U\n"
              "#EXTINF:63,Band Name - Intro\n"
              "http://127.0.0.1:8765/music/track/00000000000000aa\n"
              "#EXTINF:180,Bee\n"
              "http://127.0.0.1:8765/music/track/00000000000000bb\n"
              "#EXTINF:-1,Untimed\n"
              "http://127.0.0.1:8765/music/track/00000000000000cc\n");
}

TEST(MusicLists, IdsAreStableHexOfThePath) {
    EXPECT_EQ(track_id("a.mp3"), track_id("a.mp3"));
    EXPECT_NE(track_id("a.mp3"), track_id("b.mp3"));
    // With several roots the path starts with the root's number, which keeps equal file names
    // apart.
    EXPECT_NE(track_id("0/a.mp3"), track_id("1/a.mp3"));
    EXPECT_EQ(track_id(""), "cbf29ce484222325"); // the hash's starting value: nothing mixed in
    for (char c : track_id("any/path \xE6\x9D\xB1.flac")) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
}

} // namespace
