// One request's bytes to its answer: the target decides the route, and a Host
// header that names another site is refused.
#pragma once

#include <cstddef>

#include "answer.h"

// Longest target kept from the request line; a longer one is cut.
constexpr std::size_t TARGET_SIZE = 512;

// The target is looked for in the first this many bytes of a request.
constexpr std::size_t TARGET_VIEW = 4095;

// `request` holds `len` bytes followed by a zero byte: a head and whatever
// arrived after it, or all that arrived of a head cut short. A HEAD request
// gets the head it would get as a GET, without the body.
void answer_request(const char* request, std::size_t len, answer* a);

// The request target: the second white-space separated token among the first
// TARGET_VIEW bytes, at most 511 characters; empty when there is none.
// `request` holds `len` bytes followed by a zero byte.
void request_target(const char* request, std::size_t len, char target[TARGET_SIZE]);

// False when a Host header is present and names anything but this machine's
// loopback names, so a page elsewhere cannot reach the server by a name that
// merely resolves to 127.0.0.1.
bool host_allowed(const char* request, std::size_t len);
