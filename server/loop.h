// The request loop: one thread and one readiness wait serve every connection,
// so a quiet client or a paused download never holds up anyone else.
#pragma once

#include <cstdint>

#include "platform.h"

// Work the loop runs between its events (the music scan, in steps): called
// once a turn with a steady clock's milliseconds, it returns how long the
// loop may wait before the next call (-1: no limit).
using between_events = std::int64_t (*)(std::int64_t now_ms);

// Serves the listening socket for ever.
[[noreturn]] void serve_forever(socket_t listener, between_events work = nullptr);
