#include "loop.h"

#include <cassert>
#include <chrono>
#include <cstdint>

#include "answer.h"
#include "connections.h"
#include "head.h"
#include "request.h"
#include "wait.h"

namespace {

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
// At most this much of files leaves between two looks for a request or a
// new connection, whichever answers send it, and a request found waiting
// stops every answer where it is until it is served: a page asked for during
// downloads waits for at most the piece in flight (a quarter of a
// millisecond on loopback), and downloads pay one look per piece. With other
// answers ready to take bytes it is also a file answer's turn of the loop,
// so that they take turns a piece at a time (a dozen downloads at once went
// a quarter faster than with turns of four pieces).
constexpr std::size_t FILE_PIECE = 1024 * 1024;
// A file answer alone sends at most this much per turn of the loop (about a
// millisecond on loopback), so one fast reader of a large file cannot keep
// the loop from the deadlines and the work between events (a scan step
// takes up to 4 ms: a download during a scan moves one turn per step).
constexpr std::size_t FILE_TURN = 4 * FILE_PIECE;
// Sockets set aside to be closed once the backlog is taken (see
// CLOSE_LATER_LIMIT) are closed this many a turn of the loop, so a request
// that comes meanwhile waits for a few milliseconds of closes at most.
constexpr std::size_t CLOSE_BATCH = 64;
constexpr std::size_t CLOSE_LATER_MAX = 4096; // room for the largest CLOSE_LATER_LIMIT
// A file answer leaves in full packets (corked) for this many bytes; past
// them, while it sends alone, as its bytes come. Full packets pay over the
// first few MiB (let go after 4 MiB, 10 MB went 6 % slower) and cost more
// than they save past them: held to the end, 100 MB went a tenth and 1 GB
// a fifth slower, with 5 % more of the server's CPU time per MB and 9 %
// more of the reader's, whose reads took one packet each, not two. With
// other answers sending they pay again (twelve downloads at once went 14 %
// slower let go), so an answer that has company holds them once more.
constexpr std::uint64_t FILE_FULL_PACKETS = 16 * FILE_PIECE;
// Idle waits that go through the readiness wait after a connection accepted
// by waiting in accept had no request yet.
constexpr unsigned EARLY_SKIPS = 16;

// The listener's tag; connections are tagged with their slot.
constexpr std::size_t LISTENER_TAG = MAX_CONNECTIONS;
static_assert(LISTENER_TAG < WATCH_LIMIT);

// What the loop keeps of a connection besides the table's record of its slot.
struct connection {
    socket_t sock;
    unsigned watching;    // what the readiness wait watches it for; 0: nothing
    moment opened;        // the idle limit counts from the accept
    std::size_t received; // bytes of the head in its buffer; lingering: bytes dropped
    std::size_t searched; // of those, known to hold no end of the head
    bool linger;          // the peer may still be sending when the answer is done
    answer reply;
    std::size_t head_sent, body_sent; // of the head and the body from memory
    std::uint64_t file_sent;
    bool as_they_come;    // its file's packets leave as they come, not held to full size
};

connection_table table;
connection conns[MAX_CONNECTIONS];
// Each slot's request head, followed by a zero byte; after the answer, room
// for what is drained. Only the pages that bytes reach are ever touched.
char heads[MAX_CONNECTIONS][HEAD_LIMIT + 1];
moment accept_resumes; // accepting rests until then
// Bytes of files sent since the latest look: a look comes before the next
// once a piece's worth has gone, whichever answers sent them.
std::size_t sent_since_look;
// The latest look found a request or a new connection waiting: answers
// stop sending until they are served.
bool requests_waiting;
std::size_t last_turn = NO_SLOT; // the answer that had the latest turn
std::size_t file_turn = FILE_TURN; // this round's: FILE_PIECE with other answers ready
socket_t close_later[CLOSE_LATER_MAX]; // silent connections given up, still open
std::size_t close_later_count;

moment now() { return std::chrono::steady_clock::now(); }
std::size_t slot_of(const connection& c) { return static_cast<std::size_t>(&c - conns); }
conn_state state_of(const connection& c) { return table.slots[slot_of(c)].state; }
bool reading_request(conn_state s) { return s == conn_state::silent || s == conn_state::reading; }
bool sending(conn_state s) { return s == conn_state::answering || s == conn_state::streaming; }

// Frees the connection's slot; returns its socket, still open.
socket_t let_go(connection& c) {
    release(&c.reply);
    if (c.watching) unwatch(c.sock, slot_of(c), true);
    close_slot(table, slot_of(c));
    const socket_t s = c.sock;
    c.sock = NO_SOCKET;
    c.watching = 0;
    return s;
}

void finish(connection& c) { close_socket(let_go(c)); }

// Gives the connection's slot to a new one. One that never spoke may be set
// aside, to be closed once the backlog is taken.
void give_way(connection& c) {
    const std::size_t limit = CLOSE_LATER_LIMIT < CLOSE_LATER_MAX ? CLOSE_LATER_LIMIT : CLOSE_LATER_MAX;
    if (state_of(c) != conn_state::silent || close_later_count >= limit) return finish(c);
    close_later[close_later_count++] = let_go(c);
}

// Closes up to `most` of the sockets set aside; returns whether any were.
bool close_set_aside(std::size_t most) {
    const bool any = close_later_count > 0;
    for (; most > 0 && close_later_count > 0; --most) close_socket(close_later[--close_later_count]);
    return any;
}

// Only a connection that has to wait is watched, so one answered at once
// never costs a change to the watched set. One the wait cannot take would
// never be served: it is closed.
void wait_until(connection& c, unsigned want) {
    if (c.watching == want) return;
    if (!watch(c.sock, want, slot_of(c))) return finish(c);
    c.watching = want;
}

// Tells the table of a look that found `n` sockets ready (so that it gives
// up none whose input waits unread); returns whether a request or a new
// connection is among them.
bool note_look(const std::size_t* tags, std::size_t n) {
    begin_look(table, now());
    sent_since_look = 0;
    bool requests = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (tags[i] == LISTENER_TAG) {
            requests = true;
            continue;
        }
        const conn_state s = table.slots[tags[i]].state;
        if (reading_request(s) || s == conn_state::lingering) input_waiting(table, tags[i]);
        if (reading_request(s)) requests = true;
    }
    return requests;
}

