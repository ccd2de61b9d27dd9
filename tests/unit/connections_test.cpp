#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "connections.h"

using namespace std::chrono_literals;

namespace {

const moment T0{};
moment at(std::chrono::milliseconds ms) { return T0 + ms; }

class Table : public ::testing::Test {
protected:
    connection_table t;
    void SetUp() override { clear_table(t); }

    // Gives up connections as a full house would, one after another, until
    // none may go: their slots in that order.
    std::vector<std::size_t> evictions() {
        std::vector<std::size_t> out;
        for (std::size_t s; (s = eviction_candidate(t)) != NO_SLOT && out.size() <= MAX_CONNECTIONS;) {
            out.push_back(s);
            close_slot(t, s);
        }
        return out;
    }
};

TEST_F(Table, SlotsAreTakenFromZeroAndAFreedOneIsTakenNext) {
    EXPECT_EQ(open_count(t), 0u);
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) ASSERT_EQ(open_slot(t, T0), i);
    EXPECT_EQ(open_count(t), MAX_CONNECTIONS);
    EXPECT_EQ(open_slot(t, T0), NO_SLOT) << "a full table has no slot";
    close_slot(t, 7);
    close_slot(t, 3);
    EXPECT_EQ(open_count(t), MAX_CONNECTIONS - 2);
    EXPECT_EQ(t.slots[3].state, conn_state::free);
    EXPECT_EQ(open_slot(t, T0), 3u);
    EXPECT_EQ(open_slot(t, T0), 7u);
    EXPECT_EQ(t.slots[7].state, conn_state::silent);
}

// One step of a story told to the table: a connection (by the letter it
// gets when opened) is opened, hears bytes, changes state or closes, at a
// time in milliseconds.
struct step {
    enum { open, hear, state, close } what;
    char name;
    int ms;
    conn_state to = conn_state::free;
};
struct eviction_case {
    const char* story;
    std::vector<step> steps;
    std::string order; // who goes, first to last; the rest may not be given up
};

step opened(char n, int ms) { return {step::open, n, ms}; }
step hears(char n, int ms) { return {step::hear, n, ms}; }
step becomes(char n, conn_state s) { return {step::state, n, 0, s}; }
step closes(char n) { return {step::close, n, 0}; }

TEST_F(Table, EvictionOrder) {
    using enum conn_state;
    const eviction_case cases[] = {
        {"the oldest input goes first", {opened('a', 0), opened('b', 1), opened('c', 2)}, "abc"},
        {"fresh input moves a connection to the back",
         {opened('a', 0), opened('b', 1), opened('c', 2), hears('a', 3), becomes('a', reading)}, "bca"},
        {"a head arriving ranks like silence, by its latest input",
         {opened('a', 0), opened('b', 1), hears('b', 2), becomes('b', reading), opened('c', 3)}, "abc"},
        {"a change of state alone keeps the place", {opened('a', 0), opened('b', 1), becomes('a', reading)}, "ab"},
        {"answers are never given up",
         {opened('a', 0), opened('b', 1), opened('c', 2), becomes('a', answering), becomes('c', streaming)}, "b"},
        {"a house of answers gives no one up",
         {opened('a', 0), opened('b', 1), becomes('a', answering), becomes('b', streaming)}, ""},
        {"a lingering connection ranks by its input before the answer",
         {opened('a', 0), opened('b', 1), hears('a', 3), becomes('b', answering), opened('c', 4),
          becomes('b', lingering)},
         "bac"},
        {"input while lingering moves it to the back",
         {opened('a', 0), opened('b', 1), becomes('a', answering), becomes('a', lingering), hears('a', 5)}, "ba"},
        {"of equal times, the one that took its place first",
         {opened('a', 0), opened('b', 0), becomes('a', answering), opened('c', 0), becomes('a', lingering)}, "bca"},
        {"a closed connection leaves the order", {opened('a', 0), opened('b', 1), opened('c', 2), closes('b')}, "ac"},
    };
    for (const eviction_case& c : cases) {
        clear_table(t);
        std::map<char, std::size_t> slot;
        for (const step& s : c.steps) {
            if (s.what == step::open) slot[s.name] = open_slot(t, at(std::chrono::milliseconds(s.ms)));
            if (s.what == step::hear) heard(t, slot[s.name], at(std::chrono::milliseconds(s.ms)));
            if (s.what == step::state) set_state(t, slot[s.name], s.to);
            if (s.what == step::close) close_slot(t, slot[s.name]);
        }
        std::string order;
        for (std::size_t s : evictions())
            for (const auto& [name, at_slot] : slot)
                if (at_slot == s) order += name;
        EXPECT_EQ(order, c.order) << c.story;
    }
}

TEST_F(Table, AFullHouseGivesUpTheOldestInputFirst) {
    // Every slot hears at a time of its own, in a shuffled order, so most
    // take their place in the middle of the order, as a connection that
    // starts to linger does: given up in the order of those times.
    std::vector<int> ms(MAX_CONNECTIONS);
    for (std::size_t i = 0; i < ms.size(); ++i) ms[i] = static_cast<int>(i);
    std::shuffle(ms.begin(), ms.end(), std::mt19937(7));
    std::map<std::size_t, int> input_at;
    for (int m : ms) {
        const std::size_t s = open_slot(t, T0);
        heard(t, s, at(std::chrono::milliseconds(m)));
        input_at[s] = m;
    }
    int last = -1;
    const std::vector<std::size_t> gone = evictions();
    ASSERT_EQ(gone.size(), MAX_CONNECTIONS);
    for (std::size_t s : gone) {
        EXPECT_GT(input_at[s], last);
        last = input_at[s];
    }
}

