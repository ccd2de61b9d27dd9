// The platform calls on Linux and other POSIX systems: sockets, files and the
// browser opener. The readiness wait is apart (wait.h).
#include "platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include "platform_common.h"

namespace {

int native(socket_t s) { return static_cast<int>(s); }

#ifndef __linux__ // there accept4 and the listener's own set-up do this
void make_nonblocking(socket_t s) {
    const int fd = native(s);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The browser spawned later must not inherit the server's sockets.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}
#endif

// Whether a connection waits on the listener within timeout_ms (-1: until one does).
bool listener_ready(socket_t listener, int timeout_ms) {
    pollfd p{};
    p.fd = native(listener);
    p.events = POLLIN;
    return poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN);
}

} // namespace

#ifdef __linux__
extern const bool LISTENER_DRAINS = false; // the listener blocks (see listen_loopback)
extern const bool ACCEPT_BRINGS_REQUEST = true; // TCP_DEFER_ACCEPT (see listen_loopback)
#else
extern const bool LISTENER_DRAINS = true;
extern const bool ACCEPT_BRINGS_REQUEST = false;
#endif
// Descriptors are few, and a close costs far less than an accept.
extern const std::size_t CLOSE_LATER_LIMIT = 0;

void platform_start() {
    // sendfile takes no MSG_NOSIGNAL: a peer that has gone must not end the
    // process, so the broken-pipe signal is ignored (no handler runs).
    std::signal(SIGPIPE, SIG_IGN);
}

bool start_sockets() { return true; } // nothing to start

// Connections the kernel holds for the loop while it is busy or at its cap;
// past this a connecting client is made to retry, which costs it a SYN
// retransmission (200 ms, then 1 s). A backlog of 16 overflowed hundreds of
// times a second under 64 clients, so the system's largest is asked for:
// Linux cuts SOMAXCONN to its net.core.somaxconn.
constexpr int LISTEN_BACKLOG = SOMAXCONN;

