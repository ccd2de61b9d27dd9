#include "music_index.h"

#include <algorithm>

#include "music_file.h"
#include "tag_read.h"

std::uint64_t path_hash(std::string_view path) {
    // FNV-1a: stable across runs and systems, and at 64 bits two paths of
    // one library meet by chance about once in 10^11 libraries of 10,000
    // tracks (the scanner then keeps the first).
    std::uint64_t h = 0xcbf29ce484222325u;
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3u;
    }
    return h;
}

std::string track_id(std::string_view path) {
    static const char digits[] = "0123456789abcdef";
    std::uint64_t h = path_hash(path);
    std::string id(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) id[static_cast<std::size_t>(i)] = digits[h & 15];
    return id;
}

const music_track* find_track(const music_index& index, std::string_view id) {
    if (id.size() != 16) return nullptr;
    std::uint64_t h = 0;
    for (char c : id) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return nullptr; // ids are written in lower case only
        h = h << 4 | static_cast<unsigned>(digit);
    }
    const auto it = index.slots.find(h);
    return it == index.slots.end() ? nullptr : &index.tracks[it->second];
}

const music_track* find_path(const music_index& index, std::string_view path) {
    const auto it = index.slots.find(path_hash(path));
    if (it == index.slots.end() || index.tracks[it->second].path != path) return nullptr;
    return &index.tracks[it->second];
}

std::string file_path(const music_index& index, const music_track& t) {
    const std::string& root = index.roots[t.root];
    if (!root.empty() && (root.back() == '/' || root.back() == '\\')) return root + t.rel;
    return root + "/" + t.rel;
}

bool track_file(const music_index& index, std::string_view id, file_span* out) {
    const music_track* t = find_track(index, id);
    if (!t) return false;
    *out = file_span{file_path(index, *t), 0, t->size, audio_mime(t->format), false};
    return true;
}

bool track_cover(const music_index& index, std::string_view id, file_span* out) {
    const music_track* t = find_track(index, id);
    if (!t) return false;
    const picture_ref& pic = t->tags.cover;
    if (pic.coding != picture_coding::none) {
        const bool decode = pic.coding != picture_coding::plain;
        *out = file_span{file_path(index, *t), pic.offset, pic.length, pic.mime, decode};
        return true;
    }
    if (t->folder_cover.empty()) return false;
    std::string file = file_path(index, *t);
    const std::size_t slash = file.find_last_of('/');
    file.replace(slash + 1, std::string::npos, t->folder_cover);
    *out = file_span{std::move(file), 0, t->folder_cover_size, "image/jpeg", false};
    return true;
}

bool cover_bytes(const music_index& index, std::string_view id, std::string* out, std::size_t limit) {
    const music_track* t = find_track(index, id);
    if (!t || t->tags.cover.coding == picture_coding::none) return false;
    file_reader r;
    if (!open_reader(r, file_path(index, *t))) return false;
    const bool ok = picture_bytes(r.src, t->tags.cover, out, limit);
    close_reader(r);
    return ok;
}
