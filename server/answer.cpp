#include "answer.h"

#include <cstring>

namespace {

// Every fixed answer, and the 416 of the largest size, fits the head.
constexpr bool fixed_answers_fit() {
    constexpr const char* statuses[] = {NOT_FOUND_ANSWER, FORBIDDEN_ANSWER, TOO_LARGE_ANSWER, UNAVAILABLE_ANSWER};
    for (const char* status : statuses)
        if (head_length({.status = status}) >= ANSWER_HEAD_SIZE) return false;
    return head_length({.status = "416 Range Not Satisfiable", .range = range_line::unsatisfiable,
                        .size = UINT64_MAX}) < ANSWER_HEAD_SIZE;
}
static_assert(fixed_answers_fit());
static_assert(FILE_HEAD_LIMIT <= ANSWER_HEAD_SIZE);
// The routes check their own content types; these are the ones answer.h names.
static_assert(longest_file_head(CONTENT_TYPE_PAGE) < FILE_HEAD_LIMIT);
static_assert(longest_file_head(CONTENT_TYPE_JPEG) < FILE_HEAD_LIMIT);
static_assert(longest_file_head(CONTENT_TYPE_MP3) < FILE_HEAD_LIMIT);

void clear(answer* a) {
    a->silent = false;
    a->head[0] = '\0';
    a->head_len = 0;
    a->body = nullptr;
    a->body_len = 0;
    a->let_go = nullptr;
    a->owner = nullptr;
    a->file = NO_FILE;
    a->file_start = 0;
    a->file_len = 0;
    a->content_type = nullptr;
    a->short_of_descriptors = false;
}

void header_200(answer* a, const char* content_type, std::uint64_t len) {
    a->head_len = write_head(a->head, FILE_HEAD_LIMIT,
                             {.status = "200 OK", .content_type = content_type, .body_len = len, .cached = true});
    a->content_type = content_type;
}

} // namespace

void reply_nothing(answer* a) {
    clear(a);
    a->silent = true;
}

void reply_fixed(answer* a, const char* status) {
    clear(a);
    a->head_len = write_head(a->head, sizeof a->head, {.status = status});
    // The loop frees a descriptor and answers again when it can.
    a->short_of_descriptors = status == UNAVAILABLE_ANSWER;
}

void reply(answer* a, const char* content_type, const unsigned char* data, std::size_t len) {
    clear(a);
    // The bodies from memory are the page and the photo, asked for again and
    // again: the head of the latest one is kept and copied, not formatted anew.
    static struct {
        const char* content_type;
        std::size_t len;
        char head[FILE_HEAD_LIMIT];
        std::size_t head_len;
    } kept_head = {};
    if (kept_head.content_type == content_type && kept_head.len == len) {
        std::memcpy(a->head, kept_head.head, kept_head.head_len + 1);
        a->head_len = kept_head.head_len;
        a->content_type = content_type;
    } else {
        header_200(a, content_type, len);
        kept_head.content_type = content_type;
        kept_head.len = len;
        std::memcpy(kept_head.head, a->head, a->head_len + 1);
        kept_head.head_len = a->head_len;
    }
    a->body = data;
    a->body_len = len;
}

void reply_file(answer* a, const char* content_type, file_t file, std::uint64_t len) {
    clear(a);
    header_200(a, content_type, len);
    a->file = file;
    a->file_len = len;
}

void reply_file_span(answer* a, const char* content_type, file_t file, std::uint64_t offset,
                     std::uint64_t len) {
    reply_file(a, content_type, file, len);
    a->file_start = offset;
}

void reply_held(answer* a, const char* content_type, const unsigned char* data, std::size_t len, bool cached,
                void (*let_go)(void* owner), void* owner) {
    clear(a);
    a->head_len = write_head(a->head, FILE_HEAD_LIMIT,
                             {.status = "200 OK", .content_type = content_type, .body_len = len, .cached = cached,
                              .no_cache = !cached});
    a->content_type = content_type;
    a->body = data;
    a->body_len = len;
    a->let_go = let_go;
    a->owner = owner;
}

void reply_part(answer* a, std::uint64_t first, std::uint64_t last, std::uint64_t size) {
    const std::uint64_t len = last - first + 1;
    a->head_len = write_head(a->head, FILE_HEAD_LIMIT,
                             {.status = "206 Partial Content", .content_type = a->content_type,
                              .range = range_line::part, .first = first, .last = last, .size = size,
                              .body_len = len, .cached = true});
    if (a->file != NO_FILE) {
        a->file_start += first; // within the span the answer sends
        a->file_len = len;
    } else {
        a->body += first;
        a->body_len = static_cast<std::size_t>(len);
    }
}

void reply_unsatisfiable(answer* a, std::uint64_t size) {
    release(a);
    clear(a);
    a->head_len = write_head(a->head, sizeof a->head,
                             {.status = "416 Range Not Satisfiable", .range = range_line::unsatisfiable, .size = size});
}

void reply_redirect(answer* a, std::size_t limit, const char* origin, const char* prefix,
                    const char* name, const char* suffix) {
    clear(a);
    a->head_len = write_head(a->head, limit, {.status = "302 Found", .location = {origin, prefix, name, suffix}});
}

void drop_body(answer* a) {
    release(a);
    a->body = nullptr;
    a->body_len = 0;
    a->file_start = 0;
    a->file_len = 0;
}

void release(answer* a) {
    close_file(a->file);
    a->file = NO_FILE;
    if (a->let_go) a->let_go(a->owner);
    a->let_go = nullptr;
    a->owner = nullptr;
}
