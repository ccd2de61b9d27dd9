// The music folders while the server runs: one index kept in step by the
// scanner, in steps the request loop runs between its events, and the
// answers of the music routes read from it. With no folder started, the
// routes' rows are switched off and the loop gets no work from here.
#pragma once

#include <cstdint>

#include "answer.h"
#include "routes.h"

// Starts indexing `folders` (UTF-8 paths); the lists' addresses name `port`.
// False, with *refused set to the first folder that is not a directory that
// can be listed, when one is not: the program stops then, before it binds.
bool music_start(const char* const* folders, int count, int port, const char** refused);

// Whether music folders were started: the music routes' rows count only then.
bool music_on();

// Runs one step of the scan at `now_ms` (a steady clock's milliseconds).
// Returns how many milliseconds the loop may wait before the next one: 0
// while a pass is under way; -1 (no limit) when no music folder was started.
std::int64_t music_work(std::int64_t now_ms);

// The sources of the music routes (file_source::find). The name is what
// follows the route's prefix, cut at "?": an id for a track or a cover,
// empty for the lists. Nothing in it is ever joined to a path: an id is
// looked up in the index, which gives the path.
void find_music_track(const file_source& source, const char* name, const char* content_type, answer* a);
void find_music_cover(const file_source& source, const char* name, const char* content_type, answer* a);
void find_music_json(const file_source& source, const char* name, const char* content_type, answer* a);
void find_music_m3u8(const file_source& source, const char* name, const char* content_type, answer* a);

// Bodies built in memory (the lists, decoded covers) that answers still
// send, and their bytes: for tests.
std::size_t music_held_bodies();
