// The command line: a pure function from the arguments to either the
// settings to serve with, or an immediate exit with its status and text.
#pragma once

#include <cstddef>
#include <string>

// "--music DIR" may be given this many times; one more is refused.
constexpr int MUSIC_FOLDERS_LIMIT = 8;

struct start_settings {
    const char* theme; // catalog names by the time serving starts
    const char* skin;
    int port;          // 1..65535
    // The music folders in the order given, not yet looked at; none: no
    // music routes, and everything answers as without them.
    const char* music[MUSIC_FOLDERS_LIMIT];
    int music_count;
};

struct option_outcome {
    bool serve;        // true: start serving with `settings`; false: exit
    int status;        // exit status when not serving
    bool to_stderr;    // where `text` goes: standard error, else standard output
    std::string text;  // printed exactly as it stands before exiting
    start_settings settings;
};

// The player page's address for these settings, as the banner shows it and
// the browser is opened on: "http://127.0.0.1:PORT/?demo&theme=T&skin=S", or
// with music folders "http://127.0.0.1:PORT/?theme=T&skin=S&music" (the
// listener's own music instead of the demo).
constexpr std::size_t ADDRESS_SIZE = 512; // catalog names keep it far shorter
void player_address(const start_settings& s, char out[ADDRESS_SIZE]);

// `args` are the arguments after the program's own name.
option_outcome scan_options(int count, const char* const* args);
