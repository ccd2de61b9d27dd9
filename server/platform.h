// Everything that differs between Windows and POSIX: sockets and their
// readiness, large-file sizes, the console, and opening the browser. The rest
// of the program sees only these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Wide enough for a POSIX descriptor and a Windows SOCKET alike.
using socket_t = std::intptr_t;
constexpr socket_t NO_SOCKET = -1;

// Once, before any other call here; on Windows it also keeps the console
// streams in byte mode, so every text ends in "\n" on both systems.
void platform_start();

// A non-blocking socket bound to 127.0.0.1:port and listening with a backlog
// of 16, or NO_SOCKET after writing "bind: " and the system's reason to
// standard error.
socket_t listen_loopback(int port);

// A non-blocking connection, or NO_SOCKET when none is waiting or accept
// failed; *starved is set when it failed for want of descriptors or memory,
// which waiting connections cannot fix by being retried at once.
socket_t accept_connection(socket_t listener, bool* starved);

// Bytes received (0 at the peer's end of stream), RECEIVE_LATER when nothing
// has arrived yet, or -1 on failure.
constexpr long RECEIVE_LATER = -2;
long receive_some(socket_t s, char* buf, std::size_t len);

// Sends from `first` and then `second` in one call, so a head and a short
// body leave together. Returns the bytes the socket took now; 0 when it takes
// none yet; -1 when the peer has gone. Never raises a broken-pipe signal.
long send_some(socket_t s, const void* first, std::size_t first_len, const void* second,
               std::size_t second_len);

// Sends up to `len` bytes of `f` from `offset` (the kernel copies them where
// it can). Returns the bytes sent; 0 when the socket takes none yet; -1 when
// the peer has gone or the file does not read (it was cut short, or failed).
long send_file_part(socket_t s, std::FILE* f, std::uint64_t offset, std::size_t len);

// Ends the sending side: the peer gets the end of the stream after the bytes
// already sent, while what it still sends can be read.
void shutdown_send(socket_t s);

void close_socket(socket_t s);

// Readiness of many sockets at once: epoll on Linux, poll elsewhere (WSAPoll
// on Windows). Each watched socket carries the caller's tag, below
// WATCH_LIMIT, which comes back when it is ready.
constexpr std::size_t WATCH_LIMIT = 1024;
enum : unsigned { WANT_READ = 1, WANT_WRITE = 2 };
enum : unsigned { READY_READ = 1, READY_WRITE = 2, READY_ERROR = 4 };

struct ready_socket {
    std::size_t tag;
    unsigned ready; // READY_* flags
};

// Starts watching `s` for `want` (WANT_* flags), or changes what is watched.
void watch(socket_t s, unsigned want, std::size_t tag);
// Stops watching; call before closing the socket.
void unwatch(socket_t s, std::size_t tag);
// Waits until a watched socket is ready or timeout_ms passes (-1: no limit);
// fills `out` with up to `max` ready sockets and returns how many.
std::size_t wait_ready(ready_socket* out, std::size_t max, int timeout_ms);

// Opens the default browser on the player page without waiting for it;
// failure is ignored.
void open_browser(const char* address);

// Opens a file for reading in byte mode without ever waiting (a FIFO with no
// writer, a device), and keeps it only when it is a regular file.
enum class file_open { opened, missing, not_regular, no_descriptors };
file_open open_file(const char* path, std::FILE** out);

// Size of an opened file in bytes by seeking to its end and back (large files
// included), or -1 when it cannot be found.
long long file_size(std::FILE* f);
bool file_rewind(std::FILE* f);
