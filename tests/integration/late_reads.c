// Loaded into the server under test (LD_PRELOAD) to bring about a fault the
// system rarely shows on its own: for the first LATE_READS_MS milliseconds
// of a connection (300 unless set), its request has arrived, the readiness
// wait says so, yet every read says nothing is there yet.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>

enum { TRACKED = 4096 }; // descriptors below this are watched

static double accepted_at[TRACKED]; // ms; 0: not a connection

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double late_ms(void) {
    const char* v = getenv("LATE_READS_MS");
    return v ? atof(v) : 300;
}

int accept4(int fd, struct sockaddr* addr, socklen_t* len, int flags) {
    static int (*real)(int, struct sockaddr*, socklen_t*, int);
    if (!real) real = (int (*)(int, struct sockaddr*, socklen_t*, int))dlsym(RTLD_NEXT, "accept4");
    const int c = real(fd, addr, len, flags);
    if (c >= 0 && c < TRACKED) accepted_at[c] = now_ms();
    return c;
}

ssize_t recv(int fd, void* buf, size_t len, int flags) {
    static ssize_t (*real)(int, void*, size_t, int);
    if (!real) real = (ssize_t (*)(int, void*, size_t, int))dlsym(RTLD_NEXT, "recv");
    if (fd >= 0 && fd < TRACKED && accepted_at[fd] > 0 && now_ms() - accepted_at[fd] < late_ms()) {
        errno = EAGAIN;
        return -1;
    }
    return real(fd, buf, len, flags);
}
