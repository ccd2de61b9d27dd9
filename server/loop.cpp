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
// Files leave in parts of at most this much per call, so one fast reader
// cannot keep the loop from the others for long.
constexpr std::size_t FILE_PART = 1024 * 1024;

using clock = std::chrono::steady_clock;

enum class phase { free, reading, writing };

struct connection {
    phase state;
    socket_t sock;
    clock::time_point idle_deadline; // while reading
    answer reply;
    std::size_t head_sent;
    std::size_t body_sent;
    std::uint64_t file_sent;
};

connection conns[MAX_CONNECTIONS];
char request[REQUEST_SIZE];

void finish(connection& c) {
    release(&c.reply);
    close_socket(c.sock);
    c.state = phase::free;
    c.sock = NO_SOCKET;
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
        if (c.head_sent < a.head_len || c.body_sent < a.body_len) return; // wait for room
    }
    while (a.file && c.file_sent < a.file_len) {
        const std::uint64_t left = a.file_len - c.file_sent;
        const long n = send_file_part(c.sock, a.file, c.file_sent,
                                      left < FILE_PART ? static_cast<std::size_t>(left) : FILE_PART);
        if (n < 0) return finish(c); // the peer has gone, or the file stopped reading
        if (n == 0) return;          // wait for room
        c.file_sent += static_cast<std::uint64_t>(n);
    }
    finish(c);
}

// Reads the request once and decides the whole answer from those bytes; a
// connection with nothing to read yet keeps waiting.
void read_request(connection& c) {
    std::memset(request, 0, sizeof request);
    const long n = receive_some(c.sock, request, sizeof request - 1);
    if (n == RECEIVE_LATER) return;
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
    c.idle_deadline = clock::now() + IDLE_LIMIT;
    read_request(c);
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
    static poll_entry entries[MAX_CONNECTIONS + 1];
    static std::size_t slot_of[MAX_CONNECTIONS + 1];
    for (;;) {
        std::size_t count = 0, open = 0;
        for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
            if (conns[i].state == phase::free) continue;
            ++open;
            slot_of[count] = i;
            entries[count++] = {conns[i].sock, conns[i].state == phase::reading ? WANT_READ : WANT_WRITE, 0};
        }
        const bool accepting = open < MAX_CONNECTIONS;
        if (accepting) entries[count++] = {listener, WANT_READ, 0};

        wait_for(entries, count, timeout_ms(clock::now()));
        const clock::time_point now = clock::now();

        const std::size_t served = accepting ? count - 1 : count;
        for (std::size_t e = 0; e < served; ++e) {
            connection& c = conns[slot_of[e]];
            const unsigned ready = entries[e].ready;
            if (!ready) {
                if (c.state == phase::reading && now >= c.idle_deadline) finish(c);
            } else if (c.state == phase::reading) {
                read_request(c);
            } else {
                write_answer(c);
            }
        }
        if (accepting && entries[count - 1].ready) {
            // A connection answered at once frees its slot for the next; the
            // count bounds one pass so waiting answers are not starved.
            std::size_t slot = 0;
            for (std::size_t accepted = 0; accepted < MAX_CONNECTIONS; ++accepted) {
                while (slot < MAX_CONNECTIONS && conns[slot].state != phase::free) ++slot;
                if (slot == MAX_CONNECTIONS) break;
                const socket_t s = accept_connection(listener);
                if (s == NO_SOCKET) break;
                start(conns[slot], s);
            }
        }
    }
}
