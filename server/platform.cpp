#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
using poll_fd = WSAPOLLFD;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/epoll.h>
#include <sys/sendfile.h>
#endif
using poll_fd = pollfd;
#endif

namespace {

#ifdef _WIN32
SOCKET native(socket_t s) { return static_cast<SOCKET>(s); }

// perror knows nothing of Winsock errors; FormatMessage does. Its text ends
// in CR LF (and sometimes a blank), which would break the one-line report.
void report_socket_error(const char* what) {
    const int code = WSAGetLastError();
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    text[n] = '\0';
    if (n > 0) std::fprintf(stderr, "%s: %s\n", what, text);
    else std::fprintf(stderr, "%s: socket error %d\n", what, code); // a system without the text
}

void make_nonblocking(socket_t s) {
    u_long on = 1;
    ioctlsocket(native(s), static_cast<long>(FIONBIO), &on); // the macro is unsigned, the parameter not
}
#else
int native(socket_t s) { return static_cast<int>(s); }

void report_socket_error(const char* what) { std::perror(what); }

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
#endif

// poll on POSIX, WSAPoll on Windows.
int poll_sockets(poll_fd* fds, std::size_t count, int timeout_ms) {
#ifdef _WIN32
    return WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
#else
    return poll(fds, static_cast<nfds_t>(count), timeout_ms);
#endif
}

// Whether a connection waits on the listener within timeout_ms (-1: until one does).
bool listener_ready(socket_t listener, int timeout_ms) {
    poll_fd p{};
    p.fd = native(listener);
    p.events = POLLIN;
    return poll_sockets(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN);
}

#ifdef __linux__
int epoll_set = -1; // the set the readiness wait watches, made at start
#endif

} // namespace

void platform_start() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#else
    // sendfile takes no MSG_NOSIGNAL: a peer that has gone must not end the
    // process, so the broken-pipe signal is ignored (no handler runs).
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef __linux__
    epoll_set = epoll_create1(EPOLL_CLOEXEC);
#endif
}

// Connections the kernel holds for the loop while it is busy or at its cap;
// past this a connecting client is made to retry, which costs it a SYN
// retransmission (200 ms, then 1 s). A backlog of 16 overflowed hundreds of
// times a second under 64 clients, so the system's largest is asked for:
// Linux cuts SOMAXCONN to its net.core.somaxconn, Windows takes it as "the
// provider's maximum".
constexpr int LISTEN_BACKLOG = SOMAXCONN;

