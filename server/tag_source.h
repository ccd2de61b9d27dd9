// How a tag reader sees a file: its first bytes in memory and, for anything
// beyond them, a callback that reads a range (the scanner's positioned read,
// the fuzzer's copy). Reads beyond the head go through one window of the
// caller's and are counted, so a reader never reads without end, whatever
// the file claims.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads up to `len` bytes at `offset`: the count read, 0 or less when none.
using read_at_fn = long (*)(void* context, std::uint64_t offset, void* buf, std::size_t len);

// The most one look may ask for, and the size of the window buffer.
constexpr std::size_t SOURCE_WINDOW = 64 * 1024;
// Reads beyond the head per file. A tag with a large picture in Ogg pages
// needs one per 16 KiB of it; past this the file is listed with what was read.
constexpr unsigned SOURCE_READS_LIMIT = 512;

struct tag_source {
    std::uint64_t size = 0;              // the whole file's length
    const unsigned char* head = nullptr; // its first head_len bytes
    std::size_t head_len = 0;
    read_at_fn read_at = nullptr;        // null: nothing beyond the head can be read
    void* context = nullptr;
    unsigned char* window = nullptr;     // SOURCE_WINDOW bytes, needed with read_at
    std::uint64_t window_at = 0;
    std::size_t window_len = 0;
    unsigned reads = 0;
};

// The bytes [at, at + len) where they can be had, len at most SOURCE_WINDOW:
// *got says how many (fewer at the end of the file, after a short read or
// once the reads are spent). The pointer holds until the next look.
const unsigned char* look(tag_source& s, std::uint64_t at, std::size_t len, std::size_t* got);

// As look, for a reader that can use any amount from `least` to `most`
// bytes (a search for a frame): the head's bytes when it holds at least
// `least` of them, so that no read is made for more.
const unsigned char* look_some(tag_source& s, std::uint64_t at, std::size_t least, std::size_t most,
                               std::size_t* got);

// Copies exactly `len` bytes (at most SOURCE_WINDOW) or returns false.
bool copy_bytes(tag_source& s, std::uint64_t at, void* out, std::size_t len);

// Big- and little-endian numbers from bytes known to be there.
inline std::uint32_t be16(const unsigned char* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
inline std::uint32_t be24(const unsigned char* p) { return be16(p) << 8 | p[2]; }
inline std::uint32_t be32(const unsigned char* p) { return be24(p) << 8 | p[3]; }
inline std::uint64_t be64(const unsigned char* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }
inline std::uint32_t le16(const unsigned char* p) { return std::uint32_t{p[1]} << 8 | p[0]; }
inline std::uint32_t le32(const unsigned char* p) { return le16(p + 2) << 16 | le16(p); }
inline std::uint64_t le64(const unsigned char* p) { return std::uint64_t{le32(p + 4)} << 32 | le32(p); }

// A run of bytes read in order: a range of the file, the same with ID3
// unsynchronisation undone, or the packets of one Ogg logical stream.
enum class cursor_kind : std::uint8_t { plain, unsync, ogg };

struct tag_cursor {
    tag_source* src = nullptr;
    cursor_kind kind = cursor_kind::plain;
    std::uint64_t pos = 0; // the next stored byte's offset in the file
    std::uint64_t end = 0; // plain and unsync: where the run ends
    bool after_ff = false; // unsync: the last stored byte was 0xFF
    // ogg: the page being read, its stream, its lacing values and how far
    // through them the cursor is.
    std::uint64_t page = 0;
    std::uint32_t serial = 0;
    unsigned char lacing[255] = {};
    unsigned segments = 0, segment = 0;
    std::size_t in_segment = 0; // bytes left in the current segment
    bool packet_ends = false;   // the current segment ends its packet
    unsigned pages = 0;         // pages walked, for the bound
};

tag_cursor plain_cursor(tag_source& s, std::uint64_t from, std::uint64_t to);
tag_cursor unsync_cursor(tag_source& s, std::uint64_t from, std::uint64_t to);

// Reads up to n bytes (fewer at the end of the run or of the packet).
std::size_t cursor_read(tag_cursor& c, void* out, std::size_t n);
// Skips n bytes; false when the run or packet ends first.
bool cursor_skip(tag_cursor& c, std::uint64_t n);
