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
// Files are streamed in pieces of this size: memory does not grow with the
// file, and the first byte leaves at once.
constexpr std::size_t CHUNK_SIZE = 64 * 1024;
// One read per request, and the buffer always ends in a zero byte.
constexpr std::size_t REQUEST_SIZE = 4096;

using clock = std::chrono::steady_clock;

enum class phase { free, reading, writing };

struct connection {
    phase state;
    socket_t sock;
    clock::time_point idle_deadline; // while reading
    answer reply;
    std::size_t head_sent;
    std::size_t body_sent;
    std::uint64_t file_sent;         // bytes of the file that left the chunk
    std::size_t chunk_start, chunk_end;
};

connection conns[MAX_CONNECTIONS];
unsigned char chunks[MAX_CONNECTIONS][CHUNK_SIZE]; // touched only by file answers
char request[REQUEST_SIZE];

void finish(connection& c) {
    release(&c.reply);
    close_socket(c.sock);
    c.state = phase::free;
    c.sock = NO_SOCKET;
}

void start(connection& c, socket_t s) {
    c.state = phase::reading;
    c.sock = s;
    c.idle_deadline = clock::now() + IDLE_LIMIT;
}

// Reads the request once and decides the whole answer from those bytes.
void read_request(connection& c) {
    std::memset(request, 0, sizeof request);
    const long n = receive_some(c.sock, request, sizeof request - 1);
    answer_request(request, n > 0 ? static_cast<std::size_t>(n) : 0, &c.reply);
    if (c.reply.silent) return finish(c);
    c.state = phase::writing;
    c.head_sent = c.body_sent = 0;
    c.file_sent = 0;
    c.chunk_start = c.chunk_end = 0;
}

// Sends the rest of data[0, len) after `sent`; true once all of it has gone.
bool send_rest(socket_t s, const unsigned char* data, std::size_t len, std::size_t& sent, bool* gone) {
    sent += send_all(s, data + sent, len - sent, gone);
    return sent == len;
}

// Streams the file through the connection's chunk; true once all of it has
// gone. A read that delivers nothing (an error, or the file was cut short)
// ends the answer as if the peer had gone.
bool send_file(connection& c, unsigned char* chunk, bool* gone) {
    answer& a = c.reply;
    while (a.file) {
        if (c.chunk_start == c.chunk_end) {
            const std::uint64_t left = a.file_len - c.file_sent;
            if (left == 0) return true;
            const std::size_t want = left < CHUNK_SIZE ? static_cast<std::size_t>(left) : CHUNK_SIZE;
            c.chunk_start = 0;
            c.chunk_end = std::fread(chunk, 1, want, a.file);
            if (c.chunk_end == 0) {
                *gone = true;
                return false;
            }
        }
        const std::size_t before = c.chunk_start;
        const bool all = send_rest(c.sock, chunk, c.chunk_end, c.chunk_start, gone);
        c.file_sent += c.chunk_start - before;
        if (!all) return false; // the socket is full (or gone); wait for room
    }
    return true;
}

// Sends what the socket takes now; closes once the answer is complete or
// cannot be completed.
void write_answer(connection& c, unsigned char* chunk) {
    answer& a = c.reply;
    bool gone = false;
    const bool done = send_rest(c.sock, reinterpret_cast<const unsigned char*>(a.head), a.head_len,
                                c.head_sent, &gone) &&
                      send_rest(c.sock, a.body, a.body_len, c.body_sent, &gone) &&
                      send_file(c, chunk, &gone);
    if (done || gone) finish(c);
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

std::size_t send_all(socket_t s, const unsigned char* data, std::size_t len, bool* gone) {
    std::size_t sent = 0;
    while (sent < len) {
        const long n = send_some(s, data + sent, len - sent);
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
            if (c.state == phase::reading) {
                if (!ready) {
                    if (now >= c.idle_deadline) finish(c);
                    continue;
                }
                read_request(c);
                // A fresh connection has room to send: start at once.
                if (c.state == phase::writing) write_answer(c, chunks[slot_of[e]]);
            } else if (ready) {
                write_answer(c, chunks[slot_of[e]]);
            }
        }
        if (accepting && entries[count - 1].ready) {
            for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
                if (conns[i].state != phase::free) continue;
                const socket_t s = accept_connection(listener);
                if (s == NO_SOCKET) break;
                start(conns[i], s);
            }
        }
    }
}
