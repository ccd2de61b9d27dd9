// player-127-ferrovane: checks its command line, serves the player page on
// 127.0.0.1, opens the browser on it and serves until killed.
#include <cstdio>

#include "catalog.h"
#include "loop.h"
#include "music_index.h"
#include "music_library.h"
#include "options.h"
#include "platform.h"
#include "wait.h"

int main(int argc, char** argv) {
    platform_start();
    const option_outcome o = scan_options(argc - 1, argv + 1);
    if (!o.serve) {
        std::fputs(o.text.c_str(), o.to_stderr ? stderr : stdout);
        return o.status;
    }
    const start_settings& s = o.settings;
    // Every folder is looked at before the port is bound, so a mistyped one
    // stops the program before anything is served.
    // As UTF-8, as the index keeps every name; one byte more than the index
    // takes, so a folder cut to fit is refused, never taken for another.
    static char folders[MUSIC_FOLDERS_LIMIT][MUSIC_PATH_LIMIT + 2];
    const char* music[MUSIC_FOLDERS_LIMIT];
    for (int i = 0; i < s.music_count; ++i) {
        argument_utf8(argc, argv, s.music[i], folders[i], sizeof folders[i]);
        music[i] = folders[i];
    }
    const char* refused = nullptr;
    if (!music_start(music, s.music_count, s.port, &refused)) {
        for (int i = 0; i < s.music_count; ++i) // as it was typed
            if (refused == music[i]) refused = s.music[i];
        std::fprintf(stderr, "music folder not found: %s\n", refused);
        return 2;
    }
    if (!start_sockets() || !wait_start()) return 1;
    // Listening before the banner and the browser: the first visit waits in
    // the backlog instead of being refused.
    const socket_t listener = listen_loopback(s.port);
    if (listener == NO_SOCKET) return 1;
    char address[ADDRESS_SIZE];
    player_address(s, address);
    std::printf("%s playing at %s (Ctrl-C to stop)\n", PROGRAM_ID, address);
    std::fflush(stdout);
    open_browser(address);
    serve_forever(listener, music_on() ? music_work : nullptr);
}
