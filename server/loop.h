// The request loop: one thread and one readiness wait serve every connection,
// so a quiet client or a paused download never holds up anyone else.
#pragma once

#include <cstddef>

#include "platform.h"

// Sends `first` and then `second` until all their bytes are gone or the
// socket takes no more for now. Returns the count sent from both; sets *gone
// when the peer has gone. `more`: a file's bytes follow at once.
std::size_t send_all(socket_t s, const unsigned char* first, std::size_t first_len,
                     const unsigned char* second, std::size_t second_len, bool* gone, bool more = false);

// Serves the listening socket for ever.
[[noreturn]] void serve_forever(socket_t listener);
