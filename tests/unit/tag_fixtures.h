// Small audio files built byte by byte for the tag reader tests: each
// container's framing written out here, independently of the readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tag_read.h"
#include "tag_source.h"

using bytes = std::string;

// Emits the low n bytes of v, highest first, and silently drops anything above them: be(300, 3)
// gives 00 01 2C. n may be at most 8, since a wider shift of a 64-bit value is undefined.
inline bytes be(std::uint64_t v, int n) {
    bytes b;
    for (int i = n - 1; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}
inline bytes le(std::uint64_t v, int n) {
    bytes b;
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}
// Seven bits go in each byte so the top bit stays clear: 300 is 2 * 128 + 44 and becomes 00 00 02
// 2C. Only 28 bits fit; higher ones are lost.
inline bytes syncsafe(std::uint32_t v) {
    return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
            static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// A picture's bytes that begin as a JPEG does, with 0xFF bytes in them for
// unsynchronisation to change, and a PNG's.
inline const bytes JPEG = bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\xFF\x00\xFF\xE1", 16) + bytes(40, 'j') + "\xFF\xD9";
inline const bytes PNG = bytes("\x89PNG\r\n\x1a\n", 8) + bytes(30, 'p');

// ---- ID3v2 ------------------------------------------------------------------
inline bytes id3_frame(int version, const bytes& id, const bytes& payload, unsigned flags = 0) {
    // Version 2.2 frames have a three-byte size and no flag bytes, so `flags` is ignored here.
    if (version == 2) return id + be(payload.size(), 3) + payload;
    // The payload is measured as passed in. A caller that unsynchronises it first therefore gets a
    // size counting the stored bytes.
    const bytes size = version == 4 ? syncsafe(static_cast<std::uint32_t>(payload.size())) : be(payload.size(), 4);
    return id + size + be(flags, 2) + payload;
}
inline bytes id3_tag(int version, const bytes& frames, unsigned flags = 0, std::size_t padding = 0) {
    // Padding belongs to the body, so the header's size counts it; the ten header bytes are not
    // counted.
    const bytes body = frames + bytes(padding, '\0');
    return bytes("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
           syncsafe(static_cast<std::uint32_t>(body.size())) + body;
}
// Inserts 0x00 after every 0xFF that precedes 0x00 or a byte >= 0xE0, and
// after a last 0xFF.
inline bytes unsynchronise(const bytes& b) {
    bytes out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        out += b[i];
        const auto c = static_cast<unsigned char>(b[i]);
        const bool last = i + 1 == b.size();
        // A zero after 0xFF needs its own inserted zero, or undoing the change would drop a real
        // byte: FF 00 becomes FF 00 00, and FF E1 becomes FF 00 E1.
        if (c == 0xFF && (last || static_cast<unsigned char>(b[i + 1]) >= 0xE0 || b[i + 1] == 0)) out += '\0';
    }
    return out;
}
inline bytes latin1_text(const bytes& s) { return bytes(1, '\0') + s; }
inline bytes utf8_text(const bytes& s) { return bytes(1, '\3') + s; }
inline bytes utf16_text(const std::u16string& s, bool bom, bool big_endian) {
    // Encoding 1 covers marked text in either byte order and also unmarked little-endian text.
    // Encoding 2 is written only for unmarked big-endian text.
    bytes b(1, bom ? '\1' : (big_endian ? '\2' : '\1'));
    if (bom) b += big_endian ? bytes("\xFE\xFF", 2) : bytes("\xFF\xFE", 2);
    for (char16_t c : s) b += big_endian ? be(c, 2) : le(c, 2);
    return b;
}
// The leading encoding byte is 0, so a single zero byte ends the description. The picture has no
// terminator and runs to the end of the frame.
inline bytes apic(const bytes& mime, int type, const bytes& picture, const bytes& description = "") {
    return bytes(1, '\0') + mime + bytes(1, '\0') + static_cast<char>(type) + description + bytes(1, '\0') + picture;
}

// ---- MPEG audio -------------------------------------------------------------
// MPEG-1 Layer III frames at 128 kbit/s and 44.1 kHz (417 bytes, 1152 samples).
inline bytes mpeg_frame(const bytes& payload = "") {
    bytes f("\xFF\xFB\x90\x00", 4);
    f += payload;
    // Fills a short payload with zeros and cuts one over 413 bytes, so the next frame's header
    // always lies 417 bytes on.
    f.resize(417, '\0');
    return f;
}
inline constexpr double FRAME_SECONDS = 1152.0 / 44100.0;
// A Xing (or Info) frame counting `frames`, with a LAME extension giving
// the encoder's delay and padding when `lame`.
inline bytes xing_frame(const char* magic, std::uint32_t frames, bool lame, unsigned delay = 576, unsigned padding = 1000) {
    // The 32 zero bytes stand where a stereo MPEG-1 frame keeps its side information, which puts
    // the magic at byte 36. Flags 0x0F announce all four fields that follow: frame count, byte
    // count, 100-byte seek table and quality.
    bytes x = bytes(32, '\0') + magic + be(0x0F, 4) + be(frames, 4) + be(frames * 417, 4) + bytes(100, '\0') + be(0, 4);
    if (lame) {
        x += bytes("LAME3.100", 9) + bytes(12, '\0'); // revision 0, then gains and flags
        // Two 12-bit values share three bytes, delay first: 576 and 1000 give 24 03 E8. Either one
        // must stay below 4096, or it spills out of its half.
        x += be(delay << 12 | padding, 3);
    }
    return mpeg_frame(x);
}
inline bytes vbri_frame(std::uint32_t frames) {
    // VBRI stores the byte count before the frame count, the reverse of the order in xing_frame.
    return mpeg_frame(bytes(32, '\0') + "VBRI" + be(1, 2) + be(0, 2) + be(0, 2) + be(frames * 417, 4) + be(frames, 4));
}
inline bytes id3v1(const bytes& title, const bytes& artist, const bytes& album, const bytes& year, int track, int genre) {
    // resize both pads and cuts, so the fields keep fixed widths and the tag is 128 bytes whatever
    // the arguments: 3 + 30 + 30 + 30 + 4 + 30 + 1.
    auto field = [](bytes s, std::size_t n) { s.resize(n, '\0'); return s; };
    // The zero at byte 125 of the tag marks the next byte as a track number. Overwriting both
    // turns them back into comment text, as in version 1.0.
    bytes comment = field("comment", 28) + '\0' + static_cast<char>(track);
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + comment +
           static_cast<char>(genre);
}
// ADTS frames of `len` bytes at 44.1 kHz (1024 samples each).
inline bytes adts_frame(std::size_t len) {
    bytes f("\xFF\xF1\x50\x80", 4);
    f += static_cast<char>((len >> 3) & 0xFF);
    // The length's low three bits sit at the top of this byte. For 300, the byte before is 0x25
    // and this one is 0x9F.
    f += static_cast<char>(((len & 7) << 5) | 0x1F);
    f += '\xFC';
    f.resize(len, '\0');
    return f;
}
inline constexpr double ADTS_SECONDS = 1024.0 / 44100.0;

// ---- MP4 --------------------------------------------------------------------
inline bytes box(const bytes& type, const bytes& payload) { return be(payload.size() + 8, 4) + type + payload; }
inline bytes data_box(std::uint32_t kind, const bytes& value) { return box("data", be(kind, 4) + be(0, 4) + value); }
inline bytes mvhd(std::uint32_t scale, std::uint64_t length, bool version1 = false) {
    // Version 1 widens the two times and the length to 64 bits but keeps the scale at 32, so the
    // scale moves from byte 12 of the payload to byte 20.
    if (version1) return box("mvhd", be(0x01000000, 4) + be(0, 8) + be(0, 8) + be(scale, 4) + be(length, 8) + bytes(80, '\0'));
    return box("mvhd", be(0, 4) + be(0, 4) + be(0, 4) + be(scale, 4) + be(length, 4) + bytes(80, '\0'));
}
inline bytes ilst_meta(const bytes& items) {
    // The four zero bytes are the version and flags of `meta`; its child boxes start after them,
    // not directly after the type.
    return box("meta", be(0, 4) + box("hdlr", be(0, 8) + "mdirappl" + bytes(9, '\0')) + box("ilst", items));
}
inline bytes ftyp() { return box("ftyp", bytes("M4A ") + be(0, 4) + "M4A isom"); }

// ---- Ogg --------------------------------------------------------------------
inline std::uint32_t ogg_checksum(const bytes& page) {
    // Ogg's CRC starts at zero, takes the highest bit first and has no final inversion, so the
    // common zlib CRC-32 would give another result.
    std::uint32_t crc = 0;
    for (char ch : page) {
        const auto c = static_cast<unsigned char>(ch);
        crc ^= std::uint32_t{c} << 24;
        for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}
// The segment count is one byte, so `lacing` may hold at most 255 entries, and their sum should
// equal the body's size.
inline bytes ogg_page(std::uint32_t serial, std::uint32_t sequence, std::uint64_t granule, unsigned type,
                      const std::vector<unsigned char>& lacing, const bytes& body) {
    bytes p = bytes("OggS") + '\0' + static_cast<char>(type) + le(granule, 8) + le(serial, 4) + le(sequence, 4) +
              le(0, 4) + static_cast<char>(lacing.size());
    for (unsigned char l : lacing) p += static_cast<char>(l);
    p += body;
    const bytes crc = le(ogg_checksum(p), 4);
    // The checksum is computed with its own field zero and then written at byte 22: 4 + 1 + 1 + 8
    // + 4 + 4.
    p.replace(22, 4, crc);
    return p;
}
// The first packet alone on the first page, the others in pages of at most
// `segments_per_page` segments, the last page carrying `last_granule`.
inline bytes ogg_stream(const std::vector<bytes>& packets, std::uint64_t last_granule, unsigned segments_per_page = 255,
                        std::uint32_t serial = 0x1234) {
    bytes out;
    std::uint32_t sequence = 0;
    std::vector<unsigned char> first;
    // A packet ends at the first lacing value below 255, so 600 bytes give 255, 255, 90 and
    // exactly 255 bytes give 255, 0. The break comes before the subtraction could wrap. There must
    // be at least one packet, and the first must fit one page.
    for (std::size_t n = packets[0].size(); ; n -= 255) {
        first.push_back(static_cast<unsigned char>(n < 255 ? n : 255));
        if (n < 255) break;
    }
    out += ogg_page(serial, sequence++, 0, 2, first, packets[0]);
    struct segment { unsigned char len; bytes data; bool ends; };
    // The other packets are cut into segments before any page is formed, so a page can end inside
    // a packet or hold several packets.
    std::vector<segment> segments;
    for (std::size_t i = 1; i < packets.size(); ++i) {
        std::size_t at = 0;
        for (;;) {
            const std::size_t n = packets[i].size() - at < 255 ? packets[i].size() - at : 255;
            segments.push_back({static_cast<unsigned char>(n), packets[i].substr(at, n), n < 255});
            at += n;
            if (n < 255) break;
        }
    }
    bool continued = false;
    // `segments_per_page` must be from 1 to 255: zero would never advance, and more would not fit
    // the page's count byte.
    for (std::size_t i = 0; i < segments.size(); i += segments_per_page) {
        std::vector<unsigned char> lacing;
        bytes body;
        const std::size_t end = i + segments_per_page < segments.size() ? i + segments_per_page : segments.size();
        for (std::size_t k = i; k < end; ++k) {
            lacing.push_back(segments[k].len);
            body += segments[k].data;
        }
        const bool last = end == segments.size();
        // Flag 1 says the page opens in the middle of a packet, and flag 4 marks the last page of
        // the stream.
        out += ogg_page(serial, sequence++, last ? last_granule : 0, (continued ? 1u : 0u) | (last ? 4u : 0u), lacing, body);
        continued = !segments[end - 1].ends;
    }
    return out;
}
// Builds only the list, with little-endian lengths: no packet type in front as in vorbis_ident,
// and no framing byte at the end.
inline bytes vorbis_comment(const std::vector<bytes>& entries, const bytes& vendor = "test vendor") {
    bytes c = le(vendor.size(), 4) + vendor + le(entries.size(), 4);
    for (const bytes& e : entries) c += le(e.size(), 4) + e;
    return c;
}
inline bytes vorbis_ident(std::uint32_t rate) {
    return bytes("\x01vorbis", 7) + le(0, 4) + '\2' + le(rate, 4) + le(0, 4) + le(128000, 4) + le(0, 4) + '\xB8' + '\1';
}
// Opus counts `pre_skip` in 48 kHz samples; the 44100 written after it only records the input's
// rate.
inline bytes opus_head(unsigned pre_skip) {
    return bytes("OpusHead") + '\1' + '\2' + le(pre_skip, 2) + le(44100, 4) + le(0, 2) + '\0';
}
// These lengths are big-endian, as in FLAC, even when the block is carried inside a Vorbis
// comment, whose own lengths are little-endian.
inline bytes flac_picture(unsigned type, const bytes& mime, const bytes& picture, const bytes& description = "") {
    return be(type, 4) + be(mime.size(), 4) + mime + be(description.size(), 4) + description + be(16, 4) +
           be(16, 4) + be(24, 4) + be(0, 4) + be(picture.size(), 4) + picture;
}
inline bytes base64(const bytes& b) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bytes out;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        // The cast to unsigned char comes first so that bytes from 0x80 up are not sign-extended
        // over the other bits. The single byte 'f' gives 0x660000 and so "Zg==".
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << 16;
        if (i + 1 < b.size()) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8;
        if (i + 2 < b.size()) v |= static_cast<unsigned char>(b[i + 2]);
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += i + 1 < b.size() ? abc[v >> 6 & 63] : '=';
        out += i + 2 < b.size() ? abc[v & 63] : '=';
    }
    return out;
}

// ---- FLAC and RIFF ----------------------------------------------------------
inline bytes flac_block(int type, const bytes& data, bool last = false) {
    return static_cast<char>(type | (last ? 0x80 : 0)) + be(data.size(), 3) + data;
}
inline bytes streaminfo(std::uint32_t rate, std::uint64_t samples) {
    bytes s = be(4096, 2) + be(4096, 2) + be(0, 3) + be(0, 3);
    // Packs 20 bits of rate, 3 of channels less one, 5 of sample size less one and 36 of sample
    // count; 1 and 15 mean 16-bit stereo. A count of 2^36 or more would run into the sample size.
    const std::uint64_t packed = std::uint64_t{rate} << 44 | std::uint64_t{1} << 41 | std::uint64_t{15} << 36 | samples;
    return s + be(packed, 8) + bytes(16, '\0');
}
inline bytes chunk(const bytes& id, const bytes& data) {
    bytes c = id + le(data.size(), 4) + data;
    // RIFF chunks start on even offsets. The pad byte is not counted in the size: five bytes of
    // data give size 5 but take 14 bytes with the header.
    if (data.size() & 1) c += '\0';
    return c;
}
inline bytes wav_fmt(std::uint32_t rate, unsigned channels = 2, unsigned bits = 16) {
    const unsigned align = channels * bits / 8;
    return chunk("fmt ", le(1, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) + le(align, 2) + le(bits, 2));
}
// The size covers "WAVE" and the chunks but not the first eight bytes, hence the 4.
inline bytes riff(const bytes& chunks) { return "RIFF" + le(chunks.size() + 4, 4) + "WAVE" + chunks; }

// ---- Reading ----------------------------------------------------------------
// A file in memory seen as the scanner sees one on disk: the first `head`
// bytes, the rest through reads that must stay within the file.
struct memory_file {
    bytes data;
    unsigned reads = 0;
    bool outside = false; // a read asked for bytes past the end
};
inline long read_memory(void* context, std::uint64_t offset, void* buf, std::size_t len) {
    auto* f = static_cast<memory_file*>(context);
    ++f->reads;
    // The first test guards the subtraction in the second from wrapping. A read across the end is
    // recorded here but still gets the bytes that exist, so tests must check `outside` themselves.
    if (offset > f->data.size() || len > f->data.size() - offset) f->outside = true;
    if (offset >= f->data.size()) return 0;
    const std::size_t n = len < f->data.size() - offset ? len : static_cast<std::size_t>(f->data.size() - offset);
    std::memcpy(buf, f->data.data() + offset, n);
    return static_cast<long>(n);
}
// `src` points into this object's own `file` and `window`, so a reader must outlive every use of
// `src` and must not be copied or moved.
struct reader {
    memory_file file;
    std::vector<unsigned char> window = std::vector<unsigned char>(SOURCE_WINDOW);
    tag_source src;
    explicit reader(bytes data, std::size_t head = 4096, bool more = true) {
        file.data = std::move(data);
        src.size = file.data.size();
        // Taken only after the move into `file`, since a short string's bytes change address when
        // it is moved.
        src.head = reinterpret_cast<const unsigned char*>(file.data.data());
        src.head_len = head < file.data.size() ? head : file.data.size();
        // Without `more`, no read function is set and the source offers just the head bytes.
        if (more) {
            src.read_at = read_memory;
            src.context = &file;
            src.window = window.data();
        }
    }
};
inline track_tags read_file_bytes(audio_format f, const bytes& data, std::size_t head = 4096) {
    reader r(data, head);
    track_tags t;
    read_tags(f, r.src, &t);
    return t;
}
// The cover's bytes as the route would send them.
inline bytes cover_of(const bytes& data, const track_tags& t) {
    // `data` must be the same bytes the tags were read from, because the cover is kept as a place
    // in the file.
    reader r(data);
    std::string out;
    if (t.cover.coding == picture_coding::plain) return data.substr(t.cover.offset, t.cover.length);
    if (!picture_bytes(r.src, t.cover, &out, 1 << 20)) return "<none>";
    return out;
}
