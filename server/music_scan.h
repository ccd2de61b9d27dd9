// Keeps a music_index in step with the folders under its roots, in small
// steps that the request loop runs between its other work.
//
// Why steps and not a thread of its own: the loop is the one thread that
// writes to sockets and reads the index, so with steps nothing is shared and
// nothing is locked; the index is only ever seen between two steps, whole.
// A step is bounded in time (a few milliseconds) and the loop waits no
// longer than the step asks, so the page is answered while 10,000 files
// are indexed. The cost is that one slow read (a network share) holds the
// loop for as long as it takes; a new file costs its 64 KiB head and
// usually a read or two more (up to SOURCE_READS_LIMIT: the pages of a
// large picture in an Ogg comment are walked one by one), and an unchanged
// file is not read at all.
//
// A pass walks every root depth first in name order, following symbolic
// links but entering no directory twice (a link back up ends there), and
// skipping names that begin with "."; each file whose extension is one of
// the eight and whose first bytes agree is listed. A file whose size and
// modification time are those of the last pass keeps its tags unread. Files
// not met again are dropped when the pass ends. A file or directory that
// cannot be opened for now (no descriptors left) is not taken for gone: a
// listed track keeps what it had, and an unlisted one is tried again. A new pass begins
// MUSIC_RESCAN_MS after the last one ended, so a change shows within about
// a second plus one pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "music_file.h"
#include "music_index.h"

constexpr std::int64_t MUSIC_RESCAN_MS = 1000;
constexpr unsigned MUSIC_DEPTH_LIMIT = 32;           // directories within a root
constexpr std::size_t MUSIC_DIRECTORY_LIMIT = 100000; // entries looked at in one directory

struct scan_budget {
    unsigned entries;                 // directory entries looked at, at most
    std::chrono::microseconds time;   // and no longer than this
};
// What the loop gives each step.
constexpr scan_budget MUSIC_STEP = {4096, std::chrono::microseconds(4000)};

struct scan_directory {
    unsigned root;
    std::string rel;                // "" for the root itself, else "a/b"
    std::vector<std::string> names; // sorted
    std::size_t next = 0;
    std::string cover;              // the folder picture here, or ""
    std::uint64_t cover_size = 0;
    unsigned depth = 0;
};

struct music_scanner {
    bool passing = false;
    std::int64_t next_pass_ms = 0;
    std::vector<scan_directory> stack;
    std::set<std::pair<std::uint64_t, std::uint64_t>> entered; // directories of this pass
    std::vector<std::size_t> order;        // the tracks found in this pass, as found
    bool changed = false;                  // a track of this pass was added or changed
    // A directory of this pass could not be listed (the system was out of
    // descriptors, say): tracks it did not meet are kept, not dropped, until
    // a pass that lists everything.
    bool unlisted = false;
    // Files of the last pass that were not taken (not audio by their bytes),
    // by their path, with their size and time: not read again while unchanged.
    std::unordered_map<std::string, std::pair<std::uint64_t, std::int64_t>> refused, refused_now;
    file_reader reader;
    // Counts, for tests and the bench.
    std::uint64_t files_read = 0, passes = 0;
};

// Adds a root directory; false when it is not a directory that can be
// listed, or when there are MUSIC_ROOTS_LIMIT already.
bool add_music_root(music_index& index, const std::string& dir);

// Runs one step at `now_ms` (a steady clock's milliseconds) within `budget`.
// Returns how many milliseconds the caller may wait before the next step:
// 0 while a pass is under way.
std::int64_t scan_step(music_scanner& s, music_index& index, std::int64_t now_ms,
                       const scan_budget& budget = MUSIC_STEP);
