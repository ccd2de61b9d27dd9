// The readiness wait: which of many sockets can be read or written now. One
// backend per file, each over its own data (wait_epoll.cpp: an epoll set on
// Linux; wait_poll.cpp: the system's poll, WSAPoll on Windows); the build
// picks one. A backend makes system calls of its own and calls nothing in
// the platform units.
#pragma once

#include <cstddef>

#include "platform.h"

// Each watched socket carries the caller's tag, below WATCH_LIMIT, which
// comes back when it is ready.
constexpr std::size_t WATCH_LIMIT = 1024;
enum : unsigned { WANT_READ = 1, WANT_WRITE = 2 };

// The backend's name: "epoll", "poll".
const char* wait_name();

// Once, after the sockets are started and before the first watch: makes what
// the backend needs (the epoll set). False after writing the call that failed,
// ": " and the system's reason to standard error ("epoll_create1: ...").
bool wait_start();

// Starts watching `s` for `want` (WANT_* flags), or changes what is watched.
// False when the wait cannot take it (the system is out of memory for it, or
// the tag is not below WATCH_LIMIT): it is then watched as before, if at all.
bool watch(socket_t s, unsigned want, std::size_t tag);

// Stops watching; call before closing the socket, with `closing` when the
// close follows at once.
void unwatch(socket_t s, std::size_t tag, bool closing = false);

// Waits until a watched socket is ready or timeout_ms passes (-1: no limit);
// fills `tags` with the tags of up to `max` ready sockets and returns how
// many. An error or a hang-up counts as ready, whatever was wanted: the next
// receive or send on the socket finds it.
std::size_t wait_ready(std::size_t* tags, std::size_t max, int timeout_ms);
