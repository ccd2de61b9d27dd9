// The built-in photo must be a plain baseline JFIF file that every browser
// shows: its markers are walked here up to the scan.
#include <gtest/gtest.h>

#include <vector>

#include "assets.h"

namespace {

struct segment {
    unsigned char marker;
    std::vector<unsigned char> data; // without the length field
};

// The header segments from after SOI up to and including SOS.
std::vector<segment> header_segments(const unsigned char* p, std::size_t n) {
    std::vector<segment> out;
    std::size_t i = 2;
    while (i + 4 <= n && p[i] == 0xFF) {
        const unsigned char marker = p[i + 1];
        const std::size_t len = static_cast<std::size_t>(p[i + 2] << 8 | p[i + 3]);
        if (len < 2 || i + 2 + len > n) break;
        out.push_back({marker, std::vector<unsigned char>(p + i + 4, p + i + 2 + len)});
        if (marker == 0xDA) break;
        i += 2 + len;
    }
    return out;
}

TEST(EmbeddedPhoto, IsBaselineJfif640x400With420Sampling) {
    const unsigned char* p = SKIN_JPG;
    const std::size_t n = SKIN_JPG_LEN;
    ASSERT_GT(n, 4u);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xD8);          // SOI
    EXPECT_EQ(p[n - 2], 0xFF);
    EXPECT_EQ(p[n - 1], 0xD9);      // EOI last

    const auto segs = header_segments(p, n);
    ASSERT_FALSE(segs.empty());
    ASSERT_EQ(segs.back().marker, 0xDA) << "no scan found";

    // JFIF 1.01 first: no density unit, 1:1, no thumbnail.
    ASSERT_EQ(segs.front().marker, 0xE0);
    const std::vector<unsigned char> jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(segs.front().data, jfif);

    int frames = 0;
    for (const segment& s : segs) {
        EXPECT_FALSE(s.marker >= 0xE1 && s.marker <= 0xEF) << "extra APP segment";
        EXPECT_NE(s.marker, 0xFE) << "comment segment";
        const bool frame = s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 &&
                           s.marker != 0xC8 && s.marker != 0xCC;
        if (!frame) continue;
        ++frames;
        EXPECT_EQ(s.marker, 0xC0) << "not baseline";
        // precision 8, height 400, width 640, Y 2x2, Cb 1x1, Cr 1x1
        const std::vector<unsigned char> expected = {8, 400 >> 8, 400 & 0xFF, 640 >> 8, 640 & 0xFF, 3,
                                                     1, 0x22, 0,  2, 0x11, 1,  3, 0x11, 1};
        ASSERT_EQ(s.data.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (i != 8) { // byte 8 is the luma quantisation table's id
                EXPECT_EQ(s.data[i], expected[i]) << "frame byte " << i;
            }
    }
    EXPECT_EQ(frames, 1);
}

} // namespace
