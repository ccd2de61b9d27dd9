// The readiness wait over the system's poll (POSIX poll, or WSAPoll on
// Windows, both through poll_sockets): what each tag watches is kept here and
// packed into a poll set on every wait.
#include "platform.h"
#include "platform_wait.h"

namespace {

struct watched {
    socket_t sock = NO_SOCKET;
    unsigned want = 0;
};
watched watching[WATCH_LIMIT];

} // namespace

bool start_wait() { return true; } // nothing to make: the set is packed on every wait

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
        poll_entry(&fds[count], watching[tag].sock,
                   static_cast<short>(((watching[tag].want & WANT_READ) ? POLLIN : 0) |
                                      ((watching[tag].want & WANT_WRITE) ? POLLOUT : 0)));
        tag_of[count++] = tag;
    }
    poll_sockets(fds, count, timeout_ms);
    std::size_t n = 0;
    for (std::size_t i = 0; i < count && n < max; ++i)
        if (fds[i].revents != 0) tags[n++] = tag_of[i];
    return n;
}
