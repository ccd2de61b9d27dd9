// What the platform unit (platform_posix.cpp or platform_windows.cpp) and the
// readiness-wait backend built with it (wait_epoll.cpp or wait_poll.cpp)
// share: the backend's start, and the system's poll over sockets, which the
// platform unit provides and both use. The rest of the program sees only
// platform.h.
#pragma once

#include <cstddef>

#include "platform.h"

#ifdef _WIN32
#include <winsock2.h>
using poll_fd = WSAPOLLFD;
#else
#include <poll.h>
using poll_fd = pollfd;
#endif

// Makes what the backend needs before its first watch; false after writing
// the call that failed and the system's reason to standard error.
bool start_wait();

// poll on POSIX, WSAPoll on Windows: the count of entries with events, 0
// when timeout_ms (-1: no limit) passed, -1 on failure.
int poll_sockets(poll_fd* fds, std::size_t count, int timeout_ms);

inline void poll_entry(poll_fd* p, socket_t s, short events) {
    *p = {};
    p->fd = static_cast<decltype(p->fd)>(s);
    p->events = events;
}

// Whether a connection waits on the listener within timeout_ms (-1: until one does).
inline bool listener_ready(socket_t listener, int timeout_ms) {
    poll_fd p;
    poll_entry(&p, listener, POLLIN);
    return poll_sockets(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN);
}
