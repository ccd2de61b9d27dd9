// The readiness wait over one epoll set (Linux): the kernel keeps what is
// watched, so a wait costs nothing per watched socket.
#include "wait.h"

#include <cstdio>
#include <sys/epoll.h>

namespace {

int epoll_set = -1; // made at start
bool in_set[WATCH_LIMIT]; // by tag: added already, so a change is a modification

int native(socket_t s) { return static_cast<int>(s); }

unsigned epoll_events(unsigned want) {
    return ((want & WANT_READ) ? EPOLLIN : 0u) | ((want & WANT_WRITE) ? EPOLLOUT : 0u);
}

} // namespace

const char* wait_name() { return "epoll"; }

bool wait_start() {
    epoll_set = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_set < 0) std::perror("epoll_create1");
    return epoll_set >= 0;
}

bool watch(socket_t s, unsigned want, std::size_t tag) {
    if (tag >= WATCH_LIMIT) return false;
    epoll_event ev{};
    ev.events = epoll_events(want);
    ev.data.u64 = tag;
    // A failed change leaves the socket in the set as it was, a failed add out of it.
    if (epoll_ctl(epoll_set, in_set[tag] ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, native(s), &ev) != 0) return false;
    in_set[tag] = true;
    return true;
}

void unwatch(socket_t s, std::size_t tag, bool closing) {
    if (tag >= WATCH_LIMIT) return;
    // Closing a descriptor takes it out of the set by itself.
    if (!closing) {
        epoll_event ev{};
        epoll_ctl(epoll_set, EPOLL_CTL_DEL, native(s), &ev);
    }
    in_set[tag] = false;
}

std::size_t wait_ready(std::size_t* tags, std::size_t max, int timeout_ms) {
    static epoll_event events[WATCH_LIMIT];
    const int n = epoll_wait(epoll_set, events, static_cast<int>(max < WATCH_LIMIT ? max : WATCH_LIMIT),
                             timeout_ms);
    for (int i = 0; i < n; ++i) tags[i] = static_cast<std::size_t>(events[i].data.u64);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}
