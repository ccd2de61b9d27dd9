// Feeds arbitrary requests, cut into pieces as reads would deliver them, to
// the head-completion and request decisions, over a small skin and library
// tree and a music folder of one track, and checks the answer is one the wire
// can carry.
//
// The first byte of an input says how to cut the rest: bits 0-2 the number of
// pieces less one, bit 3 whether a head that never completes ends (set) or
// pauses, bits 4-7 the seed of the piece lengths.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "answer.h"
#include "head.h"
#include "music_library.h"
#include "request.h"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The value of one header line in `head`, or -1.
long long header_number(const std::string& head, const char* name) {
    const std::size_t at = head.find(name);
    return at == std::string::npos ? -1 : std::atoll(head.c_str() + at + std::strlen(name));
}

bool same(const request_view& a, const request_view& b) {
    return a.method == b.method && a.target == b.target && a.target_len == b.target_len &&
           a.host_allowed == b.host_allowed && a.range == b.range && a.range_len == b.range_len &&
           a.ranges == b.ranges && a.if_range == b.if_range && a.announces_body == b.announces_body;
}

bool same(const head_decision& a, const head_decision& b) {
    return a.state == b.state && a.length == b.length && a.more_input == b.more_input && same(a.request, b.request);
}

// The view points into the request: the target among the first 4095 bytes,
// one token, cut to 511; the Range value within the bytes received.
void check_view(const request_view& v, const char* request, std::size_t received) {
    const std::size_t line = received < REQUEST_LINE_VIEW ? received : REQUEST_LINE_VIEW;
    check(v.target >= request && v.target + v.target_len <= request + line);
    check(v.target_len <= TARGET_LONGEST);
    for (std::size_t i = 0; i < v.target_len; ++i)
        check(v.target[i] != '\0' && !std::isspace(static_cast<unsigned char>(v.target[i])));
    if (v.ranges > 0) check(v.range >= request && v.range + v.range_len <= request + received);
    else check(v.range == nullptr);
}

