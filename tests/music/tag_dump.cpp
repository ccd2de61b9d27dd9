// Indexes one folder to the end of its first pass and prints, as one JSON
// object, index.json as the route would send it and, per track id, its
// cover's type, length and FNV-1a hash: what corpus_test.py compares with
// what python3-mutagen and ffprobe read.
//
//   tag_dump DIR
#include <cstdio>
#include <string>

#include "music_index.h"
#include "music_lists.h"
#include "music_scan.h"
#include "platform.h"

namespace {

// The cover's bytes, as the cover route will send them.
bool cover_of(const music_index& index, const music_track& t, std::string* out) {
    file_span span;
    if (!track_cover(index, t.id, &span)) return false;
    if (span.decode) return cover_bytes(index, t.id, out, 64u << 20);
    file_t f = NO_FILE;
    std::uint64_t size = 0;
    if (open_file_utf8(span.file.c_str(), &f, &size) != file_open::opened) return false;
    out->resize(static_cast<std::size_t>(span.length));
    std::size_t got = 0;
    while (got < out->size()) {
        const long n = read_file_part(f, span.offset + got, out->data() + got, out->size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close_file(f);
    out->resize(got);
    return got == span.length;
}

} // namespace

int main(int argc, char** argv) {
    platform_start();
    if (argc != 2) {
        std::fprintf(stderr, "usage: tag_dump DIR\n");
        return 2;
    }
    music_index index;
    if (!add_music_root(index, argv[1])) {
        std::fprintf(stderr, "not a folder: %s\n", argv[1]);
        return 1;
    }
    music_scanner scanner;
    while (scan_step(scanner, index, 0, {1u << 30, std::chrono::hours(1)}) == 0) {
    }
    std::string out = "{\"index\":";
    write_index_json(index, out);
    out += ",\"covers\":{";
    bool first = true;
    for (const music_track& t : index.tracks) {
        std::string bytes;
        file_span span;
        if (!track_cover(index, t.id, &span) || !cover_of(index, t, &bytes)) continue;
        out += first ? "\"" : ",\"";
        first = false;
        out += t.id + "\":{\"type\":\"" + span.mime + "\",\"length\":" + std::to_string(bytes.size()) +
               ",\"fnv\":\"" + track_id(bytes) + "\"}";
    }
    out += "}}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
