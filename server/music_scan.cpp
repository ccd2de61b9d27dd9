#include "music_scan.h"

#include <algorithm>
#include <string_view>

#include "platform.h"
#include "tag_read.h"
#include "tag_text.h"

namespace {

void collect(void* context, const char* name) {
    auto* names = static_cast<std::vector<std::string>*>(context);
    if (name[0] != '.' && names->size() < MUSIC_DIRECTORY_LIMIT) names->emplace_back(name);
}

// Which folder picture a name is, in the order preferred (1 best), or 0.
int folder_picture(std::string_view name) {
    static const char* const names[] = {"cover.jpg", "folder.jpg", "front.jpg"};
    for (int i = 0; i < 3; ++i)
        if (same_name(name, names[i])) return i + 1;
    return 0;
}

std::string directory_path(const music_index& index, unsigned root, const std::string& rel) {
    const std::string& r = index.roots[root];
    if (rel.empty()) return r;
    return !r.empty() && (r.back() == '/' || r.back() == '\\') ? r + rel : r + "/" + rel;
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

void enter(music_scanner& s, unsigned root, std::string rel, unsigned depth, const path_status& st,
           const std::string& path) {
    // Been here in this pass (a link back up, or a second way in): not again.
    if (depth > MUSIC_DEPTH_LIMIT || !s.entered.insert({st.volume, st.node}).second) return;
    scan_directory d;
    d.root = root;
    d.rel = std::move(rel);
    d.depth = depth;
    if (!list_directory(path.c_str(), collect, &d.names)) {
        s.unlisted = true;
        return;
    }
    std::sort(d.names.begin(), d.names.end());
    int best = 0;
    for (const std::string& n : d.names) {
        const int rank = folder_picture(n);
        if (rank && (!best || rank < best)) {
            best = rank;
            d.cover = n;
        }
    }
    if (!d.cover.empty()) {
        const path_status c = status_of((path + "/" + d.cover).c_str());
        if (c.kind == path_kind::file && c.size > 0) d.cover_size = c.size;
        else d.cover.clear();
    }
    s.stack.push_back(std::move(d));
}

enum class read_result { taken, not_audio, unreadable };

// Reads a file's tags: unreadable when it cannot be opened or read whole
// now, not_audio when its bytes are not of the format its name says.
read_result read_track(music_scanner& s, const std::string& path, audio_format format, track_tags* tags) {
    ++s.files_read;
    if (!open_reader(s.reader, path)) return read_result::unreadable;
    const bool agree = bytes_agree(format, s.reader.src);
    if (agree) read_tags(format, s.reader.src, tags);
    close_reader(s.reader);
    return agree ? read_result::taken : read_result::not_audio;
}

// A file's name without its extension, for a track whose tags have no title.
std::string title_from_name(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot);
    return text_from_utf8(reinterpret_cast<const unsigned char*>(stem.data()), stem.size());
}

struct found_file {
    unsigned root;
    std::string rel, name, path;
    path_status status;
    audio_format format;
    const scan_directory* dir; // for its folder picture
};

void take_file(music_scanner& s, music_index& index, const found_file& f) {
    std::string listed = index.roots.size() > 1 ? std::to_string(f.root) + "/" + f.rel : f.rel;
    const std::uint64_t hash = path_hash(listed);
    const auto known = index.slots.find(hash);
    if (known != index.slots.end()) {
        music_track& t = index.tracks[known->second];
        if (t.path != listed) return; // another path with the same hash: the first keeps it
        if (t.size != f.status.size || t.mtime != f.status.mtime) {
            track_tags tags;
            const read_result r = read_track(s, f.path, f.format, &tags);
            if (r == read_result::not_audio) {
                s.refused_now[listed] = {f.status.size, f.status.mtime};
                return; // no longer audio: dropped at the end of the pass
            }
            if (r == read_result::unreadable) { // kept as it was; read again next pass
                s.order.push_back(known->second);
                return;
            }
            if (tags.title.empty()) tags.title = title_from_name(f.name);
            t.tags = std::move(tags);
            t.size = f.status.size;
            t.mtime = f.status.mtime;
            s.changed = true;
        }
        if (t.folder_cover != f.dir->cover || t.folder_cover_size != f.dir->cover_size) {
            t.folder_cover = f.dir->cover;
            t.folder_cover_size = f.dir->cover_size;
            s.changed = true;
        }
        s.order.push_back(known->second);
        return;
    }
    const auto refused = s.refused.find(listed);
    if (refused != s.refused.end() && refused->second == std::make_pair(f.status.size, f.status.mtime)) {
        s.refused_now.insert(*refused);
        return;
    }
    if (index.tracks.size() >= MUSIC_TRACKS_LIMIT) return;
    music_track t;
    const read_result r = read_track(s, f.path, f.format, &t.tags);
    if (r == read_result::not_audio) s.refused_now[listed] = {f.status.size, f.status.mtime};
    if (r != read_result::taken) return; // an unreadable one is tried again next pass
    if (t.tags.title.empty()) t.tags.title = title_from_name(f.name);
    t.id = track_id(listed);
    t.root = f.root;
    t.rel = f.rel;
    t.path = std::move(listed);
    t.format = f.format;
    t.size = f.status.size;
    t.mtime = f.status.mtime;
    t.folder_cover = f.dir->cover;
    t.folder_cover_size = f.dir->cover_size;
    index.slots.emplace(hash, index.tracks.size());
    s.order.push_back(index.tracks.size());
    index.tracks.push_back(std::move(t));
    s.changed = true;
}

void begin_pass(music_scanner& s, const music_index& index) {
    s.passing = true;
    s.stack.clear();
    s.entered.clear();
    s.order.clear();
    s.changed = false;
    s.unlisted = false;
    s.refused_now.clear();
    for (unsigned r = static_cast<unsigned>(index.roots.size()); r-- > 0;) { // the first root on top
        const path_status st = status_of(index.roots[r].c_str());
        if (st.kind == path_kind::directory) enter(s, r, "", 0, st, index.roots[r]);
    }
}

void end_pass(music_scanner& s, music_index& index, std::int64_t now_ms) {
    // The tracks in the order this pass met them, which leaves out those it
    // did not; when nothing was added or dropped that is the order they
    // have, and nothing moves. With a directory unlisted, those not met
    // follow, kept.
    if (s.unlisted) {
        std::vector<bool> met(index.tracks.size(), false);
        for (std::size_t i : s.order) met[i] = true;
        for (std::size_t i = 0; i < met.size(); ++i)
            if (!met[i]) s.order.push_back(i);
    }
    bool same = s.order.size() == index.tracks.size();
    for (std::size_t i = 0; same && i < s.order.size(); ++i) same = s.order[i] == i;
    if (!same) {
        std::vector<music_track> kept;
        kept.reserve(s.order.size());
        for (std::size_t i : s.order) kept.push_back(std::move(index.tracks[i]));
        index.tracks = std::move(kept);
        index.slots.clear();
        index.slots.reserve(index.tracks.size());
        for (std::size_t i = 0; i < index.tracks.size(); ++i)
            index.slots.emplace(path_hash(index.tracks[i].path), i);
    }
    if (!same || s.changed || !index.complete) ++index.generation;
    s.order.clear();
    s.refused.swap(s.refused_now);
    s.refused_now.clear();
    s.entered.clear();
    s.passing = false;
    s.next_pass_ms = now_ms + MUSIC_RESCAN_MS;
    ++s.passes;
    index.complete = true;
}

} // namespace

