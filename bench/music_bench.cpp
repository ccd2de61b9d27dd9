// The music index's costs on one tree, in one process per measurement so
// that each has its own peak RSS:
//
//   music_bench scan TREE   first full scan in the loop's steps, then an
//                           unchanged rescan, index.json and index.m3u8
//   music_bench walk TREE   the floor: list every directory, stat every
//                           entry, open each file and read its first 64 KiB
//
// Prints "key value" lines for bench/music.sh.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music_index.h"
#include "music_lists.h"
#include "music_scan.h"
#include "platform.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

long peak_rss_kib() {
#ifndef _WIN32
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
#else
    return -1;
#endif
}

std::int64_t now_ms() {
    const auto since = clock_type::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

int scan(const char* tree) {
    music_index index;
    if (!add_music_root(index, tree)) return 1;
    music_scanner scanner;
    // The first pass, in the steps the loop would run, timing the longest.
    const auto start = clock_type::now();
    double longest = 0;
    unsigned steps = 0;
    for (;;) {
        const auto step = clock_type::now();
        const std::int64_t wait = scan_step(scanner, index, now_ms());
        longest = std::max(longest, ms_since(step));
        ++steps;
        if (wait > 0) break;
    }
    const double first = ms_since(start);
    // An unchanged pass, as the next one after the wait would be.
    const std::uint64_t read_before = scanner.files_read;
    scanner.next_pass_ms = 0;
    const auto again = clock_type::now();
    while (scan_step(scanner, index, now_ms()) == 0) {
    }
    const double rescan = ms_since(again);
    const long scanned_rss = peak_rss_kib(); // the index and the scanner, before either answer
    std::string json, m3u8;
    const auto j = clock_type::now();
    write_index_json(index, json);
    const double json_ms = ms_since(j);
    const auto m = clock_type::now();
    write_index_m3u8(index, 8765, m3u8);
    const double m3u8_ms = ms_since(m);
    std::printf("tracks %zu\nfirst_scan_ms %.1f\nsteps %u\nlongest_step_ms %.2f\nrescan_ms %.1f\n",
                index.tracks.size(), first, steps, longest, rescan);
    std::printf("rescan_files_read %llu\njson_ms %.2f\njson_bytes %zu\nm3u8_ms %.2f\nm3u8_bytes %zu\n",
                static_cast<unsigned long long>(scanner.files_read - read_before), json_ms, json.size(),
                m3u8_ms, m3u8.size());
    std::printf("scanned_rss_kib %ld\npeak_rss_kib %ld\n", scanned_rss, peak_rss_kib());
    return 0;
}

struct walk_state {
    std::vector<std::string> names;
};

void collect(void* context, const char* name) { static_cast<walk_state*>(context)->names.emplace_back(name); }

void walk_dir(const std::string& dir, std::vector<unsigned char>& buf, std::size_t* files,
              std::uint64_t* bytes) {
    walk_state w;
    if (!list_directory(dir.c_str(), collect, &w)) return;
    for (const std::string& n : w.names) {
        if (n[0] == '.') continue;
        const std::string path = dir + "/" + n;
        const path_status st = status_of(path.c_str());
        if (st.kind == path_kind::directory) {
            walk_dir(path, buf, files, bytes);
        } else if (st.kind == path_kind::file) {
            file_t f = NO_FILE;
            std::uint64_t size = 0;
            if (open_file_utf8(path.c_str(), &f, &size) != file_open::opened) continue;
            const long got = read_file_part(f, 0, buf.data(), buf.size());
            close_file(f);
            ++*files;
            if (got > 0) *bytes += static_cast<std::uint64_t>(got);
        }
    }
}

int walk(const char* tree) {
    std::vector<unsigned char> buf(64 * 1024);
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    const auto start = clock_type::now();
    walk_dir(tree, buf, &files, &bytes);
    std::printf("files %zu\nwalk_ms %.1f\nwalk_bytes %llu\npeak_rss_kib %ld\n", files, ms_since(start),
                static_cast<unsigned long long>(bytes), peak_rss_kib());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    platform_start();
    if (argc == 3 && std::strcmp(argv[1], "scan") == 0) return scan(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "walk") == 0) return walk(argv[2]);
    std::fprintf(stderr, "usage: music_bench scan|walk TREE\n");
    return 2;
}
