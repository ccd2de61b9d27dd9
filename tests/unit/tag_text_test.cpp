#include <gtest/gtest.h>

#include <string>

#include "tag_text.h"

namespace {

std::string u8(const char* s) { return s; }
const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(TagText, Utf8IsKeptValidAndBadBytesBecomeReplacements) {
    const struct { std::string in, out; } cases[] = {
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},      // 東京
        {"\xF0\x9F\x8E\xB5 x", "\xF0\x9F\x8E\xB5 x"},                  // an emoji
        {"\xEF\xBB\xBFtitle", "title"},                                // a byte-order mark is dropped
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                            // not UTF-8 at all
        {"a\xC3", "a\xEF\xBF\xBD"},                                    // cut short at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // an overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate in UTF-8
        {std::string("one\0two", 7), "one"},                           // the first of several values
    };
    for (const auto& c : cases) EXPECT_EQ(text_from_utf8(bytes_of(c.in), c.in.size()), c.out) << c.in;
}

TEST(TagText, Utf16WithAndWithoutMarkAndSurrogates) {
    const struct { std::string in; bool big_endian; std::string out; } cases[] = {
        {std::string("\xFF\xFE" "A\0\xE9\0", 6), true, "A\xC3\xA9"},      // the mark wins over the default
        {std::string("\xFE\xFF\0A\0\xE9", 6), false, "A\xC3\xA9"},
        {std::string("\0A\0\xE9", 4), true, "A\xC3\xA9"},
        {std::string("A\0\xE9\0", 4), false, "A\xC3\xA9"},
        {std::string("\xD8\x3C\xDF\xB5", 4), true, "\xF0\x9F\x8E\xB5"},  // a pair
        {std::string("\xD8\x3C\0A", 4), true, "\xEF\xBF\xBD" "A"},       // a lone high half
        {std::string("\xDF\xB5", 2), true, "\xEF\xBF\xBD"},              // a lone low half
        {std::string("\0A\0\0\0B", 6), true, "A"},                       // the first value
        {std::string("\0A\0", 3), true, "A"},                            // an odd last byte
    };
    for (const auto& c : cases) EXPECT_EQ(text_from_utf16(bytes_of(c.in), c.in.size(), c.big_endian), c.out);
}

TEST(TagText, Latin1AndEightBitGuess) {
    const std::string latin = "Caf\xE9 del R\xEDo";
    EXPECT_EQ(text_from_latin1(bytes_of(latin), latin.size()), u8("Caf\xC3\xA9 del R\xC3\xADo"));
    EXPECT_EQ(text_from_8bit(bytes_of(latin), latin.size()), u8("Caf\xC3\xA9 del R\xC3\xADo"));
    const std::string utf = "Caf\xC3\xA9";
    EXPECT_EQ(text_from_8bit(bytes_of(utf), utf.size()), utf);
}

TEST(TagText, LongTextIsCutAtACharacterBoundary) {
    std::string in;
    while (in.size() < 2 * TAG_TEXT_LIMIT) in += "\xE6\x9D\xB1"; // three bytes each
    const std::string out = text_from_utf8(bytes_of(in), in.size());
    EXPECT_LE(out.size(), TAG_TEXT_LIMIT);
    EXPECT_GT(out.size(), TAG_TEXT_LIMIT - 3);
    EXPECT_EQ(out.size() % 3, 0u);
    const std::string latin(2 * TAG_TEXT_LIMIT, '\xE9'); // two bytes each in UTF-8
    EXPECT_EQ(text_from_latin1(bytes_of(latin), latin.size()).size(), TAG_TEXT_LIMIT);
}

TEST(TagText, NumbersAndYears) {
    const struct { const char* in; unsigned number, year; } cases[] = {
        {"3", 3, 0},       {" 03", 3, 0},        {"3/12", 3, 0},          {"0", 0, 0},
        {"", 0, 0},        {"A1", 0, 0},         {"65535", 65535, 0},     {"65536", 0, 0},
        {"0000012", 12, 0}, {"2004", 2004, 2004}, {"2004-05-06T10:00", 2004, 2004},
        {"199", 199, 0},   {"20040506", 0, 2004},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leading_number(c.in), c.number) << c.in;
        EXPECT_EQ(leading_year(c.in), c.year) << c.in;
    }
}

TEST(TagText, Id3GenreForms) {
    const struct { const char* in; const char* out; } cases[] = {
        {"(17)", "Rock"},  {"17", "Rock"},     {"(17)Rock & Roll", "Rock & Roll"}, {"(RX)", "Remix"},
        {"(CR)", "Cover"}, {"(0)(17)", "Blues"}, {"Trip-Hop", "Trip-Hop"},        {"(999)", "(999)"},
        {"191", "Psybient"}, {"192", ""},       {"(", "("},
    };
    for (const auto& c : cases) EXPECT_EQ(id3_genre(c.in), c.out) << c.in;
}

TEST(TagText, PictureTypeFromBytesBeforeDeclaration) {
    const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const unsigned char text[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_STREQ(picture_mime(jpeg, sizeof jpeg, "image/png"), "image/jpeg");
    EXPECT_STREQ(picture_mime(png, sizeof png, ""), "image/png");
    EXPECT_STREQ(picture_mime(text, sizeof text, "JPG"), "image/jpeg");
    EXPECT_STREQ(picture_mime(nullptr, 0, "Image/PNG"), "image/png");
    EXPECT_EQ(picture_mime(text, sizeof text, "text/html\r\nX: y"), nullptr);
    EXPECT_EQ(picture_mime(nullptr, 0, ""), nullptr);
}

TEST(TagText, FrontCoverWinsOverEarlierPictures) {
    track_tags t;
    picture_ref first{picture_coding::plain, 10, 5, 0, "image/png", false};
    picture_ref front{picture_coding::plain, 20, 5, 0, "image/jpeg", true};
    picture_ref later{picture_coding::plain, 30, 5, 0, "image/jpeg", true};
    offer_picture(&t, first);
    EXPECT_EQ(t.cover.offset, 10u);
    offer_picture(&t, front);
    offer_picture(&t, later);
    EXPECT_EQ(t.cover.offset, 20u);
    picture_ref unknown{picture_coding::plain, 40, 5, 0, nullptr, true};
    track_tags u;
    offer_picture(&u, unknown);
    EXPECT_EQ(u.cover.coding, picture_coding::none);
}

} // namespace
