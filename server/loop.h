// The request loop: one thread and one readiness wait serve every connection,
// so a quiet client or a paused download never holds up anyone else.
#pragma once

#include "platform.h"

// Serves the listening socket for ever.
[[noreturn]] void serve_forever(socket_t listener);
