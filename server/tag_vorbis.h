// Base64 and FLAC picture blocks in memory: for the pictures of Ogg files,
// which are stored as base64 comment values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct base64_state {
    std::uint32_t bits = 0;
    int count = 0;
};
// Decodes what `in` holds (skipping what is not base64) into `out`, which
// must have room for n / 4 * 3 + 3 bytes; returns how many were written.
std::size_t base64_feed(base64_state& st, const unsigned char* in, std::size_t n, unsigned char* out);
// The last one or two bytes of input whose length was not a multiple of 4.
std::size_t base64_finish(base64_state& st, unsigned char* out);

struct flac_picture_head {
    unsigned type = 0;     // 3: the front cover
    std::string_view mime; // as declared, within the bytes given
    std::size_t data_at = 0;
    std::uint32_t data_len = 0;
    bool whole = false;    // data_at and data_len are known
};
// False when not even the type and the declared image type are there.
bool parse_flac_picture(const unsigned char* p, std::size_t n, flac_picture_head* h);
