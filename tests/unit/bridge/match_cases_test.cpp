#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "text/matcher.h"

namespace zendrik {
namespace {

// The same table runs in the extension's own tests: both matchers must give these ranges.
TEST(BridgeMatchCases, AppMatcherAgreesWithTheTable) {
    std::ifstream in(ZENDRIK_TEST_DATA "/bridge/match_cases.json");
    ASSERT_TRUE(in) << "missing case table";
    const auto table = nlohmann::json::parse(in);
    ASSERT_GT(table["cases"].size(), 10u);
    for (const auto& c : table["cases"]) {
        const MatchOptions options{c.value("wordStart", false), c.value("caseSensitive", false)};
        std::vector<std::vector<std::size_t>> got;
        for (const CharRange& r :
             Matcher::ranges(c["query"].get<std::string>(), c["text"].get<std::string>(), false, options))
            got.push_back({r.start, r.end});
        EXPECT_EQ(got, c["ranges"].get<std::vector<std::vector<std::size_t>>>()) << c.dump();
    }
}

}  // namespace
}  // namespace zendrik
