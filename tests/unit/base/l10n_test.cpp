#include "base/l10n.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

namespace zendrik {
namespace {

TEST(L, FormatsPlaceholdersInOrderAndNeverReadsArgumentsAsAFormat) {
    struct Case {
        const char* pattern;
        std::vector<LArg> args;
        const char* expected;
    } cases[] = {
        {"%d of %d", {3, 12}, "3 of 12"},
        {"Zendrik %@ is available", {"1.4.2"}, "Zendrik 1.4.2 is available"},
        {"Tab %d of %d", {-1, std::numeric_limits<long long>::max()}, "Tab -1 of 9223372036854775807"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        // arguments are inserted as they are, whatever they contain
        {"Search the Screen (%@)", {"%d %@ %n %s %%"}, "Search the Screen (%d %@ %n %s %%)"},
        // a missing argument leaves its placeholder visible
        {"%d of %d", {3}, "3 of %d"},
        {"%d of %d", {}, "%d of %d"},
        {"%3$@ and %0$@", {"x"}, "%3$@ and %0$@"},
        // a surplus argument is ignored
        {"Window %d", {1, 2, "extra"}, "Window 1"},
        // the wrong kind: a number shows as text, a text never as a number
        {"Display %@", {7}, "Display 7"},
        {"Show %d more", {"many"}, "Show %d more"},
        // percent signs that are no placeholder
        {"40% covered", {1}, "40% covered"},
        {"100%%", {}, "100%"},
        {"trailing %", {1}, "trailing %"},
        {"%1$", {1}, "%1$"},
        {"", {"x"}, ""},
        {"€ %@ ✓", {"Grüße"}, "€ Grüße ✓"},
    };
    for (const auto& c : cases) EXPECT_EQ(l10n::format(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(L, LooksUpTheKeyWithTheKeyAsFallback) {
    EXPECT_EQ(L("No matches"), "No matches");
    EXPECT_EQ(L("%d of %d"), "%d of %d");  // without arguments nothing is formatted
    EXPECT_EQ(L("%d of %d", 2, 5), "2 of 5");
    EXPECT_EQ(L("%d of %d", {2}), "2 of %d");
    std::string name = "file %d.txt";
    EXPECT_EQ(L("You have version %@.", name), "You have version file %d.txt.");
    EXPECT_EQ(L("⌘↓ scrolls on"), "Ctrl+↓ scrolls on");
    EXPECT_EQ(L("Return: next match · ⌘↓ / ⌘↑: scroll a page and keep searching"),
              "Return: next match · Ctrl+↓ / Ctrl+↑: scroll a page and keep searching");
}

// The table compiled into the program is the shipped file, and its English texts name keys the
// way this system does.
TEST(L, EnglishTableIsCompiledInAndUsesLinuxKeyNames) {
    std::ifstream in(std::string(ZENDRIK_SOURCE_DIR) + "/src/base/l10n/en.json");
    auto table = nlohmann::json::parse(in);
    ASSERT_TRUE(table.is_object());
    ASSERT_FALSE(table.empty());
    for (auto it = table.begin(); it != table.end(); ++it) {
        const std::string text = it.value().get<std::string>();
        EXPECT_EQ(L(it.key()), text);
        for (const char* glyph : {"⌘", "⌥", "⌃", "⇧", "Mac"})
            EXPECT_EQ(text.find(glyph), std::string::npos) << it.key();
    }
}

}  // namespace
}  // namespace zendrik
