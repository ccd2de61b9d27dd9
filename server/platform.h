// Everything that differs between Windows and POSIX: sockets, large-file
// sizes, the console, and opening the browser. The rest of the program sees
// only these calls (and the readiness wait, wait.h). platform_posix.cpp or
// platform_windows.cpp implements them; the build picks the file.
#pragma once

#include <cstddef>
#include <cstdint>

// Wide enough for a POSIX descriptor and a Windows SOCKET alike.
using socket_t = std::intptr_t;
constexpr socket_t NO_SOCKET = -1;

// Once, before any other call here; on Windows it also keeps the console
// streams in byte mode, so every text ends in "\n" on both systems.
void platform_start();

// Once, before the first socket: starts the socket library (Windows; nothing
// to start elsewhere). False after writing the call that failed, ": " and the
// system's reason to standard error ("WSAStartup: ..."): without it nothing
// could be served.
bool start_sockets();

// A non-blocking socket bound to 127.0.0.1:port and listening with the
// system's largest backlog, or NO_SOCKET after writing "bind: " and the system's reason to
// standard error.
socket_t listen_loopback(int port);

// A non-blocking connection, or NO_SOCKET when accept failed; *starved is
// set when it failed for want of descriptors or memory, which waiting
// connections cannot fix by being retried at once. `wait`: wait until a
// connection comes; else call it only when one is known to wait (the
// readiness wait reported the listener, or connection_waiting said so), or
// where LISTENER_DRAINS.
socket_t accept_connection(socket_t listener, bool wait, bool* starved);

// Whether accept_connection may also be called until it finds no connection
// (the listener does not block): everywhere but Linux.
extern const bool LISTENER_DRAINS;

// Whether a connection reaches accept only once its request has arrived (or
// it has stayed silent a while): Linux defers accepting until then, so a new
// connection is best read at once. Elsewhere it often has nothing to read
// yet, and a burst of silent ones would cost a read each.
extern const bool ACCEPT_BRINGS_REQUEST;

// How many connections given up before they spoke, for new ones at the cap,
// may stay open until the backlog is taken, to be closed then, a few at a
// time: where closing a socket costs about as much as accepting one (Windows
// sockets under Wine: about 35 and 50 microseconds), a burst of silent
// connections is taken nearly twice as fast, and a request behind it in the
// backlog waits that much less. 0: each is closed at once.
extern const std::size_t CLOSE_LATER_LIMIT;

// True when a connection waits to be accepted now.
bool connection_waiting(socket_t listener);

// Bytes received (0 at the peer's end of stream), RECEIVE_LATER when nothing
// has arrived yet, or -1 on failure.
constexpr long RECEIVE_LATER = -2;
long receive_some(socket_t s, char* buf, std::size_t len);

// Sends from `first` and then `second` in one call, so a head and a short
// body leave together; `more`: a file's bytes follow at once, so the head
// waits to leave with them, and the file leaves in full packets, where the
// system allows. Returns the bytes the socket took now; 0 when it takes
// none yet; -1 when the peer has gone. Never raises a broken-pipe signal.
long send_some(socket_t s, const void* first, std::size_t first_len, const void* second,
               std::size_t second_len, bool more = false);

// An open file: a descriptor; on Windows a C stream, whose limit of 512 is
// the one that runs out there.
using file_t = std::intptr_t;
constexpr file_t NO_FILE = -1;

// Whether the packets of a file answer are held to full size, as `send_some`
// began them, or leave as they come (where the system holds them at all).
void hold_packets(socket_t s, bool hold);

// Sends up to `len` bytes of `f` from `offset` (the kernel copies them where
// it can). Returns the bytes sent; 0 when the socket takes none yet; -1 when
// the peer has gone or the file does not read (it was cut short, or failed).
long send_file_part(socket_t s, file_t f, std::uint64_t offset, std::size_t len);

// Ends the sending side: the peer gets the end of the stream after the bytes
// already sent, while what it still sends can be read.
void shutdown_send(socket_t s);

void close_socket(socket_t s);

// Opens the default browser on the player page without waiting for it;
// failure is ignored.
void open_browser(const char* address);

// Opens a file for reading without ever waiting (a FIFO with no writer, a
// device), and keeps it only when it is a regular file; *size is its length
// in bytes (large files included).
enum class file_open { opened, missing, not_regular, no_descriptors };
file_open open_file(const char* path, file_t* out, std::uint64_t* size);

// Reads up to `len` bytes from `offset` without moving anything else: the
// count read, 0 at the end of the file, -1 on failure.
long read_file_part(file_t f, std::uint64_t offset, void* buf, std::size_t len);

void close_file(file_t f);

// ---- The music folder: directories and files by UTF-8 path -----------------
// Names are UTF-8 on every system (the Windows calls take them as UTF-16).

enum class path_kind { missing, file, directory, other };

struct path_status {
    path_kind kind;
    std::uint64_t size;  // bytes, for a file
    std::int64_t mtime;  // last change, in the system's finest unit
    std::uint64_t volume, node; // what the entry is, whatever path reached it
};

// The status of what `path` names, following symbolic links (and junctions).
path_status status_of(const char* path);

// Calls `each` with the name of every entry of the directory but "." and
// "..", in the order the system gives; false when it cannot be read. Names
// that cannot be had as UTF-8 (a Windows name with a lone surrogate) are
// left out: they could not be opened again.
bool list_directory(const char* path, void (*each)(void* context, const char* name), void* context);

// open_file for a UTF-8 path.
file_open open_file_utf8(const char* path, file_t* out, std::uint64_t* size);

// The text at `arg`, which is one of the program's arguments or the end of
// one, as UTF-8 in `out` (`size` bytes, at least 1, cut to fit): on Windows
// read again from the wide-character command line, since `argv` holds it in
// the ANSI code page, which cannot write most names; elsewhere as it is.
void argument_utf8(int argc, char** argv, const char* arg, char* out, std::size_t size);