socket_t listen_loopback(int port) {
    const socket_t s = static_cast<socket_t>(socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    setsockopt(native(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(native(s), LISTEN_BACKLOG) != 0) {
        std::perror("bind");
        close_socket(s);
        return NO_SOCKET;
    }
#ifdef __linux__
    // A connection reaches accept only once its request has arrived (or,
    // for one that stays silent, about a second later), so the accept that
    // wakes the loop finds the request already there: one wake-up and one
    // read per request, and spare connections a browser opens cost nothing
    // until then.
    const int defer_seconds = 1;
    setsockopt(native(s), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);
    // Blocking, so that with nothing else to serve accept itself can wait;
    // it is otherwise called only when a connection is known to wait (Linux
    // keeps even a reset one queued until it is taken).
    fcntl(native(s), F_SETFD, FD_CLOEXEC);
#else
    make_nonblocking(s);
#endif
    return s;
}

bool connection_waiting(socket_t listener) { return listener_ready(listener, 0); }

socket_t accept_connection(socket_t listener, bool wait, bool* starved) {
#ifdef __linux__
    (void)wait; // a blocking listener waits by itself
    // One call instead of accept and three fcntl calls per connection.
    const int c = accept4(native(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    // The listener does not block here: wait for a connection first.
    if (wait) listener_ready(listener, -1);
    const int c = accept(native(listener), nullptr, nullptr);
#endif
    if (c < 0) {
        *starved = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        return NO_SOCKET;
    }
    *starved = false;
    const socket_t s = static_cast<socket_t>(c);
#ifndef __linux__
    make_nonblocking(s);
#endif
    return s;
}

long receive_some(socket_t s, char* buf, std::size_t len) {
    const ssize_t n = recv(native(s), buf, len, 0);
    if (n >= 0) return static_cast<long>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? RECEIVE_LATER : -1;
}

long send_some(socket_t s, const void* first, std::size_t first_len, const void* second,
               std::size_t second_len, bool more) {
    first_len = capped(first_len, MAX_SEND);
    second_len = capped(second_len, MAX_SEND - first_len);
    iovec parts[2] = {{const_cast<void*>(first), first_len}, {const_cast<void*>(second), second_len}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = second_len ? 2 : 1;
#ifdef MSG_NOSIGNAL
    int flags = MSG_NOSIGNAL;
#else
    int flags = 0; // SO_NOSIGPIPE was set on the socket instead
#endif
#ifdef TCP_CORK
    // A file follows: the socket is corked, so the head leaves with the
    // file's first bytes and the file in full segments only (uncorked,
    // sendfile pushes what it has after each batch it moves: a third more
    // packets, and 10 MB went 15 % slower), until hold_packets lets go or the
    // end of the answer: the close, or the shutdown before lingering, pushes
    // the last one.
    if (more) {
        const int on = 1;
        setsockopt(native(s), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
#elif defined(MSG_MORE)
    if (more) flags |= MSG_MORE; // the head shares a packet with the file's first bytes
#else
    (void)more;
#endif
    const ssize_t n = sendmsg(native(s), &msg, flags);
    if (n >= 0) return static_cast<long>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

long send_file_part(socket_t s, file_t f, std::uint64_t offset, std::size_t len) {
    len = capped(len, MAX_SEND);
#ifdef __linux__
    off_t at = static_cast<off_t>(offset);
    const ssize_t n = sendfile(native(s), static_cast<int>(f), &at, len);
    if (n > 0) return static_cast<long>(n);
    if (n == 0) return -1; // the file ended early
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;
#else
    return send_file_through_memory(s, f, offset, len);
#endif
}

void hold_packets(socket_t s, bool hold) {
#ifdef TCP_CORK
    const int on = hold ? 1 : 0;
    setsockopt(native(s), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
#else
    (void)s; // MSG_MORE held the head alone
    (void)hold;
#endif
}

void shutdown_send(socket_t s) { shutdown(native(s), SHUT_WR); }

void close_socket(socket_t s) {
    if (s != NO_SOCKET) close(native(s));
}

void open_browser(const char* address) {
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    // No shell: the opener gets the address as one argument. A middle process
    // that exits at once hands the opener to init, so none is left a zombie
    // and nothing waits for the browser.
    const pid_t middle = fork();
    if (middle == 0) {
        if (fork() == 0) {
            std::signal(SIGPIPE, SIG_DFL); // the opener gets the usual signals
            char* argv[] = {const_cast<char*>(opener), const_cast<char*>(address), nullptr};
            execvp(opener, argv);
        }
        _exit(0);
    }
    if (middle > 0) waitpid(middle, nullptr, 0);
}

file_open open_file(const char* path, file_t* out, std::uint64_t* size) {
    *out = NO_FILE;
    *size = 0;
    // O_NONBLOCK: a FIFO without a writer would block the open itself. On a
    // regular file the flag changes nothing, so it stays.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EMFILE || errno == ENFILE ? file_open::no_descriptors : file_open::missing;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return file_open::not_regular;
    }
    *out = fd;
    *size = static_cast<std::uint64_t>(st.st_size);
    return file_open::opened;
}

long read_file_part(file_t f, std::uint64_t offset, void* buf, std::size_t len) {
    len = capped(len, MAX_SEND);
    const ssize_t n = pread(static_cast<int>(f), buf, len, static_cast<off_t>(offset));
    return n >= 0 ? static_cast<long>(n) : -1;
}

void close_file(file_t f) {
    if (f != NO_FILE) close(static_cast<int>(f));
}

// ---- The music folder: directories and files by UTF-8 path -----------------
// (Its one header is here, so this block stays in one piece.)

#include <dirent.h>

path_status status_of(const char* path) {
    path_status st{path_kind::missing, 0, 0, 0, 0};
    struct stat s;
    if (stat(path, &s) != 0) return st;
    st.kind = S_ISREG(s.st_mode)   ? path_kind::file
              : S_ISDIR(s.st_mode) ? path_kind::directory
                                   : path_kind::other;
    st.size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
#ifdef __APPLE__
    st.mtime = static_cast<std::int64_t>(s.st_mtimespec.tv_sec) * 1000000000 + s.st_mtimespec.tv_nsec;
#else
    st.mtime = static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
#endif
    st.volume = static_cast<std::uint64_t>(s.st_dev);
    st.node = static_cast<std::uint64_t>(s.st_ino);
    return st;
}

bool list_directory(const char* path, void (*each)(void* context, const char* name), void* context) {
    DIR* d = opendir(path);
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        each(context, n);
    }
    closedir(d);
    return true;
}

file_open open_file_utf8(const char* path, file_t* out, std::uint64_t* size) {
    return open_file(path, out, size); // names are bytes here, UTF-8 by convention
}

void argument_utf8(int, char**, const char* arg, char* out, std::size_t size) {
    std::snprintf(out, size, "%s", arg);
}
