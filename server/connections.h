// The connection table: which slots are open and in what state, when each
// one's time is up, and which one gives way when the house is full. Plain
// data over fixed arrays, with no system calls: the loop does the I/O and
// tells the table what happened, the table answers what is due and who goes.
#pragma once

#include <chrono>
#include <cstddef>

using moment = std::chrono::steady_clock::time_point;

// Past this many open connections a new one takes the slot of the one the
// eviction order gives up; with none to give up, the rest wait in the listen
// backlog. Each costs a socket and maybe a file.
constexpr std::size_t MAX_CONNECTIONS = 256;
constexpr std::size_t NO_SLOT = MAX_CONNECTIONS;

// An answer the peer has taken nothing of for this long may give its slot to
// a new connection when the house is full. On loopback a client reading at
// full speed makes room within milliseconds; one that takes nothing for a
// second has paused or stopped (a paused player, a player whose buffer is
// full, a reader that never reads), and a stream it still wants comes back
// with a Range. A second is also about as long as a page may wait before it
// feels stuck: a new request waits at most this long for a slot, however
// many answers hold them.
constexpr auto ANSWER_GRACE = std::chrono::seconds(1);

enum class conn_state : unsigned char {
    free,      // no connection in the slot
    silent,    // accepted; nothing received yet
    reading,   // part of the head has arrived
    answering, // sending the head, and a body from memory
    streaming, // sending the body from a file
    lingering, // answered; reading and dropping what the peer still sends
};

// The eviction order is one list per rank, the first rank given up first
// (see eviction_candidate).
enum class rank : unsigned char { silent, lingering, reading, answer, none };
constexpr std::size_t RANKS = static_cast<std::size_t>(rank::none);

struct table_slot {
    conn_state state;
    unsigned long long input_look;      // the latest look that found input waiting on it
    moment last_input;                  // the latest bytes from the peer, or the accept
    moment last_progress;               // an answer's latest bytes out, or its start
    moment deadline;                    // when the state's time is up, armed or not
    std::size_t due_at;                 // its place in the deadline heap; NO_SLOT: not armed
    std::size_t order_prev, order_next; // its neighbours in its rank's list
    rank in_rank;                       // rank::none: free
};

struct connection_table {
    table_slot slots[MAX_CONNECTIONS];
    // The armed deadlines as a binary heap of slots, soonest first, so
    // neither the wait's timeout nor the expiry needs a pass over every slot.
    std::size_t due[MAX_CONNECTIONS];
    std::size_t due_count;
    // Each rank's list, the first to go at its head.
    std::size_t order_first[RANKS], order_last[RANKS];
    // Free slots as a stack.
    std::size_t free_slots[MAX_CONNECTIONS];
    std::size_t free_count;
    // The latest look at the sockets: its number and time.
    unsigned long long looks;
    moment looked_at;
};

// Every slot free; slot 0 is taken first.
void clear_table(connection_table& t);

// A free slot, now `silent` with its input time `now` and no deadline armed;
// NO_SLOT when every slot is open.
std::size_t open_slot(connection_table& t, moment now);
// Frees the slot: out of the eviction order, its deadline dropped.
void close_slot(connection_table& t, std::size_t slot);
std::size_t open_count(const connection_table& t);

// Moves an open connection to another state at `now`; its place in the
// eviction order follows. An answer that begins counts as progress.
void set_state(connection_table& t, std::size_t slot, conn_state state, moment now);
// Bytes arrived from the peer at `now`.
void heard(connection_table& t, std::size_t slot, moment now);
// An answer's bytes left at `now`.
void progressed(connection_table& t, std::size_t slot, moment now);

// The loop looked at the sockets at `at` (a wait, or a look between pieces),
// and, for each connection the look found input waiting on, says so.
void begin_look(connection_table& t, moment at);
void input_waiting(connection_table& t, std::size_t slot);

// The eviction policy, in one place: the slot to give up at `now` when a new
// connection needs one and none is free (or descriptors ran out), or NO_SLOT
// when none may be given up. First those that never sent a byte, which cost
// nobody anything; then those lingering after their answer, whose answer has
// all left (at worst its end is lost); then those whose head is still
// arriving, a request nobody has answered yet; last the answers that have
// made no progress for ANSWER_GRACE. Within a rank, the one whose latest
// input (an answer: progress) is oldest goes first; of equal times, the one
// that took its place first. None goes while input may wait unread on the
// first (the latest look found some, or it spoke or was opened after that
// look): the loop reads it first.
std::size_t eviction_candidate(const connection_table& t, moment now);
// Whether a connection may give way at `now`, or will once a look finds no
// input waiting on it: so whether to take new connections at all.
bool may_make_room(const connection_table& t, moment now);
// When an answer next becomes a candidate, if nothing before it is one:
// moment::max() when no answer is open.
moment next_candidate_at(const connection_table& t);

// Sets the slot's deadline and arms it, so that next_due reports it.
void set_deadline(connection_table& t, std::size_t slot, moment when);
// Sets the deadline without arming it (disarming it if it was): most
// connections are done before their time could be up, and those never touch
// the heap. arm_deadline arms it once the connection has to wait.
void hold_deadline(connection_table& t, std::size_t slot, moment when);
void arm_deadline(connection_table& t, std::size_t slot);
void drop_deadline(connection_table& t, std::size_t slot);

// The slot whose armed deadline is soonest, if it is at or before `now`; else
// NO_SLOT. The caller moves that slot's deadline on, or closes it, before
// asking again.
std::size_t next_due(const connection_table& t, moment now);

// Milliseconds the readiness wait may sleep from `now`, rounded up: until the
// soonest armed deadline, `accept_resumes` if that is still to come, or, when
// every slot is open and none may be given up, the moment one may (a new
// connection waits for it), whichever is first; 0 when a deadline has
// passed; -1 (no limit) when there is nothing to wait for.
int wait_timeout_ms(const connection_table& t, moment now, moment accept_resumes);