bool add_music_root(music_index& index, const std::string& dir) {
    if (index.roots.size() >= MUSIC_ROOTS_LIMIT || dir.empty() || dir.size() > MUSIC_PATH_LIMIT) return false;
    if (status_of(dir.c_str()).kind != path_kind::directory) return false;
    std::vector<std::string> names;
    if (!list_directory(dir.c_str(), collect, &names)) return false;
    std::string root = dir;
    // "music/" and "music" are one root; "/" and "C:\" stay as they are.
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\') && root[root.size() - 2] != ':')
        root.pop_back();
    index.roots.push_back(std::move(root));
    return true;
}

std::int64_t scan_step(music_scanner& s, music_index& index, std::int64_t now_ms, const scan_budget& budget) {
    const auto start = std::chrono::steady_clock::now();
    if (!s.passing) {
        if (now_ms < s.next_pass_ms) return s.next_pass_ms - now_ms;
        begin_pass(s, index);
    }
    for (unsigned done = 0; !s.stack.empty(); ++done) {
        if (done >= budget.entries || std::chrono::steady_clock::now() - start >= budget.time) return 0;
        scan_directory& d = s.stack.back();
        if (d.next == d.names.size()) {
            s.stack.pop_back();
            continue;
        }
        found_file f;
        f.root = d.root;
        f.name = d.names[d.next++];
        f.rel = joined(d.rel, f.name);
        f.path = directory_path(index, d.root, f.rel);
        if (f.path.size() > MUSIC_PATH_LIMIT) continue;
        f.status = status_of(f.path.c_str());
        if (f.status.kind == path_kind::directory) {
            const unsigned depth = d.depth + 1; // `d` may move once a directory is pushed
            enter(s, f.root, f.rel, depth, f.status, f.path);
            continue;
        }
        f.format = format_of_name(f.name);
        if (f.status.kind != path_kind::file || f.format == audio_format::none) continue;
        f.dir = &d;
        take_file(s, index, f);
    }
    end_pass(s, index, now_ms);
    return MUSIC_RESCAN_MS;
}
