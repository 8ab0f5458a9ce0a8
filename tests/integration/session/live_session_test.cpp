// Live updates on the private desktop: a terminal that prints a new line now and then (its text
// scrolls up a row each time) and a clock. Once the screen has been quiet for 2 s, the session's
// matches are those a fresh scan of the same screen finds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/idle_preparation.h"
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

// The desktop read while the bar is closed, as the application does between searches: a terminal
// with a log, a dark one, a GTK window and a clock that ticks for a while. Once the preparation has
// caught up, a search reads nothing the preparation did not, and finds what a fresh scan (with a
// recognizer of its own) finds.
TEST(IdlePreparationDesktop, ASearchAfterThePreparationReadsNothingNewAndFindsWhatAFreshScanFinds) {
    TestDesktop desk;
    std::string log;
    for (int i = 1; i <= 16; ++i)
        log += i % 5 == 0
                   ? "10:0" + std::to_string(i % 10) + ":18 line " + std::to_string(i) + ": quokka sighting\n"
                   : "older row " + std::to_string(i) + " of the field notes\n";
    desk.startXterm({.file = desk.writeFile("log.txt", log),
                     .x = 80,
                     .y = 120,
                     .columns = 60,
                     .rows = 18,
                     .title = "log",
                     .fontSize = 13});
    desk.startXterm(
        {.file = desk.writeFile("dark.txt", "the quokka is a small marsupial\nof western Australia\n"),
         .x = 1000,
         .y = 500,
         .columns = 50,
         .rows = 6,
         .title = "dark",
         .fontSize = 13,
         .background = "#202020",
         .foreground = "#e0e0e0"});
    desk.startGtkTextWindow({.lines = {"Sightings this week", "Quokka near the ferry", "Nothing at the lake"},
                             .title = "notes",
                             .x = 2200,
                             .y = 200,
                             .width = 500,
                             .height = 260});
    const std::string stopped = desk.tempDir() + "/stopped";
    const std::string clock =
        "for i in $(seq 1 6); do printf '\\rclock %s ' \"$(date +%H:%M:%S)\"; sleep 1; done; "
        "touch '" +
        stopped + "'; exec sleep 600";
    desk.startXterm({.command = {"/bin/sh", "-c", clock},
                     .x = 2300,
                     .y = 700,
                     .columns = 30,
                     .rows = 3,
                     .title = "clock",
                     .fontSize = 14});

    OCR::Options regions;
    regions.layout = OCR::Layout::regions;
    DesktopSession s(desk, regions);
    IdlePreparation::Options options;
    options.share = 1;  // the budget has its own test: here only what is read counts
    options.startDelay = 0.2;
    IdlePreparation idle({s.loop, s.rig.displays, s.capture, s.watchers, s.ocr}, s.rig.settings, options);
    SearchController& c = *s.controller;
    c.setSessionObserver([&](bool open) { idle.sessionChanged(open); });
    s.loop.postMain([&] { idle.start(); });
    ASSERT_TRUE(s.runUntil(120, [&] {
        return std::filesystem::exists(stopped) && idle.isIdle() && idle.stats().finished >= 2;
    })) << "the preparation never caught up";
    // The clock's last change has been read too.
    s.runUntil(1.5, [] { return false; });
    ASSERT_TRUE(s.runUntil(60, [&] { return idle.isIdle(); }));
    EXPECT_GT(idle.stats().preparations, 2) << "the clock's changes were not read while the bar was closed";

    const OCR::CacheStats before = s.ocr.ocr.cacheStats();
    s.rig.bar.field = "quokka";
    s.loop.postMain([&] { c.activate(); });
    ASSERT_TRUE(s.runUntil(120, [&] { return c.hasScanned() && c.scanning().empty(); }));
    EXPECT_EQ(s.ocr.ocr.cacheStats().misses, before.misses) << "the search read what the preparation had not";
    EXPECT_FALSE(idle.isWatching()) << "the open search watches the screen itself";

    DesktopRecognizer freshOcr(regions);
    const ScanOnceResult fresh = s.scanNow(&freshOcr);
    const std::vector<Found> session = summary(c.matches());
    expectSameMatches(session, summary(findInScan(fresh, nullptr, "quokka", true, {})), "quokka");
    EXPECT_GE(session.size(), 5u);
    s.loop.postMain([&] { c.hide(); });
    s.drain();
    EXPECT_TRUE(idle.isWatching());
}

}  // namespace
}  // namespace zendrik::testing
