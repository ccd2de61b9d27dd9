#include "request.h"

#include <cstring>

#include "assets.h"
#include "range.h"
#include "routes.h"
#include "text.h"

namespace {

// The targets the file routes take, compared byte for byte; every other
// target is the page.
struct file_prefix {
    const char* prefix;
    void (*route)(const char* rest, answer* a);
};
constexpr file_prefix FILE_ROUTES[] = {{SKIN_ROUTE.target_prefix, skin_route},
                                       {LIBRARY_ROUTE.target_prefix, library_route}};

void answer_by_target(const request_view& request, answer* a) {
    if (!request.host_allowed) return reply_fixed(a, FORBIDDEN_ANSWER);
    char target[TARGET_LONGEST + 1] = {};
    std::memcpy(target, request.target, request.target_len);
    for (const file_prefix& r : FILE_ROUTES)
        if (starts_with(target, r.prefix)) {
            r.route(target + std::strlen(r.prefix), a);
            return answer_range(request, a);
        }
    reply(a, CONTENT_TYPE_PAGE, PLAYER_HTML, PLAYER_HTML_LEN); // always whole
}

} // namespace

void answer_request(const request_view& request, answer* a) {
    answer_by_target(request, a);
    if (request.method == request_method::head) drop_body(a);
}
