#include "music_library.h"

#include <list>
#include <string>
#include <string_view>

#include "music_index.h"
#include "music_lists.h"
#include "music_scan.h"
#include "platform.h"
#include "tag_read.h"

namespace {

constexpr char CONTENT_TYPE_JSON[] = "application/json; charset=utf-8";
constexpr char CONTENT_TYPE_M3U8[] = "audio/x-mpegurl";
// A cover stored inside its track in a form that cannot be sent as a span
// (unsynchronised, base64) is decoded into memory, at most this much of it.
constexpr std::size_t DECODED_COVER_LIMIT = 16 * 1024 * 1024;
// What the bodies in memory may hold together: readers that stop reading
// while the index changes under them each keep a list of their own (3 MB
// for 10,000 tracks), and covers decoded for answers at once add up. Past
// it, a 503, as for a file that cannot be opened for want of descriptors.
constexpr std::size_t HELD_LIMIT = 128 * 1024 * 1024;

// The longest head a music route writes is the JSON one.
static_assert(longest_file_head(CONTENT_TYPE_JSON) < FILE_HEAD_LIMIT);
static_assert(sizeof CONTENT_TYPE_JSON > sizeof "image/jpeg" &&
              sizeof CONTENT_TYPE_JSON > sizeof "audio/opus");

struct library {
    bool on = false;
    int port = 0;
    music_index index;
    music_scanner scanner;
};
library lib;

// A body in memory that answers send: a list built for one state of the
// index, sent again to every request until the index changes, or a decoded
// cover. It lives while an answer holds it, or while it is the latest
// list, so an answer never loses its bytes under it when the index moves on.
struct held_body {
    std::string key;           // "json", "m3u8", or "cover:" and the track's id
    std::uint64_t generation;  // the index it was built from
    std::size_t tracks;        // (during a pass new tracks join before the generation moves)
    std::string bytes;
    unsigned users = 0;
    bool latest = true;
};
std::list<held_body> held; // a list: an answer keeps a pointer to its element
std::size_t held_bytes = 0;

bool is_cover(const held_body& b) { return b.key.starts_with("cover:"); }

void forget(std::list<held_body>::iterator it) {
    held_bytes -= it->bytes.size();
    held.erase(it);
}

void let_go(void* owner) {
    for (auto it = held.begin(); it != held.end(); ++it)
        if (&*it == owner) {
            if (--it->users == 0 && !it->latest) forget(it);
            return;
        }
}

// The current body for `key`, if one was built from the index as it is now;
// otherwise the older ones are no longer the latest, and null.
held_body* current(const std::string& key) {
    for (auto it = held.begin(); it != held.end();) {
        auto here = it++;
        if (here->key != key || !here->latest) continue;
        if (here->generation == lib.index.generation && here->tracks == lib.index.tracks.size())
            return &*here;
        here->latest = false;
        if (here->users == 0) forget(here);
    }
    return nullptr;
}

// Keeps `bytes` as the body for `key`, or null when that would pass the limit.
held_body* add_body(const std::string& key, std::string&& bytes) {
    if (bytes.size() > HELD_LIMIT - held_bytes) return nullptr;
    held_bytes += bytes.size();
    held.push_back({key, lib.index.generation, lib.index.tracks.size(), std::move(bytes), 0, true});
    return &held.back();
}

// A decoded cover is kept by the browser as covers in files are; a list
// changes with the folder.
void answer_held(answer* a, const char* content_type, held_body& b) {
    ++b.users;
    const auto* bytes = reinterpret_cast<const unsigned char*>(b.bytes.data());
    reply_held(a, content_type, bytes, b.bytes.size(), is_cover(b), let_go, &b);
}

// Opens a file the index named and answers with its bytes from `offset`,
// `len` of them, or all it holds now (`whole`): it may have changed since
// the scan, which catches up within a pass.
void answer_file(answer* a, const std::string& path, const char* mime, std::uint64_t offset,
                 std::uint64_t len, bool whole) {
    file_t f = NO_FILE;
    std::uint64_t size = 0;
    switch (open_file_utf8(path.c_str(), &f, &size)) {
    case file_open::opened: break;
    case file_open::not_regular: return reply_nothing(a); // it can never be read whole
    case file_open::no_descriptors: return reply_fixed(a, UNAVAILABLE_ANSWER);
    case file_open::missing: return reply_fixed(a, NOT_FOUND_ANSWER); // gone since the scan
    }
    if (whole) return reply_file(a, mime, f, size);
    if (offset > size || len > size - offset) { // cut short since the scan: the picture is not all there
        close_file(f);
        return reply_fixed(a, NOT_FOUND_ANSWER);
    }
    reply_file_span(a, mime, f, offset, len);
}

} // namespace

bool music_start(const char* const* folders, int count, int port, const char** refused) {
    for (int i = 0; i < count; ++i)
        if (!add_music_root(lib.index, folders[i])) {
            *refused = folders[i];
            lib.index.roots.clear(); // all or none
            return false;
        }
    lib.on = count > 0;
    lib.port = port;
    return true;
}

bool music_on() { return lib.on; }

std::int64_t music_work(std::int64_t now_ms) {
    if (!lib.on) return -1;
    return scan_step(lib.scanner, lib.index, now_ms);
}

void find_music_track(const file_source&, const char* name, const char*, answer* a) {
    file_span span;
    if (!track_file(lib.index, name, &span)) return reply_fixed(a, NOT_FOUND_ANSWER);
    answer_file(a, span.file, span.mime, 0, 0, true);
}

void find_music_cover(const file_source&, const char* name, const char*, answer* a) {
    file_span span;
    if (!track_cover(lib.index, name, &span)) return reply_fixed(a, NOT_FOUND_ANSWER);
    if (!span.decode) {
        // A picture beside the track is a file of its own, sent as it is now;
        // one inside the track is the span the scan found.
        const bool beside = find_track(lib.index, name)->tags.cover.coding == picture_coding::none;
        return answer_file(a, span.file, span.mime, span.offset, span.length, beside);
    }
    std::string bytes;
    if (!cover_bytes(lib.index, name, &bytes, DECODED_COVER_LIMIT)) return reply_fixed(a, NOT_FOUND_ANSWER);
    // Each answer decodes its own, let go with it: none is kept past its answer.
    held_body* b = add_body(std::string("cover:") + name, std::move(bytes));
    if (!b) return reply_fixed(a, UNAVAILABLE_ANSWER);
    b->latest = false;
    answer_held(a, span.mime, *b);
}

void find_music_json(const file_source&, const char*, const char*, answer* a) {
    held_body* b = current("json");
    if (!b) {
        std::string bytes;
        write_index_json(lib.index, bytes);
        if (!(b = add_body("json", std::move(bytes)))) return reply_fixed(a, UNAVAILABLE_ANSWER);
    }
    answer_held(a, CONTENT_TYPE_JSON, *b);
}

void find_music_m3u8(const file_source&, const char*, const char*, answer* a) {
    held_body* b = current("m3u8");
    if (!b) {
        std::string bytes;
        write_index_m3u8(lib.index, lib.port, bytes);
        if (!(b = add_body("m3u8", std::move(bytes)))) return reply_fixed(a, UNAVAILABLE_ANSWER);
    }
    answer_held(a, CONTENT_TYPE_M3U8, *b);
}

std::size_t music_held_bodies() { return held.size(); }
