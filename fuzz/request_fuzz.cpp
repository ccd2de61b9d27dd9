// Feeds arbitrary first reads to the request decision, over a small skin and
// library tree, and checks the answer is one the wire can carry.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "answer.h"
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As the loop has it: at most 4095 bytes, then a zero byte.
    static char request[4096];
    if (size > sizeof request - 1) size = sizeof request - 1;
    std::memset(request, 0, sizeof request);
    std::memcpy(request, data, size);

    answer a;
    answer_request(request, size, &a);
    if (a.silent) {
        check(a.head_len == 0 && !a.body && !a.file);
        return 0;
    }
    const std::string head(a.head, a.head_len);
    check(head.rfind("HTTP/1.1 ", 0) == 0);
    check(head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
    const long long announced = header_number(head, "\r\nContent-Length: ");
    check(announced >= 0);
    const std::uint64_t body = a.body ? a.body_len : a.file ? a.file_len : 0;
    check(static_cast<std::uint64_t>(announced) == body);
    check(!(a.body && a.file));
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
    return 0;
}
