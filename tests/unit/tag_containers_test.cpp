// MP4, Ogg (Vorbis, Opus, FLAC), FLAC and WAV, and which files are taken.
#include <gtest/gtest.h>

#include "tag_fixtures.h"

namespace {

bytes mp4_items() {
    return box("\xA9nam", data_box(1, "Caf\xC3\xA9")) + box("\xA9" "ART", data_box(1, "Artist")) +
           box("aART", data_box(1, "Album Artist")) + box("\xA9" "alb", data_box(1, "\xE6\x9D\xB1")) +
           box("trkn", data_box(0, be(0, 2) + be(4, 2) + be(9, 2) + be(0, 2))) +
           box("disk", data_box(0, be(0, 2) + be(1, 2) + be(2, 2))) + box("\xA9" "day", data_box(1, "2011-02-03")) +
           box("\xA9gen", data_box(1, "Jazz")) + box("covr", data_box(14, PNG) + data_box(13, JPEG));
}

TEST(Mp4, ItemsDurationAndCoverWithTheMovieBoxLast) {
    const bytes moov = box("moov", mvhd(1000, 123456) + box("trak", bytes(300, 't')) + box("udta", ilst_meta(mp4_items())));
    const bytes file = ftyp() + box("mdat", bytes(70000, 'm')) + moov;
    reader r(file);
    track_tags t;
    read_tags(audio_format::mp4, r.src, &t);
    EXPECT_EQ(t.title, "Caf\xC3\xA9");
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.album_artist, "Album Artist");
    EXPECT_EQ(t.album, "\xE6\x9D\xB1");
    EXPECT_EQ(t.track, 4u);
    EXPECT_EQ(t.disc, 1u);
    EXPECT_EQ(t.year, 2011u);
    EXPECT_EQ(t.genre, "Jazz");
    EXPECT_DOUBLE_EQ(t.duration, 123.456);
    EXPECT_STREQ(t.cover.mime, "image/png"); // the first of the pictures
    EXPECT_EQ(cover_of(file, t), PNG);
    EXPECT_LE(r.file.reads, 3u);
}

TEST(Mp4, BoxFormsAndGenreNumbers) {
    // A 64-bit mvhd, a QuickTime "meta" without version and flags, an old
    // numbered genre, a UTF-16 title, a box of size 0 (to the end).
    const bytes qt_meta = box("meta", box("hdlr", be(0, 8) + "mdirappl" + bytes(9, '\0')) +
                                          box("ilst", box("gnre", data_box(0, be(18, 2))) +
                                                          box("\xA9nam", data_box(2, bytes("\0A\0b", 4)))));
    const bytes file = ftyp() + box("moov", mvhd(44100, 441000, true) + box("udta", qt_meta)) + be(0, 4) + "free" + "rest";
    const track_tags t = read_file_bytes(audio_format::mp4, file);
    EXPECT_DOUBLE_EQ(t.duration, 10.0);
    EXPECT_EQ(t.genre, "Rock");
    EXPECT_EQ(t.title, "Ab");
    // A 64-bit box size.
    const bytes big = ftyp() + be(1, 4) + "moov" + be(16 + mvhd(10, 25).size(), 8) + mvhd(10, 25);
    EXPECT_DOUBLE_EQ(read_file_bytes(audio_format::mp4, big).duration, 2.5);
}

TEST(Mp4, LyingSizesAndCuts) {
    const bytes file = ftyp() + box("moov", mvhd(1000, 5000) + box("udta", ilst_meta(mp4_items())));
    for (std::size_t n = 0; n <= file.size(); ++n) {
        reader r(file.substr(0, n), n / 3);
        track_tags t;
        read_tags(audio_format::mp4, r.src, &t);
        EXPECT_FALSE(r.file.outside) << n;
        EXPECT_LE(t.cover.offset + t.cover.length, n) << n;
    }
    // A box that claims less than its own header stops the walk.
    bytes small = file;
    small.replace(ftyp().size(), 4, be(3, 4));
    EXPECT_LT(read_file_bytes(audio_format::mp4, small).duration, 0);
}

