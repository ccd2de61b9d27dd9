// What the POSIX and Windows platform units share, written once: the cap on
// one call's byte count, and a file sent through memory where the system has
// no sendfile. Only the platform units include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

// At most 1 GiB per call keeps every count within the calls' types.
constexpr std::size_t MAX_SEND = std::size_t{1} << 30;
constexpr std::size_t capped(std::size_t n, std::size_t room) { return n < room ? n : room; }

// send_file_part through one piece of memory of 64 KiB, by read_file_part and
// send_some: a partial send leaves the rest in the file, read again next time
// from where the socket stopped.
long send_file_through_memory(socket_t s, file_t f, std::uint64_t offset, std::size_t len);