// Where the method "HEAD" starts, or npos.
std::size_t head_method_at(const char* request, std::size_t len) {
    std::size_t i = 0;
    while (i < len && std::isspace(static_cast<unsigned char>(request[i]))) ++i;
    return len - i >= 4 && std::memcmp(request + i, "HEAD", 4) == 0 ? i : std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path root = fs::temp_directory_path() / ("ferrovane-fuzz-" + std::to_string(getpid()));
    fs::create_directories(root / "work/skins");
    fs::create_directories(root / "work/library");
    fs::create_directories(root / "env-skins");
    std::ofstream(root / "work/skins/wood-01.jpg") << "wood";
    std::ofstream(root / "env-skins/rust-02.jpg") << "rust";
    std::ofstream(root / "work/library/a.mp3") << "tone";
    std::ofstream(root / "work/library/empty.mp3");
    fs::create_directories(root / "work/library/dir.mp3");
    fs::current_path(root / "work");
    setenv("MP3_SKINS_DIR", (root / "env-skins").c_str(), 1);
    // One WAV of 400 bytes of sound (its id is in request.dict) and a folder
    // picture, indexed whole before the first input.
    fs::create_directories(root / "music");
    std::string wav("RIFF\x00\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00"
                    "\x80\x3e\x00\x00\x02\x00\x10\x00" "data\x90\x01\x00\x00", 44);
    wav[4] = static_cast<char>(36 + 400 - 256); // 436 = 0x1b4
    wav[5] = 1;
    std::ofstream(root / "music/a.wav", std::ios::binary) << wav << std::string(400, '\0');
    std::ofstream(root / "music/cover.jpg", std::ios::binary) << "\xFF\xD8\xFF\xE0 picture \xFF\xD9";
    const std::string folder = (root / "music").string();
    const char* folders[] = {folder.c_str()};
    const char* refused = nullptr;
    check(music_start(folders, 1, 8765, &refused));
    for (std::int64_t now = 0; music_work(now) == 0;) ++now;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned control = data[0];
    ++data;
    --size;
    const std::size_t pieces = 1 + (control & 7);
    const bool ends = (control & 8) != 0;
    std::uint32_t seed = control >> 4;

    // As the loop has it: a head of at most HEAD_LIMIT bytes, then a zero
    // byte; each piece is one receive into the room left, and the decision is
    // taken anew after each, searching only what is new.
    static char request[HEAD_LIMIT + 1];
    std::size_t received = 0, searched = 0, offered = 0;
    head_decision d{head_state::partial, 0, true, {}};
    for (std::size_t piece = 0; piece < pieces && offered < size && d.state == head_state::partial; ++piece) {
        std::size_t len = size - offered;
        if (piece + 1 < pieces) {
            seed = seed * 1103515245u + 12345u;
            len = 1 + (seed >> 8) % len;
        }
        const std::size_t take = len < HEAD_LIMIT - received ? len : HEAD_LIMIT - received;
        std::memcpy(request + received, data + offered, take);
        offered += len;
        received += take;
        request[received] = '\0';
        d = decide_head(request, received, false, false, searched);
        searched = received;
    }
    bool ended = false, paused = false;
    if (d.state == head_state::partial) {
        ended = ends;
        paused = !ends;
        d = decide_head(request, received, ended, paused, searched);
        if (d.state == head_state::partial) {
            check(received == 0 && paused); // a connection that never spoke waits on
            return 0;
        }
    }
    // However the bytes were cut, the same decision as from all of them at once.
    check(same(d, decide_head(request, received, ended, paused)));
    check(d.length <= received && received <= HEAD_LIMIT);
    if (d.state == head_state::complete) {
        check(d.length >= 2 && request[d.length - 1] == '\n');
        check(head_end(request, d.length - 1) == 0); // the first blank line ends it
    }
    if (d.state == head_state::too_large) {
        check(received == HEAD_LIMIT);
        return 0; // answered with a fixed text
    }
    if (d.state == head_state::cut_short) check(d.length == received);
    check_view(d.request, request, received);

    answer a;
    answer_request(d.request, &a);
    if (a.silent) {
        check(a.head_len == 0 && !a.body && a.file == NO_FILE);
        return 0;
    }
    const std::string head(a.head, a.head_len);
    check(head.rfind("HTTP/1.1 ", 0) == 0);
    check(head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
    const long long announced = header_number(head, "\r\nContent-Length: ");
    check(announced >= 0);
    const std::uint64_t body = a.body ? a.body_len : a.file != NO_FILE ? a.file_len : 0;
    check(!(a.body && a.file != NO_FILE));
    const bool whole = head.rfind("HTTP/1.1 200", 0) == 0, part = head.rfind("HTTP/1.1 206", 0) == 0;
    if (!whole && !part) check(body == 0);
    if (part) { // "Content-Range: bytes FIRST-LAST/SIZE" agrees with the bytes sent
        const std::size_t at = head.find("\r\nContent-Range: bytes ");
        check(at != std::string::npos);
        unsigned long long first = 0, last = 0, total = 0;
        check(std::sscanf(head.c_str() + at, "\r\nContent-Range: bytes %llu-%llu/%llu", &first, &last, &total) == 3);
        check(first <= last && last < total && last - first + 1 == body);
    }
    release(&a);
    if (static_cast<std::uint64_t>(announced) == body) return 0;

    // Only HEAD announces a body it does not send: as another method (not
    // GET, the only one a Range narrows), the same head comes with that body.
    check(body == 0);
    const std::size_t at = head_method_at(request, received);
    check(at != std::string::npos);
    static char as_post[HEAD_LIMIT + 1];
    std::memcpy(as_post, request, received + 1);
    std::memcpy(as_post + at, "POST", 4);
    answer g;
    answer_request(view_request(as_post, received), &g);
    check(!g.silent && std::string(g.head, g.head_len) == head);
    check((g.body ? g.body_len : g.file != NO_FILE ? g.file_len : 0) == static_cast<std::uint64_t>(announced));
    release(&g);
    return 0;
}
