#include "loop.h"

#include <chrono>
#include <cstring>

#include "answer.h"
#include "head.h"
#include "request.h"
#include "wait.h"

namespace {

// Past this many open connections a new one takes the slot of the connection
// idle longest in reading; with none of those, the rest wait in the listen
// backlog. Each costs a socket and maybe a file.
constexpr std::size_t MAX_CONNECTIONS = 256;
// A connection that sends nothing for this long is closed, so spare
// connections a browser opens and never uses do not pile up; one whose head
// is still arriving by then is answered from what arrived.
constexpr auto IDLE_LIMIT = std::chrono::seconds(10);
// A head that stops arriving for this long without its blank line is
// answered from what arrived, as a request cut short is.
constexpr auto HEAD_PAUSE = std::chrono::milliseconds(500);
// An answer the peer takes nothing of for this long is given up, so readers
// that never read cannot hold every slot.
constexpr auto STALL_LIMIT = std::chrono::seconds(30);
// After an answer that left input unread, the sending side is shut and the
// rest is read and dropped, for at most this long and this much, before the
// close: closing with unread input would reset the connection and throw
// away the end of the answer still on its way.
constexpr auto LINGER_LIMIT = std::chrono::seconds(5);
constexpr std::size_t LINGER_BYTES = 1024 * 1024;
// Out of descriptors at accept, accepting rests this long instead of failing
// again at once for ever.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);
// A file answer sends at most this much per turn of the loop (about a
// millisecond on loopback), so one fast reader of a large file cannot keep
// the loop from the others' deadlines; smaller turns cost throughput.
constexpr std::size_t FILE_TURN = 4 * 1024 * 1024;
// Within a turn the file goes in pieces of this size, and the turn ends
// early after a piece when a request or a new connection is ready: a page
// asked for during a large download then waits a quarter of a millisecond,
// not a whole turn, while a download pays only one look per piece.
constexpr std::size_t FILE_PIECE = 1024 * 1024;
static_assert(FILE_TURN % FILE_PIECE == 0);

using clock = std::chrono::steady_clock;

enum class phase { free, reading, writing, lingering };

// The listener's tag; connections are tagged with their slot.
constexpr std::size_t LISTENER_TAG = MAX_CONNECTIONS;
static_assert(LISTENER_TAG < WATCH_LIMIT);

struct connection {
    phase state;
    socket_t sock;
    unsigned watching;             // what the readiness wait watches it for; 0: nothing
    clock::time_point opened;      // the idle limit counts from the accept
    clock::time_point last_input;  // the latest bytes from the peer, or the accept
    clock::time_point deadline;    // when the phase's time is up
    std::size_t received;          // bytes of the head in its buffer; lingering: bytes dropped
    std::size_t searched;          // of those, known to hold no end of the head
    bool linger;                   // the peer may still be sending when the answer is done
    answer reply;
    std::size_t head_sent;
    std::size_t body_sent;
    std::uint64_t file_sent;
    std::size_t due_at;            // its place in the deadline heap; NOWHERE: none
    std::size_t idle_prev, idle_next; // its neighbours in the idle order
    bool in_idle;
};

connection conns[MAX_CONNECTIONS];
// Each slot's request head, followed by a zero byte; after the answer, room
// for what is drained. Only the pages that bytes reach are ever touched.
char heads[MAX_CONNECTIONS][HEAD_LIMIT + 1];
clock::time_point accept_resumes; // accepting rests until then

std::size_t slot_of(const connection& c) { return static_cast<std::size_t>(&c - conns); }

constexpr std::size_t NOWHERE = MAX_CONNECTIONS;

// The open connections' deadlines as a binary heap of slots, soonest first,
// so neither the wait's timeout nor the expiry needs a pass over every slot.
std::size_t due[MAX_CONNECTIONS];
std::size_t due_count;

bool due_before(std::size_t a, std::size_t b) { return conns[due[a]].deadline < conns[due[b]].deadline; }

void due_swap(std::size_t a, std::size_t b) {
    const std::size_t t = due[a];
    due[a] = due[b];
    due[b] = t;
    conns[due[a]].due_at = a;
    conns[due[b]].due_at = b;
}

void due_fix(std::size_t i) {
    while (i > 0 && due_before(i, (i - 1) / 2)) {
        due_swap(i, (i - 1) / 2);
        i = (i - 1) / 2;
    }
    for (;;) {
        const std::size_t l = 2 * i + 1, r = l + 1;
        std::size_t least = i;
        if (l < due_count && due_before(l, least)) least = l;
        if (r < due_count && due_before(r, least)) least = r;
        if (least == i) return;
        due_swap(i, least);
        i = least;
    }
}

void set_deadline(connection& c, clock::time_point when) {
    c.deadline = when;
    if (c.due_at == NOWHERE) {
        c.due_at = due_count;
        due[due_count++] = slot_of(c);
    }
    due_fix(c.due_at);
}

void drop_deadline(connection& c) {
    if (c.due_at == NOWHERE) return;
    const std::size_t i = c.due_at;
    due_swap(i, --due_count);
    c.due_at = NOWHERE;
    if (i < due_count) due_fix(i);
}

// Connections waiting for input (reading their request, or draining after
// the answer), oldest input first: the one idle longest, which makes room at
// the cap, is the first.
std::size_t idle_first = NOWHERE, idle_last = NOWHERE;

void idle_remove(connection& c) {
    if (!c.in_idle) return;
    (c.idle_prev == NOWHERE ? idle_first : conns[c.idle_prev].idle_next) = c.idle_next;
    (c.idle_next == NOWHERE ? idle_last : conns[c.idle_next].idle_prev) = c.idle_prev;
    c.in_idle = false;
}

// Into its place by last_input, found from the newest end: fresh input is
// always newest, so only a connection starting to drain looks further.
void idle_insert(connection& c) {
    idle_remove(c);
    std::size_t after = idle_last;
    while (after != NOWHERE && c.last_input < conns[after].last_input) after = conns[after].idle_prev;
    c.idle_prev = after;
    c.idle_next = after == NOWHERE ? idle_first : conns[after].idle_next;
    (c.idle_prev == NOWHERE ? idle_first : conns[c.idle_prev].idle_next) = slot_of(c);
    (c.idle_next == NOWHERE ? idle_last : conns[c.idle_next].idle_prev) = slot_of(c);
    c.in_idle = true;
}

// Free slots as a stack; the others hold open connections.
std::size_t free_slots[MAX_CONNECTIONS];
std::size_t free_count;

std::size_t open_count() { return MAX_CONNECTIONS - free_count; }

void finish(connection& c) {
    release(&c.reply);
    if (c.watching) unwatch(c.sock, slot_of(c), true);
    close_socket(c.sock);
    drop_deadline(c);
    idle_remove(c);
    c.state = phase::free;
    c.sock = NO_SOCKET;
    c.watching = 0;
    free_slots[free_count++] = slot_of(c);
}

// Only a connection that has to wait is watched, so one answered at once
// never costs a change to the watched set. One the wait cannot take would
// never be served: it is closed.
void wait_until(connection& c, unsigned want) {
    if (c.watching == want) return;
    if (!watch(c.sock, want, slot_of(c))) return finish(c);
    c.watching = want;
}

// The connection that has waited longest for input: one that never sent its
// request, or one draining the rest after its answer.
connection* idlest() { return idle_first == NOWHERE ? nullptr : &conns[idle_first]; }

connection* free_slot() { return free_count ? &conns[free_slots[--free_count]] : nullptr; }

void start_linger(connection& c) {
    release(&c.reply);
    shutdown_send(c.sock);
    c.state = phase::lingering;
    c.received = 0;
    set_deadline(c, clock::now() + LINGER_LIMIT);
    idle_insert(c);
    wait_until(c, WANT_READ);
}

void answer_done(connection& c) {
    if (c.linger) start_linger(c);
    else finish(c);
}

// Waits for room to send; an answer that moved bytes gets its time anew.
void wait_to_write(connection& c, bool moved) {
    if (moved) set_deadline(c, clock::now() + STALL_LIMIT);
    else if (c.due_at == NOWHERE) set_deadline(c, c.deadline); // the time set when the answer began
    wait_until(c, WANT_WRITE);
}

// Sends `first` and then `second` until all their bytes are gone or the
// socket takes no more for now. Returns the count sent from both; sets *gone
// when the peer has gone. `more`: a file's bytes follow at once.
std::size_t send_all(socket_t s, const unsigned char* first, std::size_t first_len,
                     const unsigned char* second, std::size_t second_len, bool* gone, bool more) {
    std::size_t sent = 0;
    const std::size_t total = first_len + second_len;
    while (sent < total) {
        const long n = sent < first_len
                           ? send_some(s, first + sent, first_len - sent, second, second_len, more)
                           : send_some(s, second + (sent - first_len), total - sent, nullptr, 0, more);
        if (n < 0) *gone = true;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

// Whether a request or a new connection is ready now: a look that waits for
// nothing and takes nothing, as the next wait reports them again. Other
// answers ready to take bytes do not count: they get their turn when this
// one's ends, as short turns between downloads cost throughput.
bool reader_ready() {
    static std::size_t seen[MAX_CONNECTIONS + 1];
    const std::size_t n = wait_ready(seen, MAX_CONNECTIONS + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (seen[i] == LISTENER_TAG || conns[seen[i]].state == phase::reading) return true;
    return false;
}

// Sends what the socket takes now; done once the answer is complete or
// cannot be completed.
void write_answer(connection& c) {
    answer& a = c.reply;
    bool gone = false;
    bool moved = false;
    if (c.head_sent < a.head_len || c.body_sent < a.body_len) {
        const std::size_t head_left = a.head_len - c.head_sent;
        const bool file_follows = a.file != NO_FILE && c.file_sent < a.file_len;
        const std::size_t sent = send_all(c.sock, reinterpret_cast<const unsigned char*>(a.head) + c.head_sent,
                                          head_left, a.body + c.body_sent, a.body_len - c.body_sent, &gone,
                                          file_follows);
        const std::size_t to_head = sent < head_left ? sent : head_left;
        c.head_sent += to_head;
        c.body_sent += sent - to_head;
        moved = sent > 0;
        if (gone) return finish(c);
        if (c.head_sent < a.head_len || c.body_sent < a.body_len) return wait_to_write(c, moved);
    }
    for (std::size_t turn = 0; a.file != NO_FILE && c.file_sent < a.file_len;) {
        if (turn >= FILE_TURN || (turn % FILE_PIECE == 0 && turn > 0 && reader_ready()))
            return wait_to_write(c, true); // the others' turn
        const std::uint64_t left = a.file_len - c.file_sent;
        const std::size_t room = FILE_PIECE - turn % FILE_PIECE;
        const long n = send_file_part(c.sock, a.file, a.file_start + c.file_sent,
                                      left < room ? static_cast<std::size_t>(left) : room);
        if (n < 0) return finish(c); // the peer has gone, or the file stopped reading
        if (n == 0) return wait_to_write(c, moved || turn > 0);
        c.file_sent += static_cast<std::uint64_t>(n);
        turn += static_cast<std::size_t>(n);
    }
    answer_done(c);
}

// Answers once the head is complete, or once it stops arriving.
void decide(connection& c, bool ended, bool paused) {
    const char* head = heads[slot_of(c)];
    const head_decision d = decide_head(head, c.received, ended, paused, c.searched);
    if (d.state == head_state::partial) {
        c.searched = c.received;
        clock::time_point when = c.opened + IDLE_LIMIT;
        if (c.received > 0 && c.last_input + HEAD_PAUSE < when) when = c.last_input + HEAD_PAUSE;
        if (when != c.deadline || c.due_at == NOWHERE) set_deadline(c, when);
        return wait_until(c, WANT_READ);
    }
    if (d.state == head_state::too_large) reply_fixed(&c.reply, TOO_LARGE_ANSWER);
    else answer_request(head, c.received, &c.reply);
    if (c.reply.silent) return finish(c);
    c.linger = d.more_input;
    c.state = phase::writing;
    idle_remove(c);
    c.head_sent = c.body_sent = 0;
    c.file_sent = 0;
    // Its deadline is set only if it has to wait: most answers leave at once.
    c.deadline = clock::now() + STALL_LIMIT;
    drop_deadline(c);
    write_answer(c); // a fresh connection has room: start at once
}

// Reads what has arrived of the head; the end of the stream counts as its
// end. A failed read (the peer reset the connection) closes it: no one is
// left to take an answer.
void read_request(connection& c) {
    char* head = heads[slot_of(c)];
    const long n = receive_some(c.sock, head + c.received, HEAD_LIMIT - c.received);
    if (n == RECEIVE_LATER) {
        if (c.due_at == NOWHERE) set_deadline(c, c.deadline); // the idle limit set at the accept
        return wait_until(c, WANT_READ);
    }
    if (n < 0) return finish(c);
    if (n > 0) {
        c.received += static_cast<std::size_t>(n);
        c.last_input = clock::now();
        idle_insert(c);
    }
    head[c.received] = '\0';
    decide(c, n == 0, false);
}

// Reads and drops what the peer still sends after its answer.
void drain(connection& c) {
    const long n = receive_some(c.sock, heads[slot_of(c)], HEAD_LIMIT);
    if (n == RECEIVE_LATER) return;
    if (n <= 0) return finish(c);
    c.received += static_cast<std::size_t>(n);
    c.last_input = clock::now();
    idle_insert(c);
    if (c.received >= LINGER_BYTES) finish(c);
}

// The phase's time is up.
void expire(connection& c) {
    if (c.state == phase::reading && c.received > 0) decide(c, false, true);
    else finish(c); // idle, stalled, or lingered long enough
}

// A new connection is read at once: a local browser's request is usually
// there already, which saves a trip through the wait.
void start(connection& c, socket_t s) {
    c.state = phase::reading;
    c.sock = s;
    c.watching = 0;
    c.opened = c.last_input = clock::now();
    c.deadline = c.opened + IDLE_LIMIT;
    c.received = c.searched = 0;
    c.due_at = NOWHERE;
    c.in_idle = false;
    idle_insert(c);
    read_request(c);
}

// Takes one connection from the backlog: the readiness wait said one is
// there, or `waiting`: nothing else is open, so accept itself waits, as a
// blocking server would, and no wait or empty accept is spent per request.
// At the cap the new connection takes the slot of the one idle longest.
bool accept_one(socket_t listener, bool waiting) {
    connection* slot = free_slot();
    connection* idle = slot ? nullptr : idlest();
    if (!slot && !idle) return false; // every slot is answering: the rest wait in the backlog
    bool starved = false;
    socket_t s = accept_connection(listener, waiting, &starved);
    if (s == NO_SOCKET && starved) {
        // Out of descriptors is a cap too: the one idle longest makes room, once.
        if (!idle) idle = idlest();
        if (idle) {
            finish(*idle);
            if (!slot) slot = free_slot();
            idle = nullptr;
            if (connection_waiting(listener)) s = accept_connection(listener, false, &starved);
        }
        if (s == NO_SOCKET && starved) accept_resumes = clock::now() + ACCEPT_PAUSE;
    }
    if (s == NO_SOCKET) {
        if (slot) free_slots[free_count++] = slot_of(*slot);
        return false;
    }
    if (!slot) {
        finish(*idle);
        slot = free_slot();
    }
    start(*slot, s);
    return true;
}

// After a readiness report: one connection, or, where accept finds out
// cheaply that none is left (a listener that does not block), all that
// wait, up to the cap's worth, so a flood is taken in few waits.
void accept_reported(socket_t listener) {
    for (std::size_t n = 0; n < MAX_CONNECTIONS; ++n)
        if (!accept_one(listener, false) || !LISTENER_DRAINS) return;
}

int timeout_ms(clock::time_point now) {
    bool any = now < accept_resumes;
    clock::time_point soonest = accept_resumes;
    if (due_count && (!any || conns[due[0]].deadline < soonest)) {
        soonest = conns[due[0]].deadline;
        any = true;
    }
    if (!any) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

} // namespace

namespace {
// Idle waits that go through the readiness wait after a connection accepted
// by waiting in accept had no request yet.
constexpr unsigned EARLY_SKIPS = 16;
unsigned early_skips;
} // namespace

void serve_forever(socket_t listener) {
    for (connection& c : conns) {
        c.sock = NO_SOCKET;
        c.due_at = NOWHERE;
        c.reply.file = NO_FILE; // a slot closed before its answer releases nothing
    }
    for (std::size_t i = MAX_CONNECTIONS; i-- > 0;) free_slots[free_count++] = i; // slot 0 first
    static std::size_t ready[MAX_CONNECTIONS + 1]; // the tags of ready sockets
    bool listening = false;
    for (;;) {
        const clock::time_point before = clock::now();
        // With nothing else to serve, accept itself waits, as a blocking
        // server does: no wait and no empty accept per request. Unless the
        // requests come later than their connections (one client at a
        // time): then the readiness wait, which wakes later, finds more of
        // them there, and saves the read that finds nothing.
        if (open_count() == 0 && before >= accept_resumes && early_skips == 0) {
            accept_one(listener, true);
            if (open_count() > 0) early_skips = EARLY_SKIPS; // its request was not there yet
            continue;
        }
        if (early_skips > 0 && open_count() == 0) --early_skips;
        // The listener is watched only while a new connection can be taken;
        // the rest wait in the backlog.
        const bool wanted = before >= accept_resumes && (open_count() < MAX_CONNECTIONS || idlest());
        if (listening != wanted) {
            if (wanted) {
                listening = watch(listener, WANT_READ, LISTENER_TAG);
                // The wait cannot take the listener (out of memory for it):
                // new connections wait in the backlog, and the watch is tried
                // again after the pause accepting takes when out of
                // descriptors, the same kind of shortage; trying again at
                // once would spin.
                if (!listening) accept_resumes = before + ACCEPT_PAUSE;
            } else {
                unwatch(listener, LISTENER_TAG);
                listening = false;
            }
        }
        const std::size_t n = wait_ready(ready, MAX_CONNECTIONS + 1, timeout_ms(before));
        bool backlog = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (ready[i] == LISTENER_TAG) {
                backlog = true; // after the others, so no slot is reused under them
                continue;
            }
            connection& c = conns[ready[i]];
            if (c.state == phase::reading) read_request(c);
            else if (c.state == phase::writing) write_answer(c);
            else if (c.state == phase::lingering) drain(c);
        }
        const clock::time_point now = clock::now();
        while (due_count && now >= conns[due[0]].deadline) expire(conns[due[0]]);
        if (backlog) accept_reported(listener);
    }
}