socket_t listen_loopback(int port) {
    const socket_t s = static_cast<socket_t>(socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
#ifdef _WIN32
    // SO_REUSEADDR on Windows would let another process bind the same port.
    setsockopt(native(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
#else
    setsockopt(native(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(native(s), LISTEN_BACKLOG) != 0) {
        report_socket_error("bind");
        close_socket(s);
        return NO_SOCKET;
    }
#ifdef __linux__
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
#ifndef __linux__
    // The listener does not block here: wait for a connection first.
    if (wait) listener_ready(listener, -1);
#else
    (void)wait; // a blocking listener waits by itself
#endif
#ifdef _WIN32
    const SOCKET c = accept(native(listener), nullptr, nullptr);
    if (c == INVALID_SOCKET) {
        const int e = WSAGetLastError();
        *starved = e == WSAEMFILE || e == WSAENOBUFS;
        return NO_SOCKET;
    }
#elif defined(__linux__)
    // One call instead of accept and three fcntl calls per connection.
    const int c = accept4(native(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    const int c = accept(native(listener), nullptr, nullptr);
#endif
#ifndef _WIN32
    if (c < 0) {
        *starved = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        return NO_SOCKET;
    }
#endif
    *starved = false;
    const socket_t s = static_cast<socket_t>(c);
#ifndef __linux__
    make_nonblocking(s);
#endif
    return s;
}

long receive_some(socket_t s, char* buf, std::size_t len) {
#ifdef _WIN32
    const int n = recv(native(s), buf, static_cast<int>(len), 0);
    if (n >= 0) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? RECEIVE_LATER : -1;
#else
    const ssize_t n = recv(native(s), buf, len, 0);
    if (n >= 0) return static_cast<long>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? RECEIVE_LATER : -1;
#endif
}

namespace {
// At most 1 GiB per call keeps every count within the calls' types.
constexpr std::size_t MAX_SEND = std::size_t{1} << 30;
std::size_t capped(std::size_t n, std::size_t room) { return n < room ? n : room; }
} // namespace

long send_some(socket_t s, const void* first, std::size_t first_len, const void* second,
               std::size_t second_len, bool more) {
    first_len = capped(first_len, MAX_SEND);
    second_len = capped(second_len, MAX_SEND - first_len);
#ifdef _WIN32
    (void)more; // no such flag: the head leaves alone
    WSABUF parts[2] = {{static_cast<ULONG>(first_len), static_cast<CHAR*>(const_cast<void*>(first))},
                       {static_cast<ULONG>(second_len), static_cast<CHAR*>(const_cast<void*>(second))}};
    DWORD sent = 0;
    if (WSASend(native(s), parts, second_len ? 2 : 1, &sent, 0, nullptr, nullptr) == 0)
        return static_cast<long>(sent);
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
#else
    iovec parts[2] = {{const_cast<void*>(first), first_len}, {const_cast<void*>(second), second_len}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = second_len ? 2 : 1;
#ifdef MSG_NOSIGNAL
    int flags = MSG_NOSIGNAL;
#else
    int flags = 0; // SO_NOSIGPIPE was set on the socket instead
#endif
#ifdef MSG_MORE
    if (more) flags |= MSG_MORE; // the head shares a packet with the file's first bytes
#else
    (void)more;
#endif
    const ssize_t n = sendmsg(native(s), &msg, flags);
    if (n >= 0) return static_cast<long>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
#endif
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
    // Elsewhere through one piece of memory: a partial send leaves the rest
    // in the file, read again next time from where the socket stopped.
    static unsigned char piece[64 * 1024];
    const long got = read_file_part(f, offset, piece, capped(len, sizeof piece));
    if (got <= 0) return -1;
    return send_some(s, piece, static_cast<std::size_t>(got), nullptr, 0);
#endif
}

void shutdown_send(socket_t s) {
#ifdef _WIN32
    shutdown(native(s), SD_SEND);
#else
    shutdown(native(s), SHUT_WR);
#endif
}

void close_socket(socket_t s) {
    if (s == NO_SOCKET) return;
#ifdef _WIN32
    closesocket(native(s));
#else
    close(native(s));
#endif
}

#ifdef __linux__
namespace {

bool in_set[WATCH_LIMIT]; // by tag: added already, so a change is a modification

unsigned epoll_events(unsigned want) {
    return ((want & WANT_READ) ? EPOLLIN : 0u) | ((want & WANT_WRITE) ? EPOLLOUT : 0u);
}
} // namespace

void watch(socket_t s, unsigned want, std::size_t tag) {
    epoll_event ev{};
    ev.events = epoll_events(want);
    ev.data.u64 = tag;
    epoll_ctl(epoll_set, in_set[tag] ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, native(s), &ev);
    in_set[tag] = true;
}

void unwatch(socket_t s, std::size_t tag, bool closing) {
    // Closing a descriptor takes it out of the set by itself.
    if (!closing) {
        epoll_event ev{};
        epoll_ctl(epoll_set, EPOLL_CTL_DEL, native(s), &ev);
    }
    in_set[tag] = false;
}

std::size_t wait_ready(ready_socket* out, std::size_t max, int timeout_ms) {
    static epoll_event events[WATCH_LIMIT];
    const int n = epoll_wait(epoll_set, events, static_cast<int>(max < WATCH_LIMIT ? max : WATCH_LIMIT),
                             timeout_ms);
    for (int i = 0; i < n; ++i) {
        const unsigned r = events[i].events;
        out[i] = {static_cast<std::size_t>(events[i].data.u64),
                  ((r & EPOLLIN) ? READY_READ : 0u) | ((r & EPOLLOUT) ? READY_WRITE : 0u) |
                      ((r & (EPOLLERR | EPOLLHUP)) ? READY_ERROR : 0u)};
    }
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}
#else
namespace {
// What each tag watches; the poll set is packed from it on every wait.
struct watched {
    socket_t sock = NO_SOCKET;
    unsigned want = 0;
};
watched watching[WATCH_LIMIT];
} // namespace

void watch(socket_t s, unsigned want, std::size_t tag) { watching[tag] = {s, want}; }

void unwatch(socket_t, std::size_t tag, bool) { watching[tag] = {}; }

std::size_t wait_ready(ready_socket* out, std::size_t max, int timeout_ms) {
    static poll_fd fds[WATCH_LIMIT];
    static std::size_t tag_of[WATCH_LIMIT];
    std::size_t count = 0;
    for (std::size_t tag = 0; tag < WATCH_LIMIT; ++tag) {
        if (watching[tag].sock == NO_SOCKET) continue;
        fds[count] = {};
        fds[count].fd = native(watching[tag].sock);
        fds[count].events = static_cast<short>(((watching[tag].want & WANT_READ) ? POLLIN : 0) |
                                               ((watching[tag].want & WANT_WRITE) ? POLLOUT : 0));
        tag_of[count++] = tag;
    }
    poll_sockets(fds, count, timeout_ms);
    std::size_t n = 0;
    for (std::size_t i = 0; i < count && n < max; ++i) {
        const short r = fds[i].revents;
        if (r == 0) continue;
        out[n++] = {tag_of[i], ((r & POLLIN) ? READY_READ : 0u) | ((r & POLLOUT) ? READY_WRITE : 0u) |
                                   ((r & (POLLERR | POLLHUP | POLLNVAL)) ? READY_ERROR : 0u)};
    }
    return n;
}
#endif

void open_browser(const char* address) {
#ifdef _WIN32
    // "start" returns without waiting; "^&" is the command interpreter's "&".
    // Theme and skin are catalog names by now, so nothing else reaches the shell.
    char command[512] = "start ";
    std::size_t n = std::strlen(command);
    for (const char* c = address; *c && n + 3 < sizeof command; ++c) {
        if (*c == '&') command[n++] = '^';
        command[n++] = *c;
    }
    command[n] = '\0';
    std::system(command);
#else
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
#endif
}

file_open open_file(const char* path, file_t* out, std::uint64_t* size) {
    *out = NO_FILE;
    *size = 0;
#ifdef _WIN32
    // A descriptor, then a stream over it: the stream is what runs out (at
    // 512), and either running out means the same. A device name such as
    // "nul" or "con" opens the device, in any directory; the check below
    // refuses it.
    const int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return errno == EMFILE || errno == ENFILE ? file_open::no_descriptors : file_open::missing;
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG || st.st_size < 0) {
        _close(fd);
        return file_open::not_regular;
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (!f) {
        _close(fd);
        return file_open::no_descriptors;
    }
    *out = reinterpret_cast<file_t>(f);
    *size = static_cast<std::uint64_t>(st.st_size);
#else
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
#endif
    return file_open::opened;
}

long read_file_part(file_t f, std::uint64_t offset, void* buf, std::size_t len) {
    len = capped(len, MAX_SEND);
#ifdef _WIN32
    std::FILE* stream = reinterpret_cast<std::FILE*>(f);
    if (_fseeki64(stream, static_cast<long long>(offset), SEEK_SET) != 0) return -1;
    const std::size_t got = std::fread(buf, 1, len, stream);
    return got > 0 || !std::ferror(stream) ? static_cast<long>(got) : -1;
#else
    const ssize_t n = pread(static_cast<int>(f), buf, len, static_cast<off_t>(offset));
    return n >= 0 ? static_cast<long>(n) : -1;
#endif
}

void close_file(file_t f) {
    if (f == NO_FILE) return;
#ifdef _WIN32
    std::fclose(reinterpret_cast<std::FILE*>(f));
#else
    close(static_cast<int>(f));
#endif
}
