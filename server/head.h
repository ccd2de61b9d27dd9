// When a request's head (its request line and headers, through the blank
// line) is there to be answered. Decided from the bytes received so far and
// from what the peer did; no bytes move here.
#pragma once

#include <cstddef>

#include "request_view.h"

// Heads up to this many bytes are read whole; a longer one gets the 431
// answer. Browsers send every cookie of 127.0.0.1 to every port, so heads of
// several kilobytes are common.
constexpr std::size_t HEAD_LIMIT = 32 * 1024;

enum class head_state {
    partial,   // wait for more
    complete,  // the blank line has arrived
    cut_short, // no blank line, but nothing more is coming now: answer what arrived
    too_large, // HEAD_LIMIT bytes and no blank line among them
};

struct head_decision {
    head_state state;
    std::size_t length;   // through the blank line when complete, else all that arrived
    bool more_input;      // the peer may still be sending: drain before closing
    request_view request; // complete or cut short: the request to answer, read from every byte received
};

// Where the head ends (just after its blank line), or 0 while it has not.
// The first `searched` bytes are known to hold no end, so a head arriving in
// many pieces is searched once, not once per piece.
std::size_t head_end(const char* bytes, std::size_t received, std::size_t searched = 0);

// `bytes` holds `received` bytes, at most HEAD_LIMIT. `ended`: the peer
// ended its stream (or the read failed). `paused`: nothing new arrived for a
// while. An empty request that ends is cut short, so it gets the page. A
// complete head whose lines announce a body has more input to come.
head_decision decide_head(const char* bytes, std::size_t received, bool ended, bool paused,
                          std::size_t searched = 0);
