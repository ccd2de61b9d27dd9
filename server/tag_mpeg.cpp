// MP3 (and the other MPEG audio layers) and ADTS AAC: an ID3v2 tag in
// front, an ID3v1 tag at the end, and a duration from the frames.
#include <cstring>

#include "tag_readers.h"
#include "tag_text.h"

namespace {

struct mpeg_frame {
    unsigned version; // 0: MPEG-1, 1: MPEG-2, 2: MPEG-2.5
    unsigned layer;   // 1 to 3
    unsigned bitrate; // kbit/s
    unsigned rate;    // samples per second
    bool mono;
    unsigned length;  // bytes, header included
    unsigned samples; // per frame
};

bool mpeg_header(const unsigned char* p, mpeg_frame* f) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const unsigned version_bits = (p[1] >> 3) & 3, layer_bits = (p[1] >> 1) & 3;
    const unsigned bitrate_index = p[2] >> 4, rate_index = (p[2] >> 2) & 3;
    if (version_bits == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
        return false; // reserved, or a free bit rate that gives no length
    static const unsigned short bitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    };
    static const unsigned rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    f->version = version_bits == 3 ? 0 : version_bits == 2 ? 1 : 2;
    f->layer = 4 - layer_bits;
    f->bitrate = bitrates[f->version ? 1 : 0][f->layer - 1][bitrate_index];
    f->rate = rates[f->version][rate_index];
    f->mono = (p[3] >> 6) == 3;
    const unsigned padding = (p[2] >> 1) & 1;
    if (f->layer == 1) {
        f->samples = 384;
        f->length = (12 * f->bitrate * 1000 / f->rate + padding) * 4;
    } else {
        f->samples = f->layer == 3 && f->version ? 576 : 1152;
        f->length = f->samples / 8 * f->bitrate * 1000 / f->rate + padding;
    }
    return true;
}

// The first frame at or after `from` that another frame like it follows (or
// that ends the audio): a lone 0xFF in a picture is not taken for one.
bool first_frame(tag_source& s, std::uint64_t from, std::uint64_t to, std::uint64_t* at, mpeg_frame* f) {
    // Frames are found within a few bytes of the tag; the window is for
    // what stands between (padding, junk).
    constexpr std::size_t ENOUGH = 4096;
    std::size_t got = 0;
    const unsigned char* p = look_some(s, from, ENOUGH, SOURCE_WINDOW, &got);
    for (std::size_t i = 0; i + 4 <= got; ++i) {
        if (p[i] != 0xFF || !mpeg_header(p + i, f)) continue;
        const std::uint64_t next = from + i + f->length;
        mpeg_frame g;
        bool followed = next >= to;
        if (!followed) {
            if (i + f->length + 4 <= got) {
                followed = mpeg_header(p + i + f->length, &g);
            } else {
                unsigned char h[4];
                const std::uint64_t here = from + i;
                followed = copy_bytes(s, next, h, 4) && mpeg_header(h, &g);
                p = look_some(s, from, ENOUGH, SOURCE_WINDOW, &got); // the window may have moved
                if (!p || here - from >= got) return false;
            }
            followed = followed && g.version == f->version && g.layer == f->layer && g.rate == f->rate;
        }
        if (followed) {
            *at = from + i;
            return true;
        }
    }
    return false;
}

} // namespace

double mpeg_duration(tag_source& s, std::uint64_t from, std::uint64_t to) {
    std::uint64_t at = 0;
    mpeg_frame f;
    if (to <= from || !first_frame(s, from, to, &at, &f)) return -1;
    // The Xing or Info frame (after the side information) or the VBRI one.
    unsigned char x[4 + 32 + 120 + 36] = {};
    std::size_t got = 0;
    const unsigned char* p = look(s, at, sizeof x, &got);
    if (p) std::memcpy(x, p, got);
    const std::size_t side = f.version == 0 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    const unsigned char* xing = x + 4 + side;
    if (f.layer == 3 && 4 + side + 8 <= got &&
        (!std::memcmp(xing, "Xing", 4) || !std::memcmp(xing, "Info", 4))) {
        const std::uint32_t flags = be32(xing + 4);
        if (flags & 1) {
            // "Xing", the flags, the frames, then the bytes, the table and
            // the quality when flagged.
            const std::size_t fields =
                12u + (flags & 2 ? 4u : 0u) + (flags & 4 ? 100u : 0u) + (flags & 8 ? 4u : 0u);
            std::int64_t samples = std::int64_t{be32(xing + 8)} * f.samples;
            // The encoder's delay and padding, in its extension: not sound.
            const unsigned char* lame = xing + fields;
            if (lame + 24 <= x + got &&
                (!std::memcmp(lame, "LAME", 4) || !std::memcmp(lame, "L3.99", 5) ||
                 !std::memcmp(lame, "Lavc", 4) || !std::memcmp(lame, "Lavf", 4)) &&
                (lame[9] >> 4) == 0) {
                const std::uint32_t delays = be24(lame + 21);
                samples -= (delays >> 12) + (delays & 0xFFF);
                if (samples < 0) samples = 0;
            }
            return static_cast<double>(samples) / f.rate;
        }
    }
    if (f.layer == 3 && 36 + 18 <= got && !std::memcmp(x + 36, "VBRI", 4))
        return static_cast<double>(be32(x + 36 + 14)) * f.samples / f.rate;
    return static_cast<double>(to - at) * 8 / (f.bitrate * 1000.0);
}

double adts_duration(tag_source& s, std::uint64_t from, std::uint64_t to) {
    static const unsigned rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000, 7350};
    std::size_t got = 0;
    // Tens of frames, for their mean length.
    const unsigned char* p = look_some(s, from, 16 * 1024, SOURCE_WINDOW, &got);
    if (to <= from || got < 7) return -1;
    if (got > to - from) got = static_cast<std::size_t>(to - from);
    std::size_t at = 0;
    std::uint64_t frames = 0, samples = 0;
    unsigned rate = 0;
    while (at + 7 <= got) {
        const unsigned char* h = p + at;
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break; // the sync word and layer 0
        const unsigned index = (h[2] >> 2) & 0xF;
        const std::size_t len = (std::size_t{h[3]} & 3) << 11 | std::size_t{h[4]} << 3 | h[5] >> 5;
        if (index >= 13 || len < 7 || (rate && rates[index] != rate)) break;
        rate = rates[index];
        samples += 1024u * ((h[6] & 3) + 1u);
        ++frames;
        at += len;
    }
    if (!frames) return -1;
    if (from + at >= to) return static_cast<double>(samples) / rate; // every frame counted
    return static_cast<double>(to - from) * static_cast<double>(samples) / static_cast<double>(at) / rate;
}

void read_mp3(tag_source& s, track_tags* tags) {
    // Some writers put several ID3v2 tags one after another.
    std::uint64_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t next = read_id3v2(s, at, s.size, tags);
        if (next == at) break;
        at = next;
    }
    read_id3v1(s, tags);
    tags->duration = mpeg_duration(s, at, audio_end(s));
}

void read_aac(tag_source& s, track_tags* tags) {
    const std::uint64_t at = read_id3v2(s, 0, s.size, tags);
    read_id3v1(s, tags);
    tags->duration = adts_duration(s, at, audio_end(s));
}
