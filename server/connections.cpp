#include "connections.h"

namespace {

bool evictable(conn_state s) {
    return s == conn_state::silent || s == conn_state::reading || s == conn_state::lingering;
}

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

// ---- the eviction order: a list by last_input, oldest first ----

void order_remove(connection_table& t, std::size_t slot) {
    table_slot& c = t.slots[slot];
    if (!c.in_order) return;
    (c.order_prev == NO_SLOT ? t.order_first : t.slots[c.order_prev].order_next) = c.order_next;
    (c.order_next == NO_SLOT ? t.order_last : t.slots[c.order_next].order_prev) = c.order_prev;
    c.in_order = false;
}

// Into its place by last_input, found from the newest end: fresh input is
// always newest, so only a connection that starts to linger looks further.
void order_insert(connection_table& t, std::size_t slot) {
    order_remove(t, slot);
    table_slot& c = t.slots[slot];
    std::size_t after = t.order_last;
    while (after != NO_SLOT && c.last_input < t.slots[after].last_input) after = t.slots[after].order_prev;
    c.order_prev = after;
    c.order_next = after == NO_SLOT ? t.order_first : t.slots[after].order_next;
    (c.order_prev == NO_SLOT ? t.order_first : t.slots[c.order_prev].order_next) = slot;
    (c.order_next == NO_SLOT ? t.order_last : t.slots[c.order_next].order_prev) = slot;
    c.in_order = true;
}

} // namespace

void clear_table(connection_table& t) {
    for (table_slot& c : t.slots) c = {conn_state::free, {}, {}, NO_SLOT, NO_SLOT, NO_SLOT, false};
    t.due_count = 0;
    t.order_first = t.order_last = NO_SLOT;
    t.free_count = 0;
    for (std::size_t i = MAX_CONNECTIONS; i-- > 0;) t.free_slots[t.free_count++] = i;
}

std::size_t open_slot(connection_table& t, moment now) {
    if (t.free_count == 0) return NO_SLOT;
    const std::size_t slot = t.free_slots[--t.free_count];
    table_slot& c = t.slots[slot];
    c.state = conn_state::silent;
    c.last_input = now;
    c.deadline = now;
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

void set_state(connection_table& t, std::size_t slot, conn_state state) {
    table_slot& c = t.slots[slot];
    const bool was = evictable(c.state);
    c.state = state;
    if (evictable(state) && !was) order_insert(t, slot);
    else if (!evictable(state)) order_remove(t, slot);
}

void heard(connection_table& t, std::size_t slot, moment now) {
    t.slots[slot].last_input = now;
    if (t.slots[slot].in_order) order_insert(t, slot);
}

std::size_t eviction_candidate(const connection_table& t) { return t.order_first; }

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
    if (t.due_count && (!any || t.slots[t.due[0]].deadline < soonest)) {
        soonest = t.slots[t.due[0]].deadline;
        any = true;
    }
    if (!any) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}
