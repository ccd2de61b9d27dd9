// One request to its answer: a Host line that names another site is refused,
// the target decides the route, and HEAD drops the body.
#pragma once

#include "answer.h"
#include "request_view.h"

void answer_request(const request_view& request, answer* a);
