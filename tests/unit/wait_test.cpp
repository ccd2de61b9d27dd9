// The readiness wait's contract, run against whichever backend the build
// took: a new backend passes these before the loop ever runs on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "platform.h"
#include "wait.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using native_socket = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
using native_socket = int;
#endif

namespace {

// Two connected loopback sockets, made with the plain socket calls the
// platform layer has no use for (connect, an ephemeral port).
struct socket_pair {
    socket_t ours = NO_SOCKET, theirs = NO_SOCKET;
};

socket_pair connected_pair() {
    const native_socket listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    socket_pair p;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        const native_socket client = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            bool starved = false;
            p.theirs = static_cast<socket_t>(client);
            p.ours = accept_connection(static_cast<socket_t>(listener), true, &starved);
        } else {
            close_socket(static_cast<socket_t>(client));
        }
    }
    close_socket(static_cast<socket_t>(listener));
    return p;
}

// The wait is one per process: these tests start it once and leave nothing
// watched behind them.
class Wait : public ::testing::Test {
protected:
    std::deque<socket_pair> pairs; // stays where it is as more are made
    std::size_t tags[WATCH_LIMIT];

    static void SetUpTestSuite() { ASSERT_TRUE(start_sockets() && wait_start()); }

    socket_pair& pair() {
        pairs.push_back(connected_pair());
        EXPECT_NE(pairs.back().ours, NO_SOCKET);
        return pairs.back();
    }
    // The tags a wait that does not sleep reports, in no set order.
    std::vector<std::size_t> ready(std::size_t max = WATCH_LIMIT) {
        const std::size_t n = wait_ready(tags, max, 0);
        std::vector<std::size_t> out(tags, tags + n);
        std::sort(out.begin(), out.end());
        return out;
    }
    void TearDown() override {
        for (socket_pair& p : pairs) {
            close_socket(p.ours);
            close_socket(p.theirs);
        }
    }
};

void say(socket_t s) { ASSERT_EQ(send_some(s, "x", 1, nullptr, 0), 1); }

TEST_F(Wait, IsTheBackendTheBuildAskedFor) { EXPECT_STREQ(wait_name(), FERROVANE_WAIT_NAME); }

TEST_F(Wait, ReportsTheTagsOfSocketsWithInput) {
    socket_pair& quiet = pair();
    socket_pair& spoken = pair();
    ASSERT_TRUE(watch(quiet.ours, WANT_READ, 5));
    ASSERT_TRUE(watch(spoken.ours, WANT_READ, 900));
    EXPECT_EQ(ready(), std::vector<std::size_t>{}) << "nothing has arrived";
    say(spoken.theirs);
    // Loopback delivers at once, but the wait may run first: wait for it.
    EXPECT_EQ(wait_ready(tags, WATCH_LIMIT, 5000), 1u);
    EXPECT_EQ(tags[0], 900u);
    EXPECT_EQ(ready(), std::vector<std::size_t>{900}) << "reported again while unread";
    unwatch(quiet.ours, 5);
    unwatch(spoken.ours, 900);
    EXPECT_EQ(ready(), std::vector<std::size_t>{}) << "unwatched";
}

TEST_F(Wait, WatchesForWhatIsWantedAndChangesIt) {
    socket_pair& p = pair();
    ASSERT_TRUE(watch(p.ours, WANT_WRITE, 1));
    EXPECT_EQ(ready(), std::vector<std::size_t>{1}) << "a fresh connection has room to send";
    ASSERT_TRUE(watch(p.ours, WANT_READ, 1));
    EXPECT_EQ(ready(), std::vector<std::size_t>{}) << "now only input counts";
    unwatch(p.ours, 1);
    ASSERT_TRUE(watch(p.ours, WANT_READ, 1)) << "watched again after unwatch";
    unwatch(p.ours, 1);
}

TEST_F(Wait, ThePeersEndOfStreamIsReportedAsInput) {
    socket_pair& p = pair();
    ASSERT_TRUE(watch(p.ours, WANT_READ, 2));
    close_socket(p.theirs);
    p.theirs = NO_SOCKET;
    EXPECT_EQ(wait_ready(tags, WATCH_LIMIT, 5000), 1u);
    EXPECT_EQ(tags[0], 2u);
    char c;
    EXPECT_EQ(receive_some(p.ours, &c, 1), 0) << "the receive finds the end of the stream";
    unwatch(p.ours, 2, true);
}

TEST_F(Wait, ReportsNoMoreThanAskedForAndTheRestNextTime) {
    std::vector<std::size_t> all;
    for (std::size_t tag = 10; tag < 14; ++tag) {
        ASSERT_TRUE(watch(pair().ours, WANT_WRITE, tag));
        all.push_back(tag);
    }
    const std::vector<std::size_t> some = ready(3);
    EXPECT_EQ(some.size(), 3u);
    for (std::size_t t : some) EXPECT_TRUE(t >= 10 && t < 14) << t;
    EXPECT_EQ(ready(), all);
    for (std::size_t i = 0; i < all.size(); ++i) unwatch(pairs[i].ours, all[i]);
}

TEST_F(Wait, RefusesATagPastItsLimit) {
    socket_pair& p = pair();
    EXPECT_FALSE(watch(p.ours, WANT_WRITE, WATCH_LIMIT));
    EXPECT_EQ(ready(), std::vector<std::size_t>{});
    unwatch(p.ours, WATCH_LIMIT); // harmless
}

} // namespace
