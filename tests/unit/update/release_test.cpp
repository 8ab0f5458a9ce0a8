/*
 * Checks the three pure steps between an update feed and an offer: decoding the feed's body into a
 * Release, judging its address, and comparing version strings. Each test feeds literal strings to
 * one function, with no network or files. Unusable input has to give nullopt or false.
 */
#include "update/release.h"

#include <gtest/gtest.h>

#include "update/updater.h"

namespace zendrik {
namespace {

TEST(UpdaterVersions, ComparePieceByPieceAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        // True only when a is strictly newer than b. Pairs listed in both directions with false
        // both times, such as 1.2 and 1.2.0, are equal: a missing piece counts as 0.
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},   {"1.9", "1.10", false},
        {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
        {"2", "1.99.99", true},  {"1.99.99", "2", false},
        {"1.3b", "1.2", false},  {"1.2", "1.3b", true},   // "3b" counts as 0
        {"1.2.1", "1.2", true},  {"1..3", "1.3", false},  // empty pieces are dropped
        {"0", "0", false},       {"", "0", false},
        {"2.0", "0", true},      {"01.02", "1.2", false},
        {"1.0.0.1", "1", true},  {"100000000000000000000.1", "99999999999999999999.9", true},
        {"v2", "1", false},      {"1.-1", "1.0", false},
    };
    // In 1.10 against 1.9 the second pieces compare as 10 > 9, where a text comparison would say
    // the opposite. The piece of 21 digits exceeds 64 bits, so the comparison must not overflow
    // there.
    for (const Case& c : cases) EXPECT_EQ(Updater::isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// Version and url are required, and version must be a non-empty string. Notes are optional: the
// number 7 is dropped and leaves them empty while the release still decodes. Unknown keys are
// ignored.
TEST(UpdaterFeed, DecodesAReleaseOnlyFromAnObjectWithVersionAndHttpsURL) {
    struct Case {
        const char* body;
        std::optional<Release> release;
    } cases[] = {
        {R"({"version":"2.0","url":"https://example.org/Zendrik-2.0.zip","notes":"Faster."})",
         Release{"2.0", "https://example.org/Zendrik-2.0.zip", "Faster."}},
        {R"({"version":"2.0","url":"https://example.org/z.zip","extra":[1,2],"notes":7})",
         Release{"2.0", "https://example.org/z.zip", ""}},
        {R"({"version":"2.0"})", std::nullopt},  // no url
        {R"({"url":"https://example.org/z.zip"})", std::nullopt},
        {R"({"version":2,"url":"https://example.org/z.zip"})", std::nullopt},
        {R"({"version":"","url":"https://example.org/z.zip"})", std::nullopt},
        {R"({"version":"2.0","url":"http://example.org/z.zip"})", std::nullopt},  // plain HTTP
        {R"({"version":"2.0","url":"ftp://example.org/z.zip"})", std::nullopt},
        {R"({"version":"2.0","url":"/z.zip"})", std::nullopt},
        {R"([{"version":"2.0","url":"https://example.org/z.zip"}])", std::nullopt},
        {"<html>502 Bad Gateway</html>", std::nullopt},
        {"", std::nullopt},
        {"{\"version\":\"2.0\",\"url\":\"https://exa", std::nullopt},
    };
    // Cut-off JSON and an HTML error page must come back as nullopt, not as an exception.
    for (const Case& c : cases) EXPECT_EQ(decodeRelease(c.body), c.release) << c.body;
}

TEST(UpdaterFeed, HttpsAddressesNeedAHostAndNoSpaces) {
    EXPECT_TRUE(isHttpsURL("https://example.org/linux/latest.json"));
    // The scheme is matched without regard to case, and a numeric host with a port is accepted.
    EXPECT_TRUE(isHttpsURL("HTTPS://127.0.0.1:8443/z.zip"));
    EXPECT_FALSE(isHttpsURL("https://"));
    EXPECT_FALSE(isHttpsURL("https:///path"));
    // A port alone does not make a host.
    EXPECT_FALSE(isHttpsURL("https://:443/path"));
    EXPECT_FALSE(isHttpsURL("https://example.org/a b.zip"));
    // The real host is what follows the @, so an address with a user part is refused.
    EXPECT_FALSE(isHttpsURL("https://user@evil.example/z.zip"));
    EXPECT_FALSE(isHttpsURL(" https://example.org/z.zip"));
    EXPECT_FALSE(isHttpsURL("http://example.org/z.zip"));
    EXPECT_FALSE(isHttpsURL(""));
}

}  // namespace
}  // namespace zendrik
