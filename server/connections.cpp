#include "connections.h"

namespace {

rank rank_of(conn_state s) {
    switch (s) {
    case conn_state::silent: return rank::silent;
    case conn_state::lingering: return rank::lingering;
    case conn_state::reading: return rank::reading;
    case conn_state::answering:
    case conn_state::streaming: return rank::answer;
    case conn_state::free: break;
    }
    return rank::none;
}

std::size_t index(rank r) { return static_cast<std::size_t>(r); }

// ---- the deadline heap ----

bool due_before(const connection_table& t, std::size_t a, std::size_t b) {
    return t.slots[t.due[a]].deadline < t.slots[t.due[b]].deadline;
}

void due_swap(connection_table& t, std::size_t a, std::size_t b) {
    const std::size_t s = t.due[a];
    t.due[a] = t.due[b];
    t.due[b] = s;
    t.slots[t.due[a]].due_at = a;
    t.slots[t.due[b]].due_at = b;
}

void due_fix(connection_table& t, std::size_t i) {
    while (i > 0 && due_before(t, i, (i - 1) / 2)) {
        due_swap(t, i, (i - 1) / 2);
        i = (i - 1) / 2;
    }
    for (;;) {
        const std::size_t l = 2 * i + 1, r = l + 1;
        std::size_t least = i;
        if (l < t.due_count && due_before(t, l, least)) least = l;
        if (r < t.due_count && due_before(t, r, least)) least = r;
        if (least == i) return;
        due_swap(t, i, least);
        i = least;
    }
}

// ---- the eviction order: a list per rank, by the rank's time, oldest first ----

// What orders a rank: an answer's progress, else the peer's latest input.
moment order_time(const table_slot& c) { return c.in_rank == rank::answer ? c.last_progress : c.last_input; }

void order_remove(connection_table& t, std::size_t slot) {
    table_slot& c = t.slots[slot];
    if (c.in_rank == rank::none) return;
    const std::size_t r = index(c.in_rank);
    (c.order_prev == NO_SLOT ? t.order_first[r] : t.slots[c.order_prev].order_next) = c.order_next;
    (c.order_next == NO_SLOT ? t.order_last[r] : t.slots[c.order_next].order_prev) = c.order_prev;
    c.in_rank = rank::none;
}

// Into its place in the rank of its state, found from the newest end: fresh
// input or progress is always newest, so only a connection that starts to
// linger looks further.
void order_insert(connection_table& t, std::size_t slot) {
    order_remove(t, slot);
    table_slot& c = t.slots[slot];
    c.in_rank = rank_of(c.state);
    if (c.in_rank == rank::none) return;
    const std::size_t r = index(c.in_rank);
    const moment when = order_time(c);
    std::size_t after = t.order_last[r];
    while (after != NO_SLOT && when < order_time(t.slots[after])) after = t.slots[after].order_prev;
    c.order_prev = after;
    c.order_next = after == NO_SLOT ? t.order_first[r] : t.slots[after].order_next;
    (c.order_prev == NO_SLOT ? t.order_first[r] : t.slots[c.order_prev].order_next) = slot;
    (c.order_next == NO_SLOT ? t.order_last[r] : t.slots[c.order_next].order_prev) = slot;
}

} // namespace

void clear_table(connection_table& t) {
    for (table_slot& c : t.slots) c = {conn_state::free, 0, {}, {}, {}, NO_SLOT, NO_SLOT, NO_SLOT, rank::none};
    t.due_count = 0;
    t.looks = 1; // above every slot's input_look
    t.looked_at = {};
    for (std::size_t r = 0; r < RANKS; ++r) t.order_first[r] = t.order_last[r] = NO_SLOT;
    t.free_count = 0;
    for (std::size_t i = MAX_CONNECTIONS; i-- > 0;) t.free_slots[t.free_count++] = i;
}

std::size_t open_slot(connection_table& t, moment now) {
    if (t.free_count == 0) return NO_SLOT;
    const std::size_t slot = t.free_slots[--t.free_count];
    table_slot& c = t.slots[slot];
    c.state = conn_state::silent;
    c.input_look = 0;
    c.last_input = c.last_progress = c.deadline = now;
    c.due_at = NO_SLOT;
    order_insert(t, slot);
    return slot;
}