// An Ogg Vorbis file whose comment packet spans pages, with a picture as a
// METADATA_BLOCK_PICTURE value in the middle of it.
bytes vorbis_file(const bytes& picture_value, unsigned segments_per_page, std::uint64_t granule) {
    const bytes comment = bytes("\x03vorbis", 7) +
                          vorbis_comment({"title=\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C",
                                          "METADATA_BLOCK_PICTURE=" + picture_value, "ARTIST=First",
                                          "Artist=Second", "ALBUMARTIST=Band", "TRACKNUMBER=5/9", "DISCNUMBER=1",
                                          "DATE=2020-01-01", "GENRE=Ambient", "ALBUM=Album"}) + '\1';
    return ogg_stream({vorbis_ident(48000), comment, bytes("\x05vorbis setup", 13), bytes(3000, 'a')}, granule,
                      segments_per_page);
}

TEST(Ogg, VorbisCommentsAcrossPagesWithAPicture) {
    const bytes picture = JPEG + bytes(5000, 'q');
    const bytes file = vorbis_file(base64(flac_picture(3, "image/jpeg", picture, "desc")), 4, 48000 * 7 + 24000);
    reader r(file);
    track_tags t;
    read_tags(audio_format::ogg, r.src, &t);
    EXPECT_EQ(t.title, "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C");
    EXPECT_EQ(t.artist, "First");
    EXPECT_EQ(t.album_artist, "Band");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.track, 5u);
    EXPECT_EQ(t.disc, 1u);
    EXPECT_EQ(t.year, 2020u);
    EXPECT_EQ(t.genre, "Ambient");
    EXPECT_DOUBLE_EQ(t.duration, 7.5);
    ASSERT_EQ(t.cover.coding, picture_coding::ogg_base64);
    EXPECT_STREQ(t.cover.mime, "image/jpeg");
    EXPECT_TRUE(t.cover.front);
    EXPECT_EQ(cover_of(file, t), picture);
}

TEST(Ogg, PictureValueStartingOnANewPage) {
    // Page sizes that put the value's first character at each place in a
    // page: its end, a segment's start, a page's start.
    const bytes value = base64(flac_picture(0, "image/png", PNG));
    for (unsigned per_page = 1; per_page <= 6; ++per_page) {
        const bytes file = vorbis_file(value, per_page, 4800);
        const track_tags t = read_file_bytes(audio_format::ogg, file, 512);
        ASSERT_EQ(t.cover.coding, picture_coding::ogg_base64) << per_page;
        EXPECT_EQ(cover_of(file, t), PNG) << per_page;
        EXPECT_EQ(t.genre, "Ambient") << per_page;
    }
}

TEST(Ogg, OpusLessItsPreSkipAndTheLastPageFoundByItsChecksum) {
    const bytes tags = bytes("OpusTags") + vorbis_comment({"TITLE=Opus", "ALBUM=\xF0\x9F\x8E\xB5"});
    bytes file = ogg_stream({opus_head(312), tags, bytes(500, 'o')}, 48000 * 3 + 312);
    const track_tags t = read_file_bytes(audio_format::opus, file);
    EXPECT_EQ(t.title, "Opus");
    EXPECT_EQ(t.album, "\xF0\x9F\x8E\xB5");
    EXPECT_DOUBLE_EQ(t.duration, 3.0);

    // A page header inside the last page's data, of the same stream, with a
    // granule that would be wrong: its checksum does not hold, so the real
    // page around it is taken.
    const bytes fake = bytes("OggS") + '\0' + '\4' + le(48000 * 99, 8) + le(0x1234, 4) + le(9, 4) + le(0, 4) + '\0';
    file = ogg_stream({opus_head(312), tags, bytes(100, 'o') + fake + bytes(50, 'o')}, 48000 * 3 + 312);
    EXPECT_DOUBLE_EQ(read_file_bytes(audio_format::opus, file).duration, 3.0);
    // A granule below the pre-skip is no sound at all.
    EXPECT_DOUBLE_EQ(read_file_bytes(audio_format::opus, ogg_stream({opus_head(312), tags}, 100)).duration, 0.0);
}

