// The command line: a pure function from the arguments to either the
// settings to serve with, or an immediate exit with its status and text.
#pragma once

#include <cstddef>
#include <string>

struct start_settings {
    const char* theme; // catalog names by the time serving starts
    const char* skin;
    int port;          // 1..65535
};

struct option_outcome {
    bool serve;        // true: start serving with `settings`; false: exit
    int status;        // exit status when not serving
    bool to_stderr;    // where `text` goes: standard error, else standard output
    std::string text;  // printed exactly as it stands before exiting
    start_settings settings;
};

// The player page's address for these settings, as the banner shows it and
// the browser is opened on: "http://127.0.0.1:PORT/?demo&theme=T&skin=S".
constexpr std::size_t ADDRESS_SIZE = 512; // catalog names keep it far shorter
void player_address(const start_settings& s, char out[ADDRESS_SIZE]);

// `args` are the arguments after the program's own name.
option_outcome scan_options(int count, const char* const* args);