void start_linger(connection& c) {
    release(&c.reply);
    shutdown_send(c.sock);
    c.received = 0;
    set_state(table, slot_of(c), conn_state::lingering, now());
    set_deadline(table, slot_of(c), now() + LINGER_LIMIT);
    wait_until(c, WANT_READ);
}

void answer_done(connection& c) {
    if (c.linger) start_linger(c);
    else finish(c);
}

// Waits for room to send; an answer that moved bytes gets its time anew.
void wait_to_write(connection& c, bool moved) {
    if (moved) {
        const moment t = now();
        progressed(table, slot_of(c), t);
        set_deadline(table, slot_of(c), t + STALL_LIMIT);
    } else {
        arm_deadline(table, slot_of(c)); // the time set when the answer began
    }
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

// Whether a request or a new connection is waiting, by a look that waits for
// nothing and takes nothing (the next wait reports them again), once a piece
// has gone since the latest. Other answers ready to take bytes do not count:
// they get their turn when this one's ends.
bool request_waiting() {
    if (sent_since_look >= FILE_PIECE) {
        static std::size_t seen[MAX_CONNECTIONS + 1];
        const std::size_t n = wait_ready(seen, MAX_CONNECTIONS + 1, 0);
        if (note_look(seen, n)) requests_waiting = true;
    }
    return requests_waiting;
}

// Streaming: sends the file a turn at a time, until it is all sent, the
// socket takes no more for now or a request is waiting. `moved`: the head
// went in this turn.
void send_file(connection& c, bool moved) {
    assert(state_of(c) == conn_state::streaming);
    answer& a = c.reply;
    for (std::size_t turn = 0; c.file_sent < a.file_len;) {
        if (turn >= file_turn || request_waiting()) return wait_to_write(c, moved || turn > 0); // the others' turn
        const std::uint64_t left = a.file_len - c.file_sent;
        // The rest of the piece since the latest look, and of this turn's.
        const std::size_t turn_left = file_turn - turn;
        std::size_t room = FILE_PIECE - sent_since_look;
        if (turn_left < room) room = turn_left;
        const long n = send_file_part(c.sock, a.file, a.file_start + c.file_sent,
                                      left < room ? static_cast<std::size_t>(left) : room);
        if (n < 0) return finish(c); // the peer has gone, or the file stopped reading
        if (n == 0) return wait_to_write(c, moved || turn > 0);
        c.file_sent += static_cast<std::uint64_t>(n);
        // Alone: no other answer was ready to take bytes this round.
        const bool loose = c.file_sent > FILE_FULL_PACKETS && file_turn == FILE_TURN;
        if (loose != c.as_they_come) {
            hold_packets(c.sock, !loose);
            c.as_they_come = loose;
        }
        sent_since_look += static_cast<std::size_t>(n);
        turn += static_cast<std::size_t>(n);
    }
    answer_done(c);
}

// Answering: sends the head and a body from memory as far as the socket
// takes them now, then streams the file if one follows.
void send_head(connection& c) {
    assert(state_of(c) == conn_state::answering);
    answer& a = c.reply;
    bool gone = false;
    const std::size_t head_left = a.head_len - c.head_sent;
    const bool file_follows = a.file != NO_FILE && c.file_sent < a.file_len;
    const std::size_t sent = send_all(c.sock, reinterpret_cast<const unsigned char*>(a.head) + c.head_sent,
                                      head_left, a.body + c.body_sent, a.body_len - c.body_sent, &gone,
                                      file_follows);
    const std::size_t to_head = sent < head_left ? sent : head_left;
    c.head_sent += to_head;
    c.body_sent += sent - to_head;
    if (gone) return finish(c);
    if (c.head_sent < a.head_len || c.body_sent < a.body_len) return wait_to_write(c, sent > 0);
    if (!file_follows) return answer_done(c);
    set_state(table, slot_of(c), conn_state::streaming, now());
    send_file(c, sent > 0);
}

// Answers once the head is complete, or once it stops arriving.
void decide(connection& c, bool ended, bool paused) {
    assert(reading_request(state_of(c)));
    const std::size_t slot = slot_of(c);
    const char* head = heads[slot];
    const head_decision d = decide_head(head, c.received, ended, paused, c.searched);
    if (d.state == head_state::partial) {
        c.searched = c.received;
        const moment input = table.slots[slot].last_input;
        moment when = c.opened + IDLE_LIMIT;
        if (c.received > 0 && input + HEAD_PAUSE < when) when = input + HEAD_PAUSE;
        set_deadline(table, slot, when);
        return wait_until(c, WANT_READ);
    }
    const moment t = now();
    // An answer from here on, so it is not the one that gives way below.
    set_state(table, slot, conn_state::answering, t);
    if (d.state == head_state::too_large) {
        reply_fixed(&c.reply, TOO_LARGE_ANSWER);
    } else {
        answer_request(d.request, &c.reply);
        // Its file found no descriptor: the sockets set aside are closed, and
        // then others give theirs up, one at a time, while any may, and the
        // file is opened again; the 503 goes only when none can.
        if (c.reply.short_of_descriptors && close_set_aside(CLOSE_LATER_MAX)) answer_request(d.request, &c.reply);
        for (std::size_t victim; c.reply.short_of_descriptors && (victim = eviction_candidate(table, t)) != NO_SLOT;) {
            finish(conns[victim]);
            answer_request(d.request, &c.reply);
        }
    }
    if (c.reply.silent) return finish(c);
    c.linger = d.more_input;
    c.head_sent = c.body_sent = 0;
    c.file_sent = 0;
    c.as_they_come = false;
    // Its deadline is armed only if it has to wait: most answers leave at once.
    hold_deadline(table, slot, t + STALL_LIMIT);
    send_head(c); // a fresh connection has room: start at once
}

// Silent or reading: reads what has arrived of the head; the end of the
// stream counts as its end. A failed read (the peer reset the connection)
// closes it: no one is left to take an answer.
void read_request(connection& c) {
    assert(reading_request(state_of(c)));
    const std::size_t slot = slot_of(c);
    char* head = heads[slot];
    const long n = receive_some(c.sock, head + c.received, HEAD_LIMIT - c.received);
    if (n == RECEIVE_LATER) {
        arm_deadline(table, slot); // the idle limit set at the accept
        return wait_until(c, WANT_READ);
    }
    if (n < 0) return finish(c);
    if (n > 0) {
        const moment t = now();
        c.received += static_cast<std::size_t>(n);
        heard(table, slot, t);
        set_state(table, slot, conn_state::reading, t);
    }
    head[c.received] = '\0';
    decide(c, n == 0, false);
}

// Lingering: reads and drops what the peer still sends after its answer.
void drain(connection& c) {
    assert(state_of(c) == conn_state::lingering);
    const long n = receive_some(c.sock, heads[slot_of(c)], HEAD_LIMIT);
    if (n == RECEIVE_LATER) return;
    if (n <= 0) return finish(c);
    c.received += static_cast<std::size_t>(n);
    heard(table, slot_of(c), now());
    if (c.received >= LINGER_BYTES) finish(c);
}

// The wait reported the connection's socket ready.
void on_ready(connection& c) {
    switch (state_of(c)) {
    case conn_state::silent:
    case conn_state::reading: return read_request(c);
    case conn_state::answering: return send_head(c);
    case conn_state::streaming: return send_file(c, false);
    case conn_state::lingering: return drain(c);
    case conn_state::free: return;
    }
}

// The connection's time is up: a head that stopped arriving is answered from
// what arrived; one that never spoke, an answer the peer stopped taking or a
// connection that lingered long enough is closed.
void expire(connection& c) {
    switch (state_of(c)) {
    case conn_state::reading: return decide(c, false, true);
    case conn_state::silent:
    case conn_state::answering:
    case conn_state::streaming:
    case conn_state::lingering: return finish(c);
    case conn_state::free: return;
    }
}

// A new connection. Where the system hands it over with its request (see
// ACCEPT_BRINGS_REQUEST) it is read at once, which saves a trip through the
// wait; elsewhere the wait reports the ones that have spoken, so a burst of
// silent ones costs no read each.
void start(socket_t s) {
    const moment t = now();
    const std::size_t slot = open_slot(table, t);
    connection& c = conns[slot];
    c.sock = s;
    c.watching = 0;
    c.opened = t;
    c.received = c.searched = 0;
    hold_deadline(table, slot, t + IDLE_LIMIT);
    if (ACCEPT_BRINGS_REQUEST) return read_request(c);
    arm_deadline(table, slot);
    wait_until(c, WANT_READ);
}

// Takes one connection from the backlog: the readiness wait said one is
// there, or `waiting`: nothing else is open, so accept itself waits, as a
// blocking server would, and no wait or empty accept is spent per request.
// At the cap the new connection takes the slot the eviction order gives up.
bool accept_one(socket_t listener, bool waiting) {
    const moment t = now();
    std::size_t victim = NO_SLOT;
    if (open_count(table) == MAX_CONNECTIONS && (victim = eviction_candidate(table, t)) == NO_SLOT)
        return false; // none may go now: the rest wait in the backlog
    bool starved = false;
    socket_t s = accept_connection(listener, waiting, &starved);
    // Out of descriptors: the sockets set aside go first.
    if (s == NO_SOCKET && starved && close_set_aside(CLOSE_LATER_MAX) && connection_waiting(listener))
        s = accept_connection(listener, false, &starved);
    if (s == NO_SOCKET && starved) {
        // Out of descriptors is a cap too: the eviction order makes room, once.
        if (victim == NO_SLOT) victim = eviction_candidate(table, t);
        if (victim != NO_SLOT) {
            finish(conns[victim]);
            victim = NO_SLOT;
            if (connection_waiting(listener)) s = accept_connection(listener, false, &starved);
        }
        if (s == NO_SOCKET && starved) accept_resumes = now() + ACCEPT_PAUSE;
    }
    if (s == NO_SOCKET) return false;
    if (victim != NO_SLOT) give_way(conns[victim]);
    start(s);
    return true;
}

// After a readiness report: one connection, or, where accept finds out
// cheaply that none is left (a listener that does not block), all that
// wait, up to the cap's worth, so a flood is taken in few waits. Returns
// whether it stopped short of the cap's worth: the backlog is taken, or can
// take no more for now.
bool accept_reported(socket_t listener) {
    for (std::size_t n = 0; n < MAX_CONNECTIONS; ++n)
        if (!accept_one(listener, false) || !LISTENER_DRAINS) return true;
    return false;
}

// Runs the work between events; the milliseconds the wait may take, or -1.
int run_work(between_events work, moment t) {
    if (!work) return -1;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::int64_t wait = work(ms);
    return wait < 0 ? -1 : wait > INT32_MAX ? INT32_MAX : static_cast<int>(wait);
}

// Whether tag `a` takes its turn before tag `b`: those after the answer that
// had the latest turn come first, each group in the order of the slots. So a
// stream of requests, which ends every round after a piece, holds no answer
// back for ever.
bool turn_before(std::size_t a, std::size_t b) {
    if ((a > last_turn) != (b > last_turn)) return a > last_turn;
    return a < b;
}

// The answers the wait reported ready to take bytes, in turn, until a
// request is waiting. A slot given up and taken by a new connection since
// the wait may be tried once for nothing: no socket blocks.
void send_answers(const std::size_t* tags, std::size_t n) {
    std::size_t first = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (tags[first] == LISTENER_TAG || (tags[i] != LISTENER_TAG && turn_before(tags[i], tags[first]))) first = i;
    for (std::size_t k = 0; k < n && !requests_waiting; ++k) {
        const std::size_t tag = tags[(first + k) % n];
        if (tag == LISTENER_TAG || !sending(table.slots[tag].state)) continue;
        last_turn = tag;
        on_ready(conns[tag]);
    }
}

} // namespace

