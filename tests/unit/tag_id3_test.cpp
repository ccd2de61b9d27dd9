// ID3v2, ID3v1 and the MPEG and ADTS durations.
#include <gtest/gtest.h>

#include "tag_fixtures.h"

namespace {

bytes mp3(const bytes& tag, int frames = 10, const bytes& tail = "") {
    bytes f = tag;
    for (int i = 0; i < frames; ++i) f += mpeg_frame();
    return f + tail;
}

TEST(Id3, TextEncodingsInEachVersion) {
    const std::u16string tokyo = u"\u6771\u4eac"; // 東京
    const std::string tokyo8 = "\xE6\x9D\xB1\xE4\xBA\xAC";
    const struct { int version; bytes payload; std::string title; } cases[] = {
        {3, latin1_text("Caf\xE9"), "Caf\xC3\xA9"},
        {4, latin1_text("Caf\xE9"), "Caf\xC3\xA9"},
        {3, utf16_text(tokyo, true, false), tokyo8},
        {3, utf16_text(tokyo, true, true), tokyo8},
        {3, utf16_text(u"Ab", false, false), "Ab"},   // no mark, little-endian
        {3, utf16_text(u"Ab", false, true), "Ab"},    // encoding 2 reads big-endian
        {4, utf16_text(tokyo, false, true), tokyo8},
        {4, utf8_text("\xF0\x9F\x8E\xB5 " + tokyo8), "\xF0\x9F\x8E\xB5 " + tokyo8},
        {4, utf8_text(bytes("first\0second", 12)), "first"}, // several values: the first
        {4, bytes("\x07junk", 5), ""},                      // an encoding that does not exist
    };
    for (const auto& c : cases) {
        const track_tags t = read_file_bytes(audio_format::mp3, mp3(id3_tag(c.version, id3_frame(c.version, "TIT2", c.payload))));
        EXPECT_EQ(t.title, c.title) << "version " << c.version << " " << c.title;
    }
}

TEST(Id3, EveryFieldInEachVersion) {
    struct names { const char *title, *artist, *album, *album_artist, *genre, *track, *disc, *year; };
    const names v2 = {"TT2", "TP1", "TAL", "TP2", "TCO", "TRK", "TPA", "TYE"};
    const names v3 = {"TIT2", "TPE1", "TALB", "TPE2", "TCON", "TRCK", "TPOS", "TYER"};
    const names v4 = {"TIT2", "TPE1", "TALB", "TPE2", "TCON", "TRCK", "TPOS", "TDRC"};
    const struct { int version; names n; const char* date; } cases[] = {
        {2, v2, "1999"}, {3, v3, "1999"}, {4, v4, "1999-12-31T23:59"}};
    for (const auto& c : cases) {
        const bytes frames = id3_frame(c.version, c.n.title, latin1_text("Title")) +
                             id3_frame(c.version, c.n.artist, latin1_text("Artist")) +
                             id3_frame(c.version, c.n.album, latin1_text("Album")) +
                             id3_frame(c.version, c.n.album_artist, latin1_text("Band")) +
                             id3_frame(c.version, c.n.genre, latin1_text("(17)")) +
                             id3_frame(c.version, c.n.track, latin1_text("3/12")) +
                             id3_frame(c.version, c.n.disc, latin1_text("2/2")) +
                             id3_frame(c.version, c.n.year, latin1_text(c.date));
        const track_tags t = read_file_bytes(audio_format::mp3, mp3(id3_tag(c.version, frames, 0, 64)));
        EXPECT_EQ(t.title, "Title") << c.version;
        EXPECT_EQ(t.artist, "Artist");
        EXPECT_EQ(t.album, "Album");
        EXPECT_EQ(t.album_artist, "Band");
        EXPECT_EQ(t.genre, "Rock");
        EXPECT_EQ(t.track, 3u);
        EXPECT_EQ(t.disc, 2u);
        EXPECT_EQ(t.year, 1999u);
        EXPECT_NEAR(t.duration, 10 * FRAME_SECONDS, 0.01) << c.version;
    }
}

TEST(Id3, PicturesAreFoundWhereTheyLieAndTheFrontCoverWins) {
    const bytes frames = id3_frame(3, "APIC", apic("image/png", 0, PNG, "back")) +
                         id3_frame(3, "TIT2", latin1_text("After the pictures")) +
                         id3_frame(3, "APIC", apic("image/jpeg", 3, JPEG, "front")) +
                         id3_frame(3, "APIC", apic("image/png", 3, PNG));
    const bytes file = mp3(id3_tag(3, frames));
    const track_tags t = read_file_bytes(audio_format::mp3, file);
    EXPECT_EQ(t.title, "After the pictures");
    ASSERT_EQ(t.cover.coding, picture_coding::plain);
    EXPECT_STREQ(t.cover.mime, "image/jpeg");
    EXPECT_EQ(cover_of(file, t), JPEG);

    // Version 2.2 names a three-letter format; a lone back cover is taken.
    const bytes v22 = mp3(id3_tag(2, id3_frame(2, "PIC", bytes(1, '\0') + "PNG" + '\4' + bytes(1, '\0') + PNG)));
    const track_tags u = read_file_bytes(audio_format::mp3, v22);
    EXPECT_STREQ(u.cover.mime, "image/png");
    EXPECT_EQ(cover_of(v22, u), PNG);
}

TEST(Id3, UnsynchronisationOfTheWholeTagAndOfFrames) {
    // 2.3: the flag covers the whole tag, sizes count the bytes after undoing it.
    const bytes plain = id3_frame(3, "TIT2", latin1_text("\xFF\xFF title")) + id3_frame(3, "APIC", apic("image/jpeg", 3, JPEG)) +
                        id3_frame(3, "TALB", latin1_text("After"));
    const bytes v23 = mp3(id3_tag(3, unsynchronise(plain), 0x80));
    const track_tags t = read_file_bytes(audio_format::mp3, v23);
    EXPECT_EQ(t.title, "\xC3\xBF\xC3\xBF title");
    EXPECT_EQ(t.album, "After");
    ASSERT_EQ(t.cover.coding, picture_coding::unsync);
    EXPECT_EQ(cover_of(v23, t), JPEG);

    // 2.4: each frame says so itself (flag 0x0002), and its size counts the stored bytes.
    const bytes stored = unsynchronise(apic("image/jpeg", 3, JPEG));
    const bytes v24 = mp3(id3_tag(4, id3_frame(4, "APIC", stored, 0x0002) + id3_frame(4, "TIT2", latin1_text("Next"))));
    const track_tags u = read_file_bytes(audio_format::mp3, v24);
    EXPECT_EQ(u.title, "Next");
    ASSERT_EQ(u.cover.coding, picture_coding::unsync);
    EXPECT_EQ(cover_of(v24, u), JPEG);

    // 2.4 with the tag's flag: every frame is unsynchronised.
    const bytes all = mp3(id3_tag(4, id3_frame(4, "TIT2", unsynchronise(latin1_text("\xFF\xE0"))), 0x80));
    EXPECT_EQ(read_file_bytes(audio_format::mp3, all).title, "\xC3\xBF\xC3\xA0");
}

TEST(Id3, ExtendedHeadersFrameFlagsAndPlainSizesIn24) {
    const bytes title = id3_frame(3, "TIT2", latin1_text("Extended"));
    const bytes v23 = id3_tag(3, be(6, 4) + bytes(6, '\0') + title, 0x40);
    EXPECT_EQ(read_file_bytes(audio_format::mp3, mp3(v23)).title, "Extended");
    const bytes v24 = id3_tag(4, syncsafe(6) + '\1' + '\0' + id3_frame(4, "TIT2", latin1_text("Extended")), 0x40);
    EXPECT_EQ(read_file_bytes(audio_format::mp3, mp3(v24)).title, "Extended");

    // A group byte and a data length before the data; compressed frames are passed over.
    const bytes flagged = id3_frame(4, "TIT2", bytes(1, 'g') + syncsafe(9) + latin1_text("Grouped!"), 0x0041) +
                          id3_frame(4, "TPE1", latin1_text("zlib bytes"), 0x0009) +
                          id3_frame(4, "TALB", latin1_text("Album"));
    const track_tags t = read_file_bytes(audio_format::mp3, mp3(id3_tag(4, flagged)));
    EXPECT_EQ(t.title, "Grouped!");
    EXPECT_EQ(t.artist, "");
    EXPECT_EQ(t.album, "Album");

    // A 2.4 frame of 200 bytes with its size written as a plain number (00 00 00 C8)
    // would be 0xC8 = 200 either way; one of 300 (00 00 01 2C) differs from its
    // syncsafe reading (172): the frame after it tells which was meant.
    const bytes long_title = latin1_text(bytes(299, 'x'));
    bytes frame = id3_frame(4, "TIT2", long_title);
    frame.replace(4, 4, be(300, 4));
    const track_tags u = read_file_bytes(audio_format::mp3, mp3(id3_tag(4, frame + id3_frame(4, "TALB", latin1_text("Next")))));
    EXPECT_EQ(u.title, bytes(299, 'x'));
    EXPECT_EQ(u.album, "Next");
}

TEST(Id3, YearPrefersTheRecordingDate) {
    const bytes frames = id3_frame(4, "TDOR", latin1_text("1970")) + id3_frame(4, "TDRC", latin1_text("1999"));
    EXPECT_EQ(read_file_bytes(audio_format::mp3, mp3(id3_tag(4, frames))).year, 1999u);
    EXPECT_EQ(read_file_bytes(audio_format::mp3, mp3(id3_tag(4, id3_frame(4, "TDRL", latin1_text("1970"))))).year, 1970u);
}

TEST(Id3, Version1FillsWhatVersion2Lacks) {
    const bytes v1 = id3v1("V1 title", "V1 artist", "V1 album", "1987", 7, 17);
    const track_tags t = read_file_bytes(audio_format::mp3, mp3(id3_tag(3, id3_frame(3, "TIT2", latin1_text("V2 title"))), 10, v1));
    EXPECT_EQ(t.title, "V2 title");
    EXPECT_EQ(t.artist, "V1 artist");
    EXPECT_EQ(t.album, "V1 album");
    EXPECT_EQ(t.year, 1987u);
    EXPECT_EQ(t.track, 7u);
    EXPECT_EQ(t.genre, "Rock");
    // The 128 bytes of the tag are not sound.
    EXPECT_NEAR(t.duration, 10 * 417 * 8 / 128000.0, 1e-9);

    // Version 1.0 has no track (the comment takes all 30 bytes) and 255 is no genre.
    bytes v10 = id3v1("Only v1 \xE9", "", "", "", 0, 255);
    v10.replace(97 + 28, 2, "xy");
    const track_tags u = read_file_bytes(audio_format::mp3, mp3("", 10, v10));
    EXPECT_EQ(u.title, "Only v1 \xC3\xA9");
    EXPECT_EQ(u.track, 0u);
    EXPECT_EQ(u.genre, "");
}

TEST(Id3, SizesThatLieAndTagsCutShort) {
    const bytes frames = id3_frame(3, "TIT2", latin1_text("Kept")) + id3_frame(3, "TALB", latin1_text("Album name"));
    const bytes whole = id3_tag(3, frames);
    // A frame claiming more than the tag holds ends the reading, keeping what came before.
    bytes lying = whole;
    lying.replace(10 + 15 + 4, 4, be(100000, 4)); // the second frame's size
    const track_tags t = read_file_bytes(audio_format::mp3, mp3(lying));
    EXPECT_EQ(t.title, "Kept");
    EXPECT_EQ(t.album, "");
    // A tag claiming more than the file holds: what is there is read.
    bytes big = whole;
    big.replace(6, 4, syncsafe(1 << 26));
    EXPECT_EQ(read_file_bytes(audio_format::mp3, big).title, "Kept");
    // A size that is not syncsafe is no tag.
    bytes bad = mp3(whole);
    bad[6] = '\x80';
    EXPECT_EQ(read_file_bytes(audio_format::mp3, bad).title, "");
    // Every cut of the file reads without fault and never past its end.
    const bytes full = mp3(id3_tag(3, frames + id3_frame(3, "APIC", apic("image/jpeg", 3, JPEG))), 3,
                           id3v1("t", "a", "b", "2000", 1, 1));
    for (std::size_t n = 0; n <= full.size(); ++n) {
        reader r(full.substr(0, n), n / 2);
        track_tags u;
        read_tags(audio_format::mp3, r.src, &u);
        EXPECT_FALSE(r.file.outside) << n;
        EXPECT_LE(u.cover.offset + u.cover.length, n);
    }
}

TEST(Mpeg, DurationFromXingInfoVbriOrBitRate) {
    const struct { const char* name; bytes first; double seconds; } cases[] = {
        {"Xing with LAME delays", xing_frame("Xing", 100, true, 576, 1000), (100 * 1152 - 1576) / 44100.0},
        {"Info without LAME", xing_frame("Info", 50, false), 50 * FRAME_SECONDS},
        {"LAME delays larger than the sound", xing_frame("Xing", 1, true, 4000, 4000), 0},
        {"VBRI", vbri_frame(80), 80 * FRAME_SECONDS},
        {"bit rate", mpeg_frame(), 11 * 417 * 8 / 128000.0},
    };
    for (const auto& c : cases) {
        const bytes file = id3_tag(4, id3_frame(4, "TIT2", latin1_text("x"))) + c.first + mp3("", 10);
        EXPECT_NEAR(read_file_bytes(audio_format::mp3, file).duration, c.seconds, 1e-6) << c.name;
    }
    // A stray 0xFF before the first frame, as padding after a tag often holds.
    const bytes stray = id3_tag(3, "") + "\xFF\xFB\x00junk" + xing_frame("Xing", 100, false) + mp3("", 2);
    EXPECT_NEAR(read_file_bytes(audio_format::mp3, stray).duration, 100 * FRAME_SECONDS, 1e-6);
    // No frame at all: no duration.
    EXPECT_LT(read_file_bytes(audio_format::mp3, id3_tag(3, "") + bytes(5000, '\0')).duration, 0);
}

TEST(Mpeg, FirstFrameBehindALargePicture) {
    // The picture is passed over by its size, not read.
    const bytes picture = JPEG + bytes(200000, 'z');
    const bytes file = id3_tag(3, id3_frame(3, "APIC", apic("image/jpeg", 3, picture)) + id3_frame(3, "TIT2", latin1_text("T"))) +
                       xing_frame("Xing", 100, false) + mp3("", 2);
    reader r(file);
    track_tags t;
    read_tags(audio_format::mp3, r.src, &t);
    EXPECT_EQ(t.title, "T");
    EXPECT_NEAR(t.duration, 100 * FRAME_SECONDS, 1e-6);
    EXPECT_EQ(t.cover.length, picture.size());
    EXPECT_LE(r.file.reads, 4u);
}

TEST(Adts, DurationCountedOrEstimated) {
    bytes few;
    for (int i = 0; i < 20; ++i) few += adts_frame(300);
    EXPECT_NEAR(read_file_bytes(audio_format::aac, few).duration, 20 * ADTS_SECONDS, 1e-9);
    bytes many = id3_tag(3, id3_frame(3, "TIT2", latin1_text("AAC")));
    for (int i = 0; i < 2000; ++i) many += adts_frame(200);
    const track_tags t = read_file_bytes(audio_format::aac, many);
    EXPECT_EQ(t.title, "AAC");
    EXPECT_NEAR(t.duration, 2000 * ADTS_SECONDS, 0.01);
}

} // namespace