TEST(Ogg, FlacInOgg) {
    const bytes first = bytes("\x7f" "FLAC", 5) + '\1' + '\0' + be(1, 2) + "fLaC" + flac_block(0, streaminfo(44100, 441000));
    const bytes comment = flac_block(4, vorbis_comment({"TITLE=Ogg FLAC"}), true);
    const track_tags t = read_file_bytes(audio_format::ogg, ogg_stream({first, comment, bytes(100, 'f')}, 441000));
    EXPECT_EQ(t.title, "Ogg FLAC");
    EXPECT_DOUBLE_EQ(t.duration, 10.0);
}

TEST(Ogg, CutsAndOtherStreamsPages) {
    const bytes file = vorbis_file(base64(flac_picture(3, "image/jpeg", JPEG)), 3, 96000);
    for (std::size_t n = 0; n <= file.size(); ++n) {
        reader r(file.substr(0, n), n / 2);
        track_tags t;
        read_tags(audio_format::ogg, r.src, &t);
        EXPECT_FALSE(r.file.outside) << n;
        EXPECT_LE(t.cover.offset + t.cover.length, n) << n; // a value cut off with its page is no picture
        std::string out;
        picture_bytes(r.src, t.cover, &out, 1 << 20); // a cut picture may fail, never fault
    }
    // A page of another stream between the headers is passed over.
    const bytes other = ogg_page(0x9999, 0, 0, 2, {5}, "other");
    const std::size_t second = file.find("OggS", 4);
    const bytes mixed = file.substr(0, second) + other + file.substr(second);
    EXPECT_EQ(read_file_bytes(audio_format::ogg, mixed).genre, "Ambient");
}

TEST(Flac, BlocksCommentsAndPictures) {
    const bytes comment = vorbis_comment({"Title=Caf\xC3\xA9", "title=Second", "ARTIST=A", "tracknumber=07",
                                          "DATE=1987", "ALBUM ARTIST=Band", "noequals", "GENRE=Folk"});
    const bytes file = bytes("fLaC") + flac_block(0, streaminfo(44100, 44100 * 3)) +
                       flac_block(6, flac_picture(4, "image/png", PNG)) + flac_block(4, comment) +
                       flac_block(1, bytes(100, '\0')) + flac_block(6, flac_picture(3, "image/jpeg", JPEG), true) +
                       bytes(1000, '\xAA');
    const track_tags t = read_file_bytes(audio_format::flac, file);
    EXPECT_EQ(t.title, "Caf\xC3\xA9");
    EXPECT_EQ(t.artist, "A");
    EXPECT_EQ(t.track, 7u);
    EXPECT_EQ(t.year, 1987u);
    EXPECT_EQ(t.album_artist, "Band");
    EXPECT_EQ(t.genre, "Folk");
    EXPECT_DOUBLE_EQ(t.duration, 3.0);
    EXPECT_STREQ(t.cover.mime, "image/jpeg");
    EXPECT_EQ(cover_of(file, t), JPEG);

    // An ID3v2 tag in front is passed over, and fills what the comment lacks.
    const bytes id3 = id3_tag(3, id3_frame(3, "TALB", latin1_text("From ID3")) + id3_frame(3, "TIT2", latin1_text("Not this")));
    const track_tags u = read_file_bytes(audio_format::flac, id3 + file);
    EXPECT_EQ(u.title, "Caf\xC3\xA9");
    EXPECT_EQ(u.album, "From ID3");

    for (std::size_t n = 0; n <= file.size(); ++n) {
        reader r(file.substr(0, n), n / 2);
        track_tags v;
        read_tags(audio_format::flac, r.src, &v);
        EXPECT_FALSE(r.file.outside) << n;
        EXPECT_LE(v.cover.offset + v.cover.length, n) << n;
    }
    // A picture that claims more than its block holds is cut to the block.
    bytes lying = bytes("fLaC") + flac_block(6, flac_picture(3, "image/jpeg", JPEG), true);
    lying.replace(lying.size() - JPEG.size() - 4, 4, be(1 << 30, 4));
    EXPECT_EQ(read_file_bytes(audio_format::flac, lying).cover.length, JPEG.size());
}

