#include "music_file.h"

namespace {

long read_at(void* context, std::uint64_t offset, void* buf, std::size_t len) {
    return read_file_part(*static_cast<file_t*>(context), offset, buf, len);
}

} // namespace

bool open_reader(file_reader& r, const std::string& path) {
    close_reader(r);
    std::uint64_t size = 0;
    if (open_file_utf8(path.c_str(), &r.file, &size) != file_open::opened) return false;
    r.head.resize(MUSIC_HEAD_BYTES);
    r.window.resize(SOURCE_WINDOW);
    const std::size_t want = size < MUSIC_HEAD_BYTES ? static_cast<std::size_t>(size) : MUSIC_HEAD_BYTES;
    std::size_t got = 0;
    while (got < want) { // a read may stop short of what is asked
        const long n = read_file_part(r.file, got, r.head.data() + got, want - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < want) {
        close_reader(r);
        return false;
    }
    r.src = tag_source{};
    r.src.size = size;
    r.src.head = r.head.data();
    r.src.head_len = got;
    r.src.read_at = read_at;
    r.src.context = &r.file;
    r.src.window = r.window.data();
    return true;
}

void close_reader(file_reader& r) {
    close_file(r.file);
    r.file = NO_FILE;
}
