/* The smallest server that closes after every answer: accept, one recv, one
 * send of a fixed answer, close, on one thread. It is the benchmark's
 * yardstick for the page rows, so it does nothing else: it answers every
 * request with the same bytes, read once at start from a file that holds the
 * whole answer (head and body).
 *
 *   c_loop PORT ANSWER-FILE
 *
 * Listens on 127.0.0.1 only, with the system's largest backlog. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PORT ANSWER-FILE\n", argv[0]);
        return 2;
    }
    FILE* f = fopen(argv[2], "rb");
    if (!f) {
        perror(argv[2]);
        return 1;
    }
    static char answer[1 << 20];
    const size_t len = fread(answer, 1, sizeof answer, f);
    fclose(f);
    if (len == 0 || len == sizeof answer) {
        fprintf(stderr, "%s: empty or larger than %zu bytes\n", argv[2], sizeof answer - 1);
        return 1;
    }

    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons((unsigned short)atoi(argv[1]));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(s, SOMAXCONN) != 0) {
        perror("bind");
        return 1;
    }

    static char request[4096];
    for (;;) {
        const int c = accept(s, NULL, NULL);
        if (c < 0) continue;
        (void)recv(c, request, sizeof request, 0);
        /* A blocking send queues the whole answer; MSG_NOSIGNAL keeps a peer
         * that has gone from ending the process. */
        (void)send(c, answer, len, MSG_NOSIGNAL);
        close(c);
    }
}
