#include <gtest/gtest.h>

#include <string>

#include "answer.h"

namespace {

TEST(Answers, FixedForms) {
    EXPECT_EQ(std::string(NOT_FOUND_ANSWER).size(), 64u);
    answer a;
    reply_redirect(&a, 40, "https://m.example", "/skins/", "wood-01", ".jpg"); // cut to its limit
    EXPECT_EQ(std::string(a.head, a.head_len),
              std::string("HTTP/1.1 302 Found\r\nLocation: https://m.example/skins/wood-01.jpg").substr(0, 39));
}

} // namespace
