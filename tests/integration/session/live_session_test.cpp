// Live updates on the private desktop: a terminal that prints a new line now and then (its text
// scrolls up a row each time) and a clock. Once the screen has been quiet for 2 s, the session's
// matches are those a fresh scan of the same screen finds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session_desktop.h"

namespace zendrik::testing {
namespace {

struct Found {
    int screen;
    double x, y;  // centre of the first box
    std::string text;
    bool fuzzy;
};

std::vector<Found> summary(const std::vector<Match>& matches) {
    std::vector<Found> out;
    for (const Match& m : matches)
        out.push_back({m.screen, m.boxes.front().midX(), m.boxes.front().midY(), m.line->text(),
                       m.fuzzy || m.lookalike});
    return out;
}

std::string describe(const std::vector<Found>& v) {
    std::ostringstream s;
    for (const Found& f : v)
        s << "\n  " << (f.fuzzy ? "≈ " : "") << "(" << std::lround(f.x) << ", " << std::lround(f.y) << ") "
          << f.text;
    return s.str();
}

// Every match of one list has one in the other within a few points, and both are exact or fuzzy.
void expectSameMatches(const std::vector<Found>& session, const std::vector<Found>& fresh,
                       const std::string& query) {
    EXPECT_EQ(session.size(), fresh.size())
        << query << "\nsession:" << describe(session) << "\nfresh scan:" << describe(fresh);
    for (const Found& f : fresh) {
        bool seen = false;
        for (const Found& m : session)
            seen |= m.screen == f.screen && std::abs(m.x - f.x) < 8 && std::abs(m.y - f.y) < 6 &&
                    m.fuzzy == f.fuzzy;
        EXPECT_TRUE(seen) << query << ": the fresh scan's match at (" << f.x << ", " << f.y << ") " << f.text
                          << " is not in the session:" << describe(session);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

TEST(LiveSession, AfterTheScreenIsQuietTheMatchesAreThoseOfAFreshScan) {
    TestDesktop desk;
    const std::string go = desk.tempDir() + "/go";
    const std::string last = desk.tempDir() + "/clock";
    // A terminal full of older lines that prints a sighting every 1.2 s, each scrolling the text up
    // by a row; and a clock that ticks each second for a while, then stops.
    const std::string ticked = desk.tempDir() + "/ticked";
    const std::string ticker =
        "for i in $(seq 1 14); do echo \"older row $i of the log\"; done; "
        "while [ ! -e '" +
        go +
        "' ]; do sleep 0.1; done; "
        "for i in 1 2 3 4 5 6 7; do echo \"$(date +%H:%M:%S) line $i: quokka sighting\"; "
        "sleep 1.2; done; touch '" +
        ticked + "'; exec sleep 600";
    // The clock's last reading goes to a file once it has stopped.
    const std::string clock = "while [ ! -e '" + go +
                              "' ]; do sleep 0.1; done; "
                              "for i in $(seq 1 8); do t=$(date +%H:%M:%S); printf '\\rclock %s ' \"$t\"; "
                              "sleep 1; done; echo \"$t\" > '" +
                              last + ".part' && mv '" + last + ".part' '" + last + "'; exec sleep 600";
    desk.startXterm({.command = {"/bin/sh", "-c", ticker},
                     .x = 100,
                     .y = 150,
                     .columns = 60,
                     .rows = 12,
                     .title = "ticker",
                     .fontSize = 14});
    desk.startXterm({.command = {"/bin/sh", "-c", clock},
                     .x = 2100,
                     .y = 700,
                     .columns = 30,
                     .rows = 3,
                     .title = "clock",
                     .fontSize = 14});

    DesktopSession s(desk);
    ASSERT_EQ(s.rig.displays.list.size(), 2u);
    SearchController& c = *s.controller;
    s.rig.bar.field = "quokka";
    s.loop.postMain([&] { c.activate(); });
    ASSERT_TRUE(s.runUntil(120, [&] { return c.hasScanned() && c.scanning().empty(); })) << "no first scan";

    std::ofstream(go) << "go\n";
    // Seven sightings over about 8.4 s and eight ticks; then 2 s without any change, and the last
    // live rescans end.
    ASSERT_TRUE(
        s.runUntil(60, [&] { return std::filesystem::exists(ticked) && std::filesystem::exists(last); }));
    s.runUntil(2, [] { return false; });
    ASSERT_TRUE(s.runUntil(60, [&] { return s.quiet(); }));
    EXPECT_GT(s.ocr.bands.load(), 0) << "no band rescan ran: the test no longer shows live updates";

    const std::vector<Found> session = summary(c.matches());
    ScanOnceResult fresh = s.scanNow();
    expectSameMatches(session, summary(findInScan(fresh, nullptr, "quokka", true, {})), "quokka");
    EXPECT_GE(session.size(), 7u) << "every sighting is on screen";

    // The clock's last reading, found exactly (not as a near miss of an older minute or second).
    const std::string time = "clock " + readFile(last);
    ASSERT_GT(time.size(), 6u);
    s.loop.postMain([&] { c.setQuery(time); });
    s.drain();
    expectSameMatches(summary(c.matches()), summary(findInScan(fresh, nullptr, time, true, {})), time);
    s.loop.postMain([&] { c.hide(); });
    s.drain();
}

}  // namespace
}  // namespace zendrik::testing
