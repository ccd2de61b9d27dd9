#include "tag_read.h"

#include <cstring>

#include "tag_readers.h"
#include "tag_text.h"
#include "tag_vorbis.h"

namespace {

bool starts(tag_source& s, std::uint64_t at, const char* magic, std::size_t n) {
    unsigned char b[8];
    return n <= sizeof b && copy_bytes(s, at, b, n) && std::memcmp(b, magic, n) == 0;
}

// Where the audio starts after any ID3v2 tags in front.
std::uint64_t after_id3(tag_source& s) {
    std::uint64_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t next = id3v2_end(s, at);
        if (next == at) break;
        at = next;
    }
    return at;
}

bool mpeg_sync(tag_source& s, std::uint64_t at) {
    unsigned char h[4];
    if (!copy_bytes(s, at, h, 4) || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const unsigned version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
    const unsigned bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

bool adts_sync(tag_source& s, std::uint64_t at) {
    unsigned char h[2];
    return copy_bytes(s, at, h, 2) && h[0] == 0xFF && (h[1] & 0xF6) == 0xF0;
}

} // namespace

audio_format format_of_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return audio_format::none;
    const std::string_view ext = name.substr(dot + 1);
    static const struct { const char* ext; audio_format f; } known[] = {
        {"mp3", audio_format::mp3},   {"m4a", audio_format::mp4},   {"aac", audio_format::aac},
        {"ogg", audio_format::ogg},   {"oga", audio_format::ogg},   {"opus", audio_format::opus},
        {"flac", audio_format::flac}, {"wav", audio_format::wav},
    };
    for (const auto& k : known)
        if (same_name(ext, k.ext)) return k.f;
    return audio_format::none;
}

const char* audio_mime(audio_format f) {
    switch (f) {
    case audio_format::mp3: return "audio/mpeg";
    case audio_format::aac: return "audio/aac";
    case audio_format::mp4: return "audio/mp4";
    case audio_format::ogg: return "audio/ogg";
    case audio_format::opus: return "audio/opus";
    case audio_format::flac: return "audio/flac";
    case audio_format::wav: return "audio/wav";
    case audio_format::none: break;
    }
    return nullptr;
}

bool bytes_agree(audio_format f, tag_source& s) {
    switch (f) {
    case audio_format::mp3: return starts(s, 0, "ID3", 3) || mpeg_sync(s, 0);
    case audio_format::aac: return starts(s, 0, "ADIF", 4) || adts_sync(s, after_id3(s));
    case audio_format::mp4: return starts(s, 4, "ftyp", 4);
    case audio_format::ogg: return starts(s, 0, "OggS", 4);
    case audio_format::opus: {
        unsigned char segments = 0;
        return starts(s, 0, "OggS", 4) && copy_bytes(s, 26, &segments, 1) &&
               starts(s, 27u + segments, "OpusHead", 8);
    }
    case audio_format::flac: return starts(s, after_id3(s), "fLaC", 4);
    case audio_format::wav: return starts(s, 0, "RIFF", 4) && starts(s, 8, "WAVE", 4);
    case audio_format::none: break;
    }
    return false;
}

void read_tags(audio_format f, tag_source& s, track_tags* tags) {
    switch (f) {
    case audio_format::mp3: read_mp3(s, tags); break;
    case audio_format::aac: read_aac(s, tags); break;
    case audio_format::mp4: read_mp4(s, tags); break;
    case audio_format::ogg:
    case audio_format::opus: read_ogg(s, tags); break;
    case audio_format::flac: read_flac(s, tags); break;
    case audio_format::wav: read_wav(s, tags); break;
    case audio_format::none: break;
    }
    // A header that claims years of sound lies (and would not print as a number).
    constexpr double longest = 1e8;
    if (!(tags->duration >= 0 && tags->duration < longest)) tags->duration = -1;
}

bool picture_bytes(tag_source& s, const picture_ref& pic, std::string* out, std::size_t limit) {
    out->clear();
    if (pic.coding == picture_coding::none) return false;
    tag_cursor c;
    if (pic.coding == picture_coding::plain) {
        if (pic.length > limit) return false;
        c = plain_cursor(s, pic.offset, pic.offset + pic.length);
    } else if (pic.coding == picture_coding::unsync) {
        c = unsync_cursor(s, pic.offset, pic.offset + pic.length);
    } else if (!ogg_resume(c, s, pic.page, pic.offset)) {
        return false;
    }
    unsigned char piece[4096];
    base64_state st;
    std::uint64_t left = pic.length; // stored bytes or characters still to take
    std::string decoded;
    std::string& into = pic.coding == picture_coding::ogg_base64 ? decoded : *out;
    // Base64 holds the whole picture block: its header, then the image.
    const std::size_t room = pic.coding == picture_coding::ogg_base64 ? limit + limit / 2 + 4096 : limit;
    while (left > 0) {
        const std::size_t want = left < sizeof piece ? static_cast<std::size_t>(left) : sizeof piece;
        const std::size_t got = cursor_read(c, piece, want);
        if (got == 0) return false;
        if (pic.coding != picture_coding::unsync) left -= got;
        else if (c.pos >= c.end) left = 0;
        if (pic.coding == picture_coding::ogg_base64) {
            unsigned char bytes[sizeof piece / 4 * 3 + 3];
            into.append(reinterpret_cast<char*>(bytes), base64_feed(st, piece, got, bytes));
        } else {
            into.append(reinterpret_cast<char*>(piece), got);
        }
        if (into.size() > room) return false;
    }
    if (pic.coding == picture_coding::ogg_base64) {
        unsigned char tail[3];
        decoded.append(reinterpret_cast<char*>(tail), base64_finish(st, tail));
        flac_picture_head h;
        const auto* p = reinterpret_cast<const unsigned char*>(decoded.data());
        if (!parse_flac_picture(p, decoded.size(), &h) || !h.whole ||
            h.data_len > decoded.size() - h.data_at || h.data_len > limit)
            return false;
        out->assign(decoded, h.data_at, h.data_len);
    }
    return !out->empty() && out->size() <= limit;
}
