#include "request.h"

#include <cstring>

#include "range.h"
#include "routes.h"

void answer_request(const request_view& request, answer* a) {
    if (!request.host_allowed) {
        reply_fixed(a, FORBIDDEN_ANSWER);
    } else {
        const route& r = route_for(request.target, request.target_len);
        const std::size_t prefix = std::strlen(r.prefix);
        answer_route(r, request.target + prefix, request.target_len - prefix, a);
        if (r.ranges) answer_range(request, a);
    }
    if (request.method == request_method::head) drop_body(a);
}
