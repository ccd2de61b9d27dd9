#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "catalog.h"

namespace {

std::vector<std::string> words(const char* list) {
    std::vector<std::string> out;
    std::istringstream in(list);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

struct membership {
    const char* list;
    const char* name;
    int expected;
};

TEST(InList, WholeWordsOnly) {
    const membership cases[] = {
        {THEME_LIST, "nord", 1},
        {THEME_LIST, "github-dark", 1},      // first word
        {THEME_LIST, "vintage-radio", 1},    // last word
        {THEME_LIST, "dark", 0},             // pieces of words
        {THEME_LIST, "github", 0},
        {THEME_LIST, "solarized", 0},
        {THEME_LIST, "catppuccin", 0},
        {THEME_LIST, "Nord", 0},             // case-sensitive
        {THEME_LIST, " nord", 0},
        {THEME_LIST, "nord ", 0},
        {THEME_LIST, "flower toy", 1},       // neighbours with their one space
        {THEME_LIST, THEME_LIST, 1},
        {THEME_LIST, "", 0},
        {SKIN_LIST, "cement-01", 1},
        {SKIN_LIST, "bark-05", 1},
        {SKIN_LIST, "stainless-02", 1},
        {SKIN_LIST, "cement", 0},
        {SKIN_LIST, "bark-0", 0},
        {SKIN_LIST, "wood-06", 0},
        {SKIN_LIST, "wood-00", 0},
        {SKIN_LIST, "wood-3", 0},
        {SKIN_LIST, "ood-03", 0},
        {SKIN_LIST, "", 0},
        // The first occurrence is rejected, a later one counts.
        {"xnord nord", "nord", 1},
        {"nordx xnord", "nord", 0},
    };
    for (const membership& c : cases)
        EXPECT_EQ(in_list(c.list, c.name), c.expected) << '"' << c.name << '"';
}

TEST(Catalogs, HoldTheirNamesInOrder) {
    const auto themes = words(THEME_LIST);
    ASSERT_EQ(themes.size(), 20u);
    EXPECT_EQ(std::string(THEME_LIST).size(), 212u); // single spaces only
    EXPECT_EQ(themes[7], DEFAULT_THEME);

    const char* families[] = {"cement", "rust",    "wood",  "plants", "vinyl", "stainless", "sand",
                              "marble", "leather", "carbon", "brick", "granite", "slate", "copper",
                              "brass",  "denim",   "paper", "glass",  "water", "bark"};
    const auto skins = words(SKIN_LIST);
    ASSERT_EQ(skins.size(), 100u);
    EXPECT_EQ(std::string(SKIN_LIST).size(), 944u);
    for (std::size_t i = 0; i < skins.size(); ++i)
        EXPECT_EQ(skins[i], std::string(families[i / 5]) + "-0" + std::to_string(i % 5 + 1));
    EXPECT_EQ(skins[26], DEFAULT_SKIN);
}

} // namespace
