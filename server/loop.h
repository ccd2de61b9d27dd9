// The request loop: one thread and one readiness wait serve every connection,
// so a quiet client or a paused download never holds up anyone else.
#pragma once

#include <cstddef>

#include "platform.h"

// Sends from `data` until all `len` bytes are gone or the socket takes no
// more for now. Returns the count sent; sets *gone when the peer has gone.
std::size_t send_all(socket_t s, const unsigned char* data, std::size_t len, bool* gone);

// Serves the listening socket for ever.
[[noreturn]] void serve_forever(socket_t listener);