void close_slot(connection_table& t, std::size_t slot) {
    drop_deadline(t, slot);
    order_remove(t, slot);
    t.slots[slot].state = conn_state::free;
    t.free_slots[t.free_count++] = slot;
}

std::size_t open_count(const connection_table& t) { return MAX_CONNECTIONS - t.free_count; }

void set_state(connection_table& t, std::size_t slot, conn_state state, moment now) {
    table_slot& c = t.slots[slot];
    const rank was = c.in_rank;
    c.state = state;
    if (rank_of(state) == was) return; // its place stays
    if (rank_of(state) == rank::answer) c.last_progress = now;
    order_insert(t, slot);
}

void heard(connection_table& t, std::size_t slot, moment now) {
    table_slot& c = t.slots[slot];
    c.last_input = now;
    if (c.in_rank != rank::answer) order_insert(t, slot);
}

void progressed(connection_table& t, std::size_t slot, moment now) {
    table_slot& c = t.slots[slot];
    c.last_progress = now;
    if (c.in_rank == rank::answer) order_insert(t, slot);
}

void begin_look(connection_table& t, moment at) {
    ++t.looks;
    t.looked_at = at;
}

void input_waiting(connection_table& t, std::size_t slot) { t.slots[slot].input_look = t.looks; }

std::size_t eviction_candidate(const connection_table& t, moment now) {
    for (std::size_t r = 0; r < index(rank::answer); ++r) {
        const std::size_t first = t.order_first[r];
        if (first == NO_SLOT) continue;
        const table_slot& c = t.slots[first];
        return c.input_look == t.looks || c.last_input >= t.looked_at ? NO_SLOT : first;
    }
    const std::size_t stalled = t.order_first[index(rank::answer)];
    return stalled != NO_SLOT && now >= t.slots[stalled].last_progress + ANSWER_GRACE ? stalled : NO_SLOT;
}

bool may_make_room(const connection_table& t, moment now) {
    for (std::size_t r = 0; r < index(rank::answer); ++r)
        if (t.order_first[r] != NO_SLOT) return true;
    return now >= next_candidate_at(t);
}

moment next_candidate_at(const connection_table& t) {
    const std::size_t stalled = t.order_first[index(rank::answer)];
    return stalled == NO_SLOT ? moment::max() : t.slots[stalled].last_progress + ANSWER_GRACE;
}

void set_deadline(connection_table& t, std::size_t slot, moment when) {
    table_slot& c = t.slots[slot];
    if (c.due_at != NO_SLOT && c.deadline == when) return;
    c.deadline = when;
    if (c.due_at == NO_SLOT) {
        c.due_at = t.due_count;
        t.due[t.due_count++] = slot;
    }
    due_fix(t, c.due_at);
}

void hold_deadline(connection_table& t, std::size_t slot, moment when) {
    drop_deadline(t, slot);
    t.slots[slot].deadline = when;
}

void arm_deadline(connection_table& t, std::size_t slot) {
    if (t.slots[slot].due_at == NO_SLOT) set_deadline(t, slot, t.slots[slot].deadline);
}

void drop_deadline(connection_table& t, std::size_t slot) {
    table_slot& c = t.slots[slot];
    if (c.due_at == NO_SLOT) return;
    const std::size_t i = c.due_at;
    due_swap(t, i, --t.due_count);
    c.due_at = NO_SLOT;
    if (i < t.due_count) due_fix(t, i);
}

std::size_t next_due(const connection_table& t, moment now) {
    return t.due_count && now >= t.slots[t.due[0]].deadline ? t.due[0] : NO_SLOT;
}

int wait_timeout_ms(const connection_table& t, moment now, moment accept_resumes) {
    bool any = now < accept_resumes;
    moment soonest = accept_resumes;
    const auto consider = [&](moment when) {
        if (!any || when < soonest) soonest = when;
        any = true;
    };
    if (t.due_count) consider(t.slots[t.due[0]].deadline);
    // A full house that none may leave yet: until the first answer may.
    if (open_count(t) == MAX_CONNECTIONS && !may_make_room(t, now) && next_candidate_at(t) != moment::max())
        consider(next_candidate_at(t));
    if (!any) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}