TEST(Wav, InfoChunkId3ChunkAndDataSize) {
    const bytes info = chunk("LIST", bytes("INFO") + chunk("INAM", bytes("Info title\0", 11)) + chunk("IART", bytes("Caf\xE9", 4)) +
                                         chunk("IPRD", "Info album") + chunk("ICRD", "2001-01-01") +
                                         chunk("ITRK", "4") + chunk("IGNR", "Speech"));
    const bytes id3 = chunk("id3 ", id3_tag(4, id3_frame(4, "TIT2", utf8_text("ID3 title")) +
                                                 id3_frame(4, "APIC", apic("image/png", 3, PNG))));
    const bytes file = riff(wav_fmt(8000, 1, 16) + info + chunk("data", bytes(16000 * 2 + 1, '\0')) + id3);
    const track_tags t = read_file_bytes(audio_format::wav, file);
    EXPECT_EQ(t.title, "ID3 title");
    EXPECT_EQ(t.artist, "Caf\xC3\xA9");
    EXPECT_EQ(t.album, "Info album");
    EXPECT_EQ(t.year, 2001u);
    EXPECT_EQ(t.track, 4u);
    EXPECT_EQ(t.genre, "Speech");
    EXPECT_DOUBLE_EQ(t.duration, 16000 / 8000.0); // whole frames of two bytes; the odd byte is padding
    EXPECT_EQ(cover_of(file, t), PNG);

    // A data size past the end of the file (a recording cut short) counts what is there.
    bytes cut = riff(wav_fmt(8000, 1, 16) + chunk("data", bytes(8000, '\0')));
    cut.replace(cut.size() - 8000 - 4, 4, le(0xFFFFFFFF, 4));
    EXPECT_DOUBLE_EQ(read_file_bytes(audio_format::wav, cut).duration, 0.5);
    for (std::size_t n = 0; n <= file.size(); n += 3) {
        reader r(file.substr(0, n), n / 2);
        track_tags v;
        read_tags(audio_format::wav, r.src, &v);
        EXPECT_FALSE(r.file.outside) << n;
    }
}

TEST(Formats, NamesAndFirstBytes) {
    const bytes ogg = ogg_stream({vorbis_ident(44100), bytes("\x03vorbis", 7) + vorbis_comment({})}, 0);
    const bytes opus = ogg_stream({opus_head(0), bytes("OpusTags") + vorbis_comment({})}, 0);
    const struct { const char* name; bytes head; bool taken; } cases[] = {
        {"a.mp3", id3_tag(3, "") + mpeg_frame(), true},
        {"A.MP3", bytes("ID3\3\0\0\0\0\0\0", 10), true},
        {"a.mp3", bytes("\xFF\xFB\x90\x00", 4), true},
        {"a.mp3", bytes("RIFF....WAVE", 12), false},
        {"a.mp3", bytes("\xFF\xFF\xFF\xFF", 4), false},
        {"a.m4a", ftyp(), true},
        {"a.m4a", box("free", "") + ftyp(), false},
        {"a.aac", adts_frame(100), true},
        {"a.aac", id3_tag(3, "") + adts_frame(100), true},
        {"a.aac", mpeg_frame(), false},
        {"a.ogg", ogg, true},
        {"a.oga", opus, true},
        {"a.opus", opus, true},
        {"a.opus", ogg, false},
        {"a.flac", bytes("fLaC") + flac_block(0, streaminfo(44100, 1), true), true},
        {"a.flac", id3_tag(4, "") + "fLaC", true},
        {"a.flac", bytes("OggS"), false},
        {"a.wav", riff(wav_fmt(8000)), true},
        {"a.wav", bytes("RIFF\0\0\0\0AVI ", 12), false},
        {"a.mp4", ftyp(), false},   // not one of the eight extensions
        {"mp3", bytes("ID3"), false},
        {".mp3.txt", bytes("ID3"), false},
    };
    for (const auto& c : cases) {
        reader r(c.head);
        const audio_format f = format_of_name(c.name);
        EXPECT_EQ(f != audio_format::none && bytes_agree(f, r.src), c.taken) << c.name << " " << c.head.substr(0, 4);
    }
    EXPECT_STREQ(audio_mime(format_of_name("x.opus")), "audio/opus");
    EXPECT_STREQ(audio_mime(format_of_name("x.m4a")), "audio/mp4");
    EXPECT_STREQ(audio_mime(format_of_name("x.oga")), "audio/ogg");
}

} // namespace