TEST_F(Table, DeadlinesAreReportedOnceArmedAndDue) {
    const std::size_t a = open_slot(t, T0), b = open_slot(t, T0);
    hold_deadline(t, a, at(10ms));
    EXPECT_EQ(next_due(t, at(1000ms)), NO_SLOT) << "a held deadline is not armed";
    arm_deadline(t, a);
    EXPECT_EQ(next_due(t, at(9ms)), NO_SLOT);
    EXPECT_EQ(next_due(t, at(10ms)), a) << "due at its very time";
    set_deadline(t, b, at(5ms));
    EXPECT_EQ(next_due(t, at(10ms)), b) << "the sooner first";
    set_deadline(t, b, at(20ms));
    EXPECT_EQ(next_due(t, at(10ms)), a) << "moved on, it goes behind";
    arm_deadline(t, a);
    EXPECT_EQ(t.slots[a].deadline, at(10ms)) << "arming an armed deadline keeps its time";
    drop_deadline(t, a);
    EXPECT_EQ(next_due(t, at(15ms)), NO_SLOT);
    hold_deadline(t, b, at(1ms));
    EXPECT_EQ(next_due(t, at(100ms)), NO_SLOT) << "holding disarms";
    set_deadline(t, b, at(1ms));
    close_slot(t, b);
    EXPECT_EQ(next_due(t, at(100ms)), NO_SLOT) << "a closed slot's deadline goes with it";
    EXPECT_EQ(open_slot(t, T0), b);
    EXPECT_EQ(next_due(t, at(100ms)), NO_SLOT) << "and does not come back with the slot";
}

// Random changes to many deadlines, checked against a plain list of them:
// the heap must always report the soonest.
TEST_F(Table, TheSoonestOfManyDeadlinesIsReportedThroughRandomChanges) {
    std::mt19937 rng(12345);
    std::map<std::size_t, moment> armed; // what should be in the heap
    std::vector<std::size_t> open;
    for (int round = 0; round < 20000; ++round) {
        const auto what = rng() % 6;
        if (open.empty() || (what == 0 && open.size() < MAX_CONNECTIONS)) {
            open.push_back(open_slot(t, T0));
            continue;
        }
        const std::size_t i = rng() % open.size(), s = open[i];
        const moment when = at(std::chrono::milliseconds(rng() % 1000));
        if (what == 1 || what == 2) {
            set_deadline(t, s, when);
            armed[s] = when;
        } else if (what == 3) {
            hold_deadline(t, s, when);
            armed.erase(s);
        } else if (what == 4) {
            arm_deadline(t, s);
            armed[s] = t.slots[s].deadline;
        } else {
            if (rng() % 2) drop_deadline(t, s);
            else {
                close_slot(t, s);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
            armed.erase(s);
        }
        moment soonest = moment::max();
        for (const auto& [slot, w] : armed) soonest = std::min(soonest, w);
        const std::size_t due = next_due(t, at(1000ms));
        if (armed.empty()) {
            ASSERT_EQ(due, NO_SLOT) << "round " << round;
        } else {
            ASSERT_TRUE(armed.count(due)) << "round " << round << ": slot " << due << " is not armed";
            ASSERT_EQ(armed[due], soonest) << "round " << round;
        }
    }
    // Taken off one by one, they come in order.
    moment last = T0;
    for (std::size_t s; (s = next_due(t, at(1000ms))) != NO_SLOT;) {
        EXPECT_GE(t.slots[s].deadline, last);
        last = t.slots[s].deadline;
        drop_deadline(t, s);
        armed.erase(s);
    }
    EXPECT_TRUE(armed.empty());
}

TEST_F(Table, WaitTimeout) {
    struct timeout_case {
        const char* what;
        std::vector<std::chrono::nanoseconds> armed, held; // deadlines, from now
            std::chrono::nanoseconds pause;                      // accept resumes, from now
        int ms;
    };
    const moment now = at(1000ms);
    const timeout_case cases[] = {
        {"nothing to wait for", {}, {}, -1000ms, -1},
        {"a held deadline does not count", {}, {2s}, -1000ms, -1},
        {"the soonest deadline", {10s, 3s, 7s}, {}, -1000ms, 3000},
        {"rounded up, so the wait never wakes early", {1200us}, {}, -1000ms, 2},
        {"a nanosecond is a millisecond", {1ns}, {}, -1000ms, 1},
        {"exactly now", {0ns}, {}, -1000ms, 0},
        {"already passed", {-5ms}, {}, -1000ms, 0},
        {"the accept pause alone", {}, {}, 100ms, 100},
        {"the accept pause, sooner than a deadline", {10s}, {}, 100ms, 100},
        {"a deadline, sooner than the accept pause", {40ms}, {}, 100ms, 40},
        {"an accept pause that ends now is over", {}, {}, 0ns, -1},
    };
    for (const timeout_case& c : cases) {
        clear_table(t);
        for (auto d : c.armed) set_deadline(t, open_slot(t, T0), now + d);
        for (auto d : c.held) hold_deadline(t, open_slot(t, T0), now + d);
        EXPECT_EQ(wait_timeout_ms(t, now, now + c.pause), c.ms) << c.what;
    }
}

} // namespace
