#include "loop.h"

#include <chrono>
#include <cstring>

#include "answer.h"
#include "request.h"

namespace {

// Past this many open connections the loop stops accepting until one closes;
// the rest wait in the listen backlog. Each costs a socket and maybe a file.
constexpr std::size_t MAX_CONNECTIONS = 256;
// A connection that sends nothing for this long is closed, so spare
// connections a browser opens and never uses do not pile up.
constexpr auto IDLE_LIMIT = std::chrono::seconds(10);
// One read per request, and the buffer always ends in a zero byte.
constexpr std::size_t REQUEST_SIZE = 4096;
// A file answer sends at most this much per turn of the loop (about a
// millisecond on loopback), so one fast reader of a large file cannot keep
// the loop from the others; smaller turns cost throughput.
constexpr std::size_t FILE_TURN = 4 * 1024 * 1024;

using clock = std::chrono::steady_clock;

enum class phase { free, reading, writing };

// The listener's tag; connections are tagged with their slot.
constexpr std::size_t LISTENER_TAG = MAX_CONNECTIONS;
static_assert(LISTENER_TAG < WATCH_LIMIT);

struct connection {
    phase state;
    socket_t sock;
    unsigned watching;               // what the readiness wait watches it for; 0: nothing
    clock::time_point idle_deadline; // while reading
    answer reply;
    std::size_t head_sent;
    std::size_t body_sent;
    std::uint64_t file_sent;
};

connection conns[MAX_CONNECTIONS];
std::size_t open_count;
char request[REQUEST_SIZE];

std::size_t slot_of(const connection& c) { return static_cast<std::size_t>(&c - conns); }

// Only a connection that has to wait is watched, so one answered at once
// never costs a change to the watched set.
void wait_until(connection& c, unsigned want) {
    if (c.watching == want) return;
    watch(c.sock, want, slot_of(c));
    c.watching = want;
}

void finish(connection& c) {
    release(&c.reply);
    if (c.watching) unwatch(c.sock, slot_of(c));
    close_socket(c.sock);
    c.state = phase::free;
    c.sock = NO_SOCKET;
    c.watching = 0;
    --open_count;
}

// Sends what the socket takes now; closes once the answer is complete or
// cannot be completed.
void write_answer(connection& c) {
    answer& a = c.reply;
    bool gone = false;
    if (c.head_sent < a.head_len || c.body_sent < a.body_len) {
        const std::size_t head_left = a.head_len - c.head_sent;
        const std::size_t sent = send_all(c.sock, reinterpret_cast<const unsigned char*>(a.head) + c.head_sent,
                                          head_left, a.body + c.body_sent, a.body_len - c.body_sent, &gone);
        const std::size_t to_head = sent < head_left ? sent : head_left;
        c.head_sent += to_head;
        c.body_sent += sent - to_head;
        if (gone) return finish(c);
        if (c.head_sent < a.head_len || c.body_sent < a.body_len) return wait_until(c, WANT_WRITE);
    }
    for (std::size_t turn = 0; a.file && c.file_sent < a.file_len;) {
        if (turn >= FILE_TURN) return wait_until(c, WANT_WRITE); // the others' turn
        const std::uint64_t left = a.file_len - c.file_sent;
        const std::size_t room = FILE_TURN - turn;
        const long n = send_file_part(c.sock, a.file, a.file_start + c.file_sent,
                                      left < room ? static_cast<std::size_t>(left) : room);
        if (n < 0) return finish(c); // the peer has gone, or the file stopped reading
        if (n == 0) return wait_until(c, WANT_WRITE);
        c.file_sent += static_cast<std::uint64_t>(n);
        turn += static_cast<std::size_t>(n);
    }
    finish(c);
}

// Reads the request once and decides the whole answer from those bytes; a
// connection with nothing to read yet keeps waiting.
void read_request(connection& c) {
    std::memset(request, 0, sizeof request);
    const long n = receive_some(c.sock, request, sizeof request - 1);
    if (n == RECEIVE_LATER) return wait_until(c, WANT_READ);
    answer_request(request, n > 0 ? static_cast<std::size_t>(n) : 0, &c.reply);
    if (c.reply.silent) return finish(c);
    c.state = phase::writing;
    c.head_sent = c.body_sent = 0;
    c.file_sent = 0;
    write_answer(c); // a fresh connection has room: start at once
}

// A new connection is read at once: a local browser's request is usually
// there already, which saves a trip through the wait.
void start(connection& c, socket_t s) {
    c.state = phase::reading;
    c.sock = s;
    c.watching = 0;
    c.idle_deadline = clock::now() + IDLE_LIMIT;
    ++open_count;
    read_request(c);
}

// Takes what waits in the backlog while there is room. A connection answered
// at once frees its slot for the next; the count bounds one pass so that
// waiting answers are not starved.
void accept_waiting(socket_t listener) {
    std::size_t slot = 0;
    for (std::size_t accepted = 0; accepted < MAX_CONNECTIONS; ++accepted) {
        while (slot < MAX_CONNECTIONS && conns[slot].state != phase::free) ++slot;
        if (slot == MAX_CONNECTIONS) return;
        const socket_t s = accept_connection(listener);
        if (s == NO_SOCKET) return;
        start(conns[slot], s);
    }
}

int timeout_ms(clock::time_point now) {
    bool any = false;
    clock::time_point soonest{};
    for (const connection& c : conns)
        if (c.state == phase::reading && (!any || c.idle_deadline < soonest)) {
            soonest = c.idle_deadline;
            any = true;
        }
    if (!any) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

} // namespace

std::size_t send_all(socket_t s, const unsigned char* first, std::size_t first_len,
                     const unsigned char* second, std::size_t second_len, bool* gone) {
    std::size_t sent = 0;
    const std::size_t total = first_len + second_len;
    while (sent < total) {
        const long n = sent < first_len
                           ? send_some(s, first + sent, first_len - sent, second, second_len)
                           : send_some(s, second + (sent - first_len), total - sent, nullptr, 0);
        if (n < 0) *gone = true;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

void serve_forever(socket_t listener) {
    for (connection& c : conns) c.sock = NO_SOCKET;
    static ready_socket ready[MAX_CONNECTIONS + 1];
    bool listening = false;
    for (;;) {
        // At the cap the listener is not watched: the rest wait in the backlog.
        if (listening != (open_count < MAX_CONNECTIONS)) {
            listening = !listening;
            if (listening) watch(listener, WANT_READ, LISTENER_TAG);
            else unwatch(listener, LISTENER_TAG);
        }
        const std::size_t n = wait_ready(ready, MAX_CONNECTIONS + 1, timeout_ms(clock::now()));
        bool backlog = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (ready[i].tag == LISTENER_TAG) {
                backlog = true; // after the others, so no slot is reused under them
                continue;
            }
            connection& c = conns[ready[i].tag];
            if (c.state == phase::reading) read_request(c);
            else if (c.state == phase::writing) write_answer(c);
        }
        const clock::time_point now = clock::now();
        for (connection& c : conns)
            if (c.state == phase::reading && now >= c.idle_deadline) finish(c);
        if (backlog) accept_waiting(listener);
    }
}
