// Splits the input at zero bytes into a command line and checks that the
// scan either serves with catalog names and a real port, or exits with one
// of its statuses and a whole line of text.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog.h"
#include "options.h"

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size && words.size() <= 32; ++i) {
        if (data[i] == 0) words.emplace_back();
        else words.back() += static_cast<char>(data[i]);
    }
    std::vector<const char*> args;
    for (const std::string& w : words) args.push_back(w.c_str());

    const option_outcome o = scan_options(static_cast<int>(args.size()), args.data());
    if (o.serve) {
        check(in_list(THEME_LIST, o.settings.theme) && in_list(SKIN_LIST, o.settings.skin));
        check(o.settings.port >= 1 && o.settings.port <= 65535);
        check(o.text.empty());
        // Each music folder is one of the words, as given.
        check(o.settings.music_count >= 0 && o.settings.music_count <= MUSIC_FOLDERS_LIMIT);
        for (int i = 0; i < o.settings.music_count; ++i) {
            bool found = false;
            for (const std::string& w : words) // the word itself, or what follows "--music="
                found = found || o.settings.music[i] == w.c_str() || o.settings.music[i] == w.c_str() + 8;
            check(found);
        }
    } else {
        check(o.status == 0 || o.status == 2);
        check(!o.text.empty() && o.text.back() == '\n');
        check(o.to_stderr == (o.status == 2));
    }
    return 0;
}
