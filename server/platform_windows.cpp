// The platform calls on Windows: Winsock, files as C streams, the console and
// the "start" opener. The readiness wait is apart (wait.h; WSAPoll in
// wait_poll.cpp).
#include "platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform_common.h"

namespace {

SOCKET native(socket_t s) { return static_cast<SOCKET>(s); }

// perror knows nothing of Winsock errors; FormatMessage does. Its text ends
// in CR LF (and sometimes a blank), which would break the one-line report.
void report_socket_error(const char* what, int code) {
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

// Whether a connection waits on the listener within timeout_ms (-1: until one does).
bool listener_ready(socket_t listener, int timeout_ms) {
    WSAPOLLFD p{};
    p.fd = native(listener);
    p.events = POLLIN;
    return WSAPoll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN);
}

} // namespace

extern const bool LISTENER_DRAINS = true;
extern const bool ACCEPT_BRINGS_REQUEST = false; // no deferred accept

void platform_start() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool start_sockets() {
    WSADATA data;
    // The error comes back as the result: WSAGetLastError needs the library started.
    const int failed = WSAStartup(MAKEWORD(2, 2), &data);
    if (failed) {
        report_socket_error("WSAStartup", failed);
        return false;
    }
    return true;
}

// Connections the kernel holds for the loop while it is busy or at its cap;
// past this a connecting client is made to retry. A backlog of 16 overflowed
// hundreds of times a second under 64 clients, so the system's largest is
// asked for: Windows takes SOMAXCONN as "the provider's maximum".
constexpr int LISTEN_BACKLOG = SOMAXCONN;

socket_t listen_loopback(int port) {
    const socket_t s = static_cast<socket_t>(socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    // SO_REUSEADDR on Windows would let another process bind the same port.
    setsockopt(native(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(native(s), LISTEN_BACKLOG) != 0) {
        report_socket_error("bind", WSAGetLastError());
        close_socket(s);
        return NO_SOCKET;
    }
    make_nonblocking(s);
    return s;
}

bool connection_waiting(socket_t listener) { return listener_ready(listener, 0); }

socket_t accept_connection(socket_t listener, bool wait, bool* starved) {
    // The listener does not block here: wait for a connection first.
    if (wait) listener_ready(listener, -1);
    const SOCKET c = accept(native(listener), nullptr, nullptr);
    if (c == INVALID_SOCKET) {
        const int e = WSAGetLastError();
        *starved = e == WSAEMFILE || e == WSAENOBUFS;
        return NO_SOCKET;
    }
    *starved = false;
    // Non-blocking already: an accepted socket has the listening socket's
    // properties, its mode among them, and one call less per connection
    // counts when a burst of them comes.
    return static_cast<socket_t>(c);
}

long receive_some(socket_t s, char* buf, std::size_t len) {
    const int n = recv(native(s), buf, static_cast<int>(len), 0);
    if (n >= 0) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? RECEIVE_LATER : -1;
}

long send_some(socket_t s, const void* first, std::size_t first_len, const void* second,
               std::size_t second_len, bool more) {
    (void)more; // no such flag: the head leaves alone
    first_len = capped(first_len, MAX_SEND);
    second_len = capped(second_len, MAX_SEND - first_len);
    WSABUF parts[2] = {{static_cast<ULONG>(first_len), static_cast<CHAR*>(const_cast<void*>(first))},
                       {static_cast<ULONG>(second_len), static_cast<CHAR*>(const_cast<void*>(second))}};
    DWORD sent = 0;
    if (WSASend(native(s), parts, second_len ? 2 : 1, &sent, 0, nullptr, nullptr) == 0)
        return static_cast<long>(sent);
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

long send_file_part(socket_t s, file_t f, std::uint64_t offset, std::size_t len) {
    return send_file_through_memory(s, f, offset, len);
}

void shutdown_send(socket_t s) { shutdown(native(s), SD_SEND); }

void close_socket(socket_t s) {
    if (s != NO_SOCKET) closesocket(native(s));
}

void open_browser(const char* address) {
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
}

file_open open_file(const char* path, file_t* out, std::uint64_t* size) {
    *out = NO_FILE;
    *size = 0;
    // A descriptor, then a stream over it: the stream is what runs out (at
    // 512), and either running out means the same. A device name such as
    // "nul" or "con" opens the device, in any directory; the check below
    // refuses it.
    const int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) return file_open::no_descriptors;
        // A directory does not open here at all (POSIX opens it, and the
        // check below refuses it): it is no regular file either, not a
        // missing one.
        struct _stat64 st;
        if (_stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) return file_open::not_regular;
        return file_open::missing;
    }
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
    return file_open::opened;
}

long read_file_part(file_t f, std::uint64_t offset, void* buf, std::size_t len) {
    len = capped(len, MAX_SEND);
    std::FILE* stream = reinterpret_cast<std::FILE*>(f);
    if (_fseeki64(stream, static_cast<long long>(offset), SEEK_SET) != 0) return -1;
    const std::size_t got = std::fread(buf, 1, len, stream);
    return got > 0 || !std::ferror(stream) ? static_cast<long>(got) : -1;
}

void close_file(file_t f) {
    if (f != NO_FILE) std::fclose(reinterpret_cast<std::FILE*>(f));
}
