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
constexpr int GRACE_MS = static_cast<int>(std::chrono::milliseconds(ANSWER_GRACE).count());

class Table : public ::testing::Test {
protected:
    connection_table t;
    void SetUp() override { clear_table(t); }

    // Gives up connections as a full house would at `now`, one after
    // another, until none may go: their slots in that order.
    std::vector<std::size_t> evictions(moment now = at(1h)) {
        begin_look(t, now); // it found no input waiting anywhere
        std::vector<std::size_t> out;
        for (std::size_t s; (s = eviction_candidate(t, now)) != NO_SLOT && out.size() <= MAX_CONNECTIONS;) {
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
// gets when opened) is opened, hears bytes, changes state, makes progress
// with its answer or closes, at a time in milliseconds.
struct step {
    enum { open, hear, state, progress, close } what;
    char name;
    int ms;
    conn_state to = conn_state::free;
};
struct eviction_case {
    const char* story;
    std::vector<step> steps;
    std::string order; // who goes, first to last; the rest may not be given up
    int now_ms = 3600 * 1000; // when the house is full: by default long after every step
};

step opened(char n, int ms) { return {step::open, n, ms}; }
step hears(char n, int ms) { return {step::hear, n, ms}; }
step becomes(char n, conn_state s, int ms = 0) { return {step::state, n, ms, s}; }
step sends(char n, int ms) { return {step::progress, n, ms}; }
step closes(char n) { return {step::close, n, 0}; }

TEST_F(Table, EvictionOrder) {
    using enum conn_state;
    const eviction_case cases[] = {
        {"the oldest input goes first", {opened('a', 0), opened('b', 1), opened('c', 2)}, "abc"},
        {"fresh input moves a connection to the back",
         {opened('a', 0), opened('b', 1), opened('c', 2), hears('a', 3), becomes('a', reading)}, "bca"},
        {"a head arriving goes after every silent one, whatever their times",
         {opened('a', 0), opened('b', 1), hears('b', 2), becomes('b', reading), opened('c', 3)}, "acb"},
        {"half-arrived heads, the oldest input first",
         {opened('a', 0), opened('b', 1), hears('b', 2), becomes('b', reading), hears('a', 3), becomes('a', reading)},
         "ba"},
        {"a change of state alone keeps the place",
         {opened('a', 0), opened('b', 1), hears('a', 2), becomes('a', reading), hears('b', 3), becomes('b', reading),
          becomes('a', reading)},
         "ab"},
        {"lingering goes after silence and before half-arrived heads",
         {opened('a', 0), opened('b', 1), opened('c', 2), hears('a', 3), becomes('a', reading), hears('b', 4),
          becomes('b', answering, 4), becomes('b', lingering, 5)},
         "cba"},
        {"a lingering connection ranks by its input before the answer",
         {opened('a', 0), opened('b', 1), hears('a', 3), hears('b', 4), becomes('a', answering, 4),
          becomes('b', answering, 4), becomes('b', lingering, 9), becomes('a', lingering, 9)},
         "ab"},
        {"input while lingering moves it to the back",
         {opened('a', 0), opened('b', 1), becomes('a', answering, 2), becomes('b', answering, 2),
          becomes('a', lingering, 3), becomes('b', lingering, 3), hears('a', 5)},
         "ba"},
        {"of equal times, the one that took its place first",
         {opened('a', 0), opened('b', 0), opened('c', 0), hears('a', 0)}, "bca"},
        {"answers go last, the one without progress the longest first",
         {opened('a', 0), opened('b', 1), opened('c', 2), opened('d', 3), becomes('a', answering, 10),
          becomes('b', streaming, 11), becomes('c', answering, 12), becomes('c', streaming, 12), sends('a', 20)},
         "dbca"},
        {"an answer becomes a candidate once its grace is over, not before",
         {opened('a', 0), opened('b', 0), becomes('a', streaming, 0), becomes('b', streaming, 5)}, "a", GRACE_MS},
        {"progress within the grace keeps an answer",
         {opened('a', 0), becomes('a', streaming, 0), sends('a', GRACE_MS - 1)}, "", GRACE_MS},
        {"a house of answers within their grace gives no one up",
         {opened('a', 0), opened('b', 1), becomes('a', answering, 2), becomes('b', streaming, 3)}, "",
         GRACE_MS + 1},
        {"a closed connection leaves the order", {opened('a', 0), opened('b', 1), opened('c', 2), closes('b')}, "ac"},
    };
    for (const eviction_case& c : cases) {
        clear_table(t);
        std::map<char, std::size_t> slot;
        for (const step& s : c.steps) {
            const moment when = at(std::chrono::milliseconds(s.ms));
            if (s.what == step::open) slot[s.name] = open_slot(t, when);
            if (s.what == step::hear) heard(t, slot[s.name], when);
            if (s.what == step::state) set_state(t, slot[s.name], s.to, when);
            if (s.what == step::progress) progressed(t, slot[s.name], when);
            if (s.what == step::close) close_slot(t, slot[s.name]);
        }
        std::string order;
        for (std::size_t s : evictions(at(std::chrono::milliseconds(c.now_ms))))
            for (const auto& [name, at_slot] : slot)
                if (at_slot == s) order += name;
        EXPECT_EQ(order, c.order) << c.story;
    }
}

TEST_F(Table, NoneGoesWhileInputMayWaitUnreadOnTheFirst) {
    const std::size_t a = open_slot(t, at(0ms)), b = open_slot(t, at(1ms));
    begin_look(t, at(5ms));
    EXPECT_EQ(eviction_candidate(t, at(5ms)), a) << "looked at since it was opened, and no input found";
    input_waiting(t, a);
    EXPECT_EQ(eviction_candidate(t, at(5ms)), NO_SLOT) << "the look found input on it: it is read first";
    EXPECT_TRUE(may_make_room(t, at(5ms))) << "but it may go once read";
    begin_look(t, at(6ms));
    EXPECT_EQ(eviction_candidate(t, at(6ms)), a) << "the next look found none";
    close_slot(t, a);
    close_slot(t, b);
    const std::size_t c = open_slot(t, at(7ms));
    EXPECT_EQ(eviction_candidate(t, at(7ms)), NO_SLOT) << "opened after the latest look";
    begin_look(t, at(8ms));
    EXPECT_EQ(eviction_candidate(t, at(8ms)), c);
    heard(t, c, at(9ms));
    set_state(t, c, conn_state::reading, at(9ms));
    EXPECT_EQ(eviction_candidate(t, at(9ms)), NO_SLOT) << "spoke after the latest look";
    set_state(t, c, conn_state::streaming, at(10ms));
    input_waiting(t, c);
    EXPECT_EQ(eviction_candidate(t, at(10ms) + ANSWER_GRACE), c) << "an answer's input does not count";
}

TEST_F(Table, TheNextAnswerToGoIsKnownAheadOfItsTime) {
    EXPECT_EQ(next_candidate_at(t), moment::max()) << "no answer, no time";
    const std::size_t a = open_slot(t, T0), b = open_slot(t, T0);
    set_state(t, a, conn_state::streaming, at(100ms));
    set_state(t, b, conn_state::answering, at(200ms));
    EXPECT_EQ(next_candidate_at(t), at(100ms) + ANSWER_GRACE);
    begin_look(t, at(200ms));
    EXPECT_EQ(eviction_candidate(t, at(100ms) + ANSWER_GRACE - 1ms), NO_SLOT);
    EXPECT_FALSE(may_make_room(t, at(100ms) + ANSWER_GRACE - 1ms));
    EXPECT_TRUE(may_make_room(t, at(100ms) + ANSWER_GRACE));
    EXPECT_EQ(eviction_candidate(t, at(100ms) + ANSWER_GRACE), a) << "due at its very time";
    progressed(t, a, at(300ms));
    EXPECT_EQ(next_candidate_at(t), at(200ms) + ANSWER_GRACE) << "progress puts it behind the other";
    set_state(t, b, conn_state::lingering, at(400ms));
    EXPECT_EQ(next_candidate_at(t), at(300ms) + ANSWER_GRACE) << "a lingering one is no answer";
    begin_look(t, at(400ms));
    EXPECT_EQ(eviction_candidate(t, at(400ms)), b) << "and may go at once";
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

TEST_F(Table, AFullHouseOfAnswersWaitsUntilTheFirstMayGiveWay) {
    const moment now = at(1000ms);
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i)
        set_state(t, open_slot(t, T0), conn_state::streaming, at(std::chrono::milliseconds(900 + i)));
    const int grace = GRACE_MS - 100; // the first stopped 100 ms before now
    EXPECT_EQ(wait_timeout_ms(t, now, T0), grace) << "nothing else to wait for";
    set_deadline(t, 5, now + 30ms);
    EXPECT_EQ(wait_timeout_ms(t, now, T0), 30) << "a sooner deadline";
    drop_deadline(t, 5);
    EXPECT_EQ(wait_timeout_ms(t, now, now + 10ms), 10) << "a sooner end of the accept pause";
    close_slot(t, 200);
    EXPECT_EQ(wait_timeout_ms(t, now, T0), -1) << "a free slot: nothing to wait for";
    set_state(t, open_slot(t, now), conn_state::silent, now);
    EXPECT_EQ(wait_timeout_ms(t, now, T0), -1) << "one may go (once looked at): nothing to wait for";
}

} // namespace
