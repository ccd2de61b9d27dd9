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

enum class conn_state : unsigned char {
    free,      // no connection in the slot
    silent,    // accepted; nothing received yet
    reading,   // part of the head has arrived
    answering, // sending the head, and a body from memory
    streaming, // sending the body from a file
    lingering, // answered; reading and dropping what the peer still sends
};

struct table_slot {
    conn_state state;
    moment last_input;                // the latest bytes from the peer, or the accept
    moment deadline;                  // when the state's time is up, armed or not
    std::size_t due_at;               // its place in the deadline heap; NO_SLOT: not armed
    std::size_t order_prev, order_next; // its neighbours in the eviction order
    bool in_order;
};

struct connection_table {
    table_slot slots[MAX_CONNECTIONS];
    // The armed deadlines as a binary heap of slots, soonest first, so
    // neither the wait's timeout nor the expiry needs a pass over every slot.
    std::size_t due[MAX_CONNECTIONS];
    std::size_t due_count;
    // The connections that may be given up, the first to go at the head.
    std::size_t order_first, order_last;
    // Free slots as a stack.
    std::size_t free_slots[MAX_CONNECTIONS];
    std::size_t free_count;
};

// Every slot free; slot 0 is taken first.
void clear_table(connection_table& t);

// A free slot, now `silent` with its input time `now` and no deadline armed;
// NO_SLOT when every slot is open.
std::size_t open_slot(connection_table& t, moment now);
// Frees the slot: out of the eviction order, its deadline dropped.
void close_slot(connection_table& t, std::size_t slot);
std::size_t open_count(const connection_table& t);

// Moves an open connection to another state; its place in the eviction order
// follows.
void set_state(connection_table& t, std::size_t slot, conn_state state);
// Bytes arrived from the peer at `now`.
void heard(connection_table& t, std::size_t slot, moment now);

// The eviction policy, in one place: the slot to give up when a new
// connection needs one and none is free (or descriptors ran out), or NO_SLOT
// when none may be given up. Those waiting for input may go: silent ones,
// those whose head is still arriving and those lingering after their answer,
// the one whose latest input is oldest first (of equal times, the one that
// took its place in the order first). An answer is never given up.
std::size_t eviction_candidate(const connection_table& t);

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
// soonest armed deadline or `accept_resumes` if that is still to come,
// whichever is first; 0 when a deadline has passed; -1 (no limit) when
// neither is set.
int wait_timeout_ms(const connection_table& t, moment now, moment accept_resumes);
