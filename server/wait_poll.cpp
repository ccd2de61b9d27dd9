// The readiness wait over the system's poll: POSIX poll, or WSAPoll on
// Windows, the same call under other names. What each tag watches is kept
// here and packed into a poll set on every wait.
#include "wait.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace {

#ifdef _WIN32
using poll_fd = WSAPOLLFD;
int poll_all(poll_fd* fds, std::size_t count, int timeout_ms) {
    return WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
}
#else
using poll_fd = pollfd;
int poll_all(poll_fd* fds, std::size_t count, int timeout_ms) {
    return poll(fds, static_cast<nfds_t>(count), timeout_ms);
}
#endif

struct watched {
    socket_t sock = NO_SOCKET;
    unsigned want = 0;
};
watched watching[WATCH_LIMIT];

} // namespace

const char* wait_name() { return "poll"; }

bool wait_start() { return true; } // nothing to make: the set is packed on every wait

bool watch(socket_t s, unsigned want, std::size_t tag) {
    if (tag >= WATCH_LIMIT) return false;
    watching[tag] = {s, want};
    return true;
}

void unwatch(socket_t, std::size_t tag, bool) {
    if (tag < WATCH_LIMIT) watching[tag] = {};
}

std::size_t wait_ready(std::size_t* tags, std::size_t max, int timeout_ms) {
    static poll_fd fds[WATCH_LIMIT];
    static std::size_t tag_of[WATCH_LIMIT];
    std::size_t count = 0;
    for (std::size_t tag = 0; tag < WATCH_LIMIT; ++tag) {
        if (watching[tag].sock == NO_SOCKET) continue;
        fds[count] = {};
        fds[count].fd = static_cast<decltype(fds[count].fd)>(watching[tag].sock);
        fds[count].events = static_cast<short>(((watching[tag].want & WANT_READ) ? POLLIN : 0) |
                                               ((watching[tag].want & WANT_WRITE) ? POLLOUT : 0));
        tag_of[count++] = tag;
    }
    poll_all(fds, count, timeout_ms);
    std::size_t n = 0;
    for (std::size_t i = 0; i < count && n < max; ++i)
        if (fds[i].revents != 0) tags[n++] = tag_of[i];
    return n;
}
