#include "platform_common.h"

long send_file_through_memory(socket_t s, file_t f, std::uint64_t offset, std::size_t len) {
    static unsigned char piece[64 * 1024];
    const long got = read_file_part(f, offset, piece, capped(len, sizeof piece));
    if (got <= 0) return -1;
    return send_some(s, piece, static_cast<std::size_t>(got), nullptr, 0);
}