void serve_forever(socket_t listener, between_events work) {
    clear_table(table);
    for (connection& c : conns) {
        c.sock = NO_SOCKET;
        c.reply.file = NO_FILE; // a slot closed before its answer releases nothing
    }
    static std::size_t ready[MAX_CONNECTIONS + 1]; // the tags of ready sockets
    bool listening = false;
    unsigned early_skips = 0;
    for (;;) {
        const moment before = now();
        const int work_ms = run_work(work, before); // with work to do, accept never waits by itself
        // With nothing else to serve, accept itself waits, as a blocking
        // server does: no wait and no empty accept per request. Unless the
        // requests come later than their connections (one client at a
        // time): then the readiness wait, which wakes later, finds more of
        // them there, and saves the read that finds nothing.
        if (open_count(table) == 0 && close_later_count == 0 && before >= accept_resumes && early_skips == 0 &&
            work_ms < 0) {
            sent_since_look = 0; // no one else waits: the one accepted may send a piece at once
            accept_one(listener, true);
            if (open_count(table) > 0) early_skips = EARLY_SKIPS; // its request was not there yet
            continue;
        }
        if (early_skips > 0 && open_count(table) == 0) --early_skips;
        // The listener is watched only while a new connection can be taken;
        // the rest wait in the backlog.
        const bool wanted = before >= accept_resumes &&
                            (open_count(table) < MAX_CONNECTIONS || may_make_room(table, before));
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
        int timeout = wait_timeout_ms(table, before, accept_resumes);
        if (work_ms >= 0 && (timeout < 0 || work_ms < timeout)) timeout = work_ms;
        if (close_later_count > 0) timeout = 0; // only a look before the next closes
        const std::size_t n = wait_ready(ready, MAX_CONNECTIONS + 1, timeout);
        note_look(ready, n);
        requests_waiting = false;
        std::size_t answers_ready = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (ready[i] != LISTENER_TAG && sending(table.slots[ready[i]].state)) ++answers_ready;
        file_turn = answers_ready > 1 ? FILE_PIECE : FILE_TURN;
        // Requests first: what arrived on connections waiting for input,
        // then the deadlines, then new connections (after those, so no slot
        // is reused under them); the answers last, a piece at a time, until
        // a request is waiting again.
        bool backlog = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (ready[i] == LISTENER_TAG) backlog = true;
            else if (!sending(table.slots[ready[i]].state)) on_ready(conns[ready[i]]);
        }
        const moment after = now();
        for (std::size_t due; (due = next_due(table, after)) != NO_SLOT;) expire(conns[due]);
        const bool backlog_taken = !backlog || accept_reported(listener);
        requests_waiting = false; // those found so far are served
        send_answers(ready, n);
        if (backlog_taken) close_set_aside(CLOSE_BATCH);
    }
}
