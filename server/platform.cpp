#include "platform.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
using poll_fd = WSAPOLLFD;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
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

} // namespace

void platform_start() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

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
        listen(native(s), 16) != 0) {
        report_socket_error("bind");
        close_socket(s);
        return NO_SOCKET;
    }
    make_nonblocking(s);
    return s;
}

socket_t accept_connection(socket_t listener) {
    const auto c = accept(native(listener), nullptr, nullptr);
#ifdef _WIN32
    if (c == INVALID_SOCKET) return NO_SOCKET;
#else
    if (c < 0) return NO_SOCKET;
#endif
    const socket_t s = static_cast<socket_t>(c);
    make_nonblocking(s);
    return s;
}

long receive_some(socket_t s, char* buf, std::size_t len) {
#ifdef _WIN32
    return recv(native(s), buf, static_cast<int>(len), 0);
#else
    return static_cast<long>(recv(native(s), buf, len, 0));
#endif
}

long send_some(socket_t s, const void* data, std::size_t len) {
    // Offering at most 1 GiB at once keeps the count within every send's type.
    const int n32 = static_cast<int>(len < (1u << 30) ? len : (1u << 30));
#ifdef _WIN32
    const int n = send(native(s), static_cast<const char*>(data), n32, 0);
    if (n >= 0) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
#else
#ifdef MSG_NOSIGNAL
    const int flags = MSG_NOSIGNAL;
#else
    const int flags = 0; // SO_NOSIGPIPE was set on the socket instead
#endif
    const ssize_t n = send(native(s), data, static_cast<std::size_t>(n32), flags);
    if (n >= 0) return static_cast<long>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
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

void wait_for(poll_entry* entries, std::size_t count, int timeout_ms) {
    static std::vector<poll_fd> fds; // grows to the largest count once, then is reused
    fds.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        fds[i] = {};
        fds[i].fd = native(entries[i].sock);
        fds[i].events = static_cast<short>(((entries[i].want & WANT_READ) ? POLLIN : 0) |
                                           ((entries[i].want & WANT_WRITE) ? POLLOUT : 0));
    }
#ifdef _WIN32
    WSAPoll(fds.data(), static_cast<ULONG>(count), timeout_ms);
#else
    poll(fds.data(), static_cast<nfds_t>(count), timeout_ms);
#endif
    for (std::size_t i = 0; i < count; ++i) {
        const short r = fds[i].revents;
        entries[i].ready = ((r & POLLIN) ? READY_READ : 0u) | ((r & POLLOUT) ? READY_WRITE : 0u) |
                           ((r & (POLLERR | POLLHUP | POLLNVAL)) ? READY_ERROR : 0u);
    }
}

void open_browser(int port, const char* theme, const char* skin) {
#ifdef _WIN32
    // "start" returns without waiting; "^&" is the command interpreter's "&".
    // Theme and skin are catalog names by now, so nothing else reaches the shell.
    char command[512];
    std::snprintf(command, sizeof command, "start http://127.0.0.1:%d/?demo^&theme=%s^&skin=%s",
                  port, theme, skin);
    std::system(command);
#else
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    char url[512];
    std::snprintf(url, sizeof url, "http://127.0.0.1:%d/?demo&theme=%s&skin=%s", port, theme, skin);
    // No shell: the opener gets the address as one argument. A middle process
    // that exits at once hands the opener to init, so none is left a zombie
    // and nothing waits for the browser.
    const pid_t middle = fork();
    if (middle == 0) {
        if (fork() == 0) {
            char* argv[] = {const_cast<char*>(opener), url, nullptr};
            execvp(opener, argv);
        }
        _exit(0);
    }
    if (middle > 0) waitpid(middle, nullptr, 0);
#endif
}

long long file_size(std::FILE* f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    const long long size = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const long long size = ftello(f);
#endif
    return size >= 0 && file_rewind(f) ? size : -1;
}

bool file_rewind(std::FILE* f) {
#ifdef _WIN32
    return _fseeki64(f, 0, SEEK_SET) == 0;
#else
    return fseeko(f, 0, SEEK_SET) == 0;
#endif
}
