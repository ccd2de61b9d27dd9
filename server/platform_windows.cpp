// The platform calls on Windows: Winsock, files as C streams, the console and
// the "start" opener. The readiness wait is apart (wait.h; WSAPoll in
// wait_poll.cpp).
#include "platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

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
// Sockets are handles, not bounded by a small table of descriptors: as many as
// the deepest backlog holds.
extern const std::size_t CLOSE_LATER_LIMIT = 4096;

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

void hold_packets(socket_t, bool) {} // nothing holds packets back here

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

// What the descriptor `fd` makes of a file, or a failed open (-1, by errno).
// A stream over the descriptor: the stream is what runs out (at 512), and
// either running out means the same. A device name such as "nul" or "con"
// opens the device, in any directory; the check here refuses it. A directory
// does not open at all (POSIX opens it, and the check refuses it): asked
// only after a failed open, `is_directory` tells it from a missing file.
template <class IsDirectory>
static file_open stream_over(int fd, IsDirectory is_directory, file_t* out, std::uint64_t* size) {
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) return file_open::no_descriptors;
        return is_directory() ? file_open::not_regular : file_open::missing;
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

file_open open_file(const char* path, file_t* out, std::uint64_t* size) {
    *out = NO_FILE;
    *size = 0;
    const auto is_directory = [path] {
        struct _stat64 st;
        return _stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
    };
    return stream_over(_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT), is_directory, out, size);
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

// ---- The music folder: directories and files by UTF-8 path -----------------
// (Its one header is here, so this block stays in one piece.)

#include <cwchar>

namespace {

// A UTF-8 path as the wide-character calls take it: "/" becomes "\", and a
// long one gets the "\\?\" form (after being made absolute), which lifts the
// 260-character limit. False when it is not UTF-8 or does not fit.
constexpr int WIDE_PATH = 2048;
bool wide_path(const char* path, wchar_t* out) {
    wchar_t w[WIDE_PATH];
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, w, WIDE_PATH);
    if (n <= 0) return false;
    for (wchar_t* c = w; *c; ++c)
        if (*c == L'/') *c = L'\\';
    if (n < MAX_PATH - 12) { // room for "\*" and a name in a listing
        std::memcpy(out, w, static_cast<std::size_t>(n) * sizeof(wchar_t));
        return true;
    }
    std::memcpy(out, L"\\\\?\\", 4 * sizeof(wchar_t));
    const DWORD full = GetFullPathNameW(w, WIDE_PATH - 4, out + 4, nullptr);
    return full > 0 && full < WIDE_PATH - 4;
}

std::int64_t filetime(const FILETIME& t) {
    return static_cast<std::int64_t>(std::uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime);
}

} // namespace

path_status status_of(const char* path) {
    path_status st{path_kind::missing, 0, 0, 0, 0};
    wchar_t w[WIDE_PATH];
    if (!wide_path(path, w)) return st;
    // Opening with no access follows links and junctions to what they name;
    // the backup flag lets a directory be opened at all.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE h = CreateFileW(w, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return st;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        const bool dir = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        st.kind = dir                                ? path_kind::directory
                  : GetFileType(h) == FILE_TYPE_DISK ? path_kind::file
                                                     : path_kind::other;
        st.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
        st.mtime = filetime(info.ftLastWriteTime);
        st.volume = info.dwVolumeSerialNumber;
        st.node = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    }
    CloseHandle(h);
    return st;
}

bool list_directory(const char* path, void (*each)(void* context, const char* name), void* context) {
    wchar_t w[WIDE_PATH];
    if (!wide_path(path, w)) return false;
    const std::size_t len = std::wcslen(w);
    if (len + 3 > WIDE_PATH) return false;
    std::wcscpy(w + len, len && w[len - 1] == L'\\' ? L"*" : L"\\*");
    WIN32_FIND_DATAW e;
    const HANDLE h = FindFirstFileExW(w, FindExInfoBasic, &e, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty drive root
    do {
        const wchar_t* n = e.cFileName;
        if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
        char name[MAX_PATH * 3 + 1];
        const int got =
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, n, -1, name, sizeof name, nullptr, nullptr);
        if (got > 0) each(context, name);
    } while (FindNextFileW(h, &e));
    FindClose(h);
    return true;
}

void argument_utf8(int argc, char** argv, const char* arg, char* out, std::size_t size) {
    std::snprintf(out, size, "%s", arg); // unless the wide one is found
    for (int i = 0; i < argc; ++i) {
        const std::size_t skip = static_cast<std::size_t>(arg - argv[i]);
        if (arg < argv[i] || skip > std::strlen(argv[i])) continue;
        int count = 0;
        wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
        // The two readings of the command line agree on its words in all but
        // odd cases of quotes; where they count differently, argv stands.
        // What comes before `arg` in its word ("--music=") is ASCII: as many
        // bytes in either.
        char whole[4096];
        if (wide && count == argc &&
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, whole, sizeof whole, nullptr, nullptr) > 0 &&
            skip <= std::strlen(whole))
            std::snprintf(out, size, "%s", whole + skip);
        LocalFree(wide);
        return;
    }
}

file_open open_file_utf8(const char* path, file_t* out, std::uint64_t* size) {
    *out = NO_FILE;
    *size = 0;
    wchar_t w[WIDE_PATH];
    if (!wide_path(path, w)) return file_open::missing;
    const auto is_directory = [&w] {
        struct _stat64 st;
        return _wstat64(w, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
    };
    return stream_over(_wopen(w, _O_RDONLY | _O_BINARY | _O_NOINHERIT), is_directory, out, size);
}
