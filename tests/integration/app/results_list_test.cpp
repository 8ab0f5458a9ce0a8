// The results list under the bar with the real app on the private desktop, driven with xdotool as
// a person drives it: a word only in a covered terminal, a word only in a background tab of
// Chromium with the companion extension, and the recent searches of an empty field.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/zendrik_app.h"
#include "bridge/bridge_paths.h"
#include "bridge/native_host_installer.h"
#include "harness/test_desktop.h"
#include "integration/bridge/chromium_fixture.h"
#include "platform/input/x11_connection.h"

using namespace std::chrono_literals;

namespace zendrik::testing {
namespace {

namespace fs = std::filesystem;

// The last "Zendrik list:" line of the app's log (written while debugging at every rebuild).
std::string lastList(const Zendrik& app) {
    const std::string log = app.log();
    const auto at = log.rfind("Zendrik list:");
    if (at == std::string::npos) return {};
    return log.substr(at, log.find('\n', at) - at);
}

bool listShows(const Zendrik& app, const std::string& entry) {
    return lastList(app).find(entry) != std::string::npos;
}

// Waits until the bar went away and came back.
bool barReopened(Zendrik& app) {
    if (!waitUntil(5s, [&] { return app.bar() == 0; })) return false;
    return waitUntil(10s, [&] { return app.bar() != 0; });
}

// Chromium with the extension and the given pages, the last one the active tab; its native host is
// the built zendrik, which makes its socket in the desktop's runtime folder, where the app looks.
// Pages are (path, title, body). Headless, or with `windowAt` a window of its own there (x, y),
// 1000 × 700.
struct BrowserWithTabs {
    bridgetest::PageServer server;
    std::unique_ptr<bridgetest::Browser> browser;
    std::string worker;
    bool ready = false;

    BrowserWithTabs(TestDesktop& desk, const std::vector<std::array<std::string, 3>>& pages,
                    std::optional<std::pair<int, int>> windowAt = std::nullopt)
        : server([&] {
              std::map<std::string, std::pair<std::string, std::string>> docs;
              for (const auto& [path, title, body] : pages)
                  docs[path] = {"text/html", bridgetest::page(title, body)};
              return docs;
          }()) {
        const std::string root = desk.tempDir() + "/chromium";
        const std::string profile = root + "/profile";
        fs::create_directories(profile + "/NativeMessagingHosts");
        fs::create_directories(root + "/config");
        std::ofstream(profile + "/NativeMessagingHosts/" + NativeHostInstaller::name + ".json")
            << NativeHostInstaller::manifest(ZENDRIK_EXE);
        std::vector<std::string> env = {"HOME=" + root, "XDG_RUNTIME_DIR=" + desk.runtimeDir(),
                                        "XDG_CONFIG_HOME=" + root + "/config", "PATH=/usr/bin:/bin",
                                        "LANG=C.UTF-8"};
        std::vector<std::string> args;
        if (windowAt) {
            env.push_back("DISPLAY=" + desk.display());
            args = {"--password-store=basic",
                    "--window-position=" + std::to_string(windowAt->first) + "," +
                        std::to_string(windowAt->second),
                    "--window-size=1000,700"};
        }
        browser = std::make_unique<bridgetest::Browser>(profile, env, args, !windowAt);
        if (!bridgetest::waitFor([] { return !BridgePaths::all().empty(); }, 30s)) return;
        for (const auto& page : pages) browser->call("Target.createTarget", {{"url", server.url(page[0])}});
        worker = browser->extensionWorker(NativeHostInstaller::extensionIDs()[0]);
        ready = !worker.empty() &&
                bridgetest::waitFor(
                    [&] {
                        const auto n = browser->evaluate(worker,
                                                         "chrome.tabs.query({status: 'complete'}).then(t => "
                                                         "t.filter(x => x.url.startsWith('http')).length)");
                        return n.is_number() && n.get<std::size_t>() == pages.size();
                    },
                    20s);
    }
    // The id of the tab with this title; -1 when there is none.
    int tabId(const std::string& title) {
        const auto ids =
            browser->evaluate(worker, "chrome.tabs.query({}).then(t => t.filter(x => x.title == " +
                                          nlohmann::json(title).dump() + ").map(x => x.id))");
        return ids.is_array() && !ids.empty() ? ids[0].get<int>() : -1;
    }
};

TEST(ResultsList, CoveredTerminalIsListedAndReturnBringsItForward) {
    TestDesktop desk;
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    auto hiddenText = desk.writeFile("hidden.txt", "notes on the quokka colony\nsecond line of notes\n");
    auto hidden = desk.startXterm({.file = hiddenText,
                                   .x = 200,
                                   .y = 300,
                                   .columns = 60,
                                   .rows = 10,
                                   .title = "field notes",
                                   .fontSize = 14});
    auto coverText = desk.writeFile("cover.txt", "nothing of interest here\n");
    auto cover = desk.startXterm({.file = coverText,
                                  .x = 120,
                                  .y = 200,
                                  .columns = 110,
                                  .rows = 40,
                                  .title = "cover",
                                  .fontSize = 12});
    desk.raise(cover.window);
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(cover.window)});
    desk.run({"xdotool", "mousemove", "960", "800"});

    Zendrik app{desk};
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    desk.run({"xdotool", "type", "--delay", "40", "quokka"});
    ASSERT_TRUE(
        waitUntil(60s, [&] { return listShows(app, "Covered windows | ") && listShows(app, "field notes"); }))
        << "the covered terminal is not listed; last list: " << lastList(app) << "\n"
        << app.log();
    EXPECT_TRUE(listShows(app, "Ctrl+1")) << lastList(app);

    pressKey(desk, "Down");
    pressKey(desk, "Return");
    EXPECT_TRUE(waitUntil(10s, [&] { return activeWindow(conn.get()) == hidden.window; }))
        << "the covered terminal was not activated";
    ASSERT_TRUE(barReopened(app)) << "the bar did not open again";
    // Over the raised terminal the word is highlighted where it now shows.
    const auto g = desk.geometry(hidden.window);
    Highlights h;
    EXPECT_TRUE(waitUntil(30s,
                          [&] {
                              h = highlightsIn(conn.get(), g);
                              return !h.current.empty();
                          }))
        << "no highlight over the raised terminal\n"
        << app.log();
    pressKey(desk, "Escape");
    EXPECT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; }));
    EXPECT_TRUE(waitUntil(5s, [&] { return activeWindow(conn.get()) == hidden.window; }))
        << "Escape did not give the focus back to the raised terminal";
}

// A keyboard layout and what a person presses for Ctrl+1 there: Ctrl and the key labelled "1",
// which on a French keyboard gives "&" (its digit needs Shift).
struct Layout {
    const char* name;
    const char* ctrl1;
};
void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.name;
}
class ResultsListLayouts : public ::testing::TestWithParam<Layout> {};

// A word only in a window on the other desktop: listed under "On other desktops"; its shortcut
// shows that desktop with the window in front, and the bar opens again over it.
TEST_P(ResultsListLayouts, WindowOnAnotherDesktopIsListedAndCtrl1ShowsIt) {
    TestDesktop desk;
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    ASSERT_EQ(desk.run({"setxkbmap", GetParam().name}), 0);
    desk.ensureDesktops(2);
    auto away = desk.startGtkTextWindow(
        {.lines = {"the narwhal pod passed", "nothing else"}, .title = "sea log", .x = 300, .y = 200});
    desk.moveToDesktop(away.window, 1);
    auto here = desk.startXterm(
        {.file = desk.writeFile("here.txt", "a plain terminal\n"), .x = 100, .y = 100, .title = "here"});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(here.window)});
    desk.run({"xdotool", "mousemove", "960", "800"});
    ASSERT_EQ(desk.currentDesktop(), 0);

    Zendrik app{desk};
    app.writeSettings(R"({"searchOtherDesktops": true})");
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    desk.run({"xdotool", "type", "--delay", "40", "narwhal"});
    ASSERT_TRUE(
        waitUntil(60s, [&] { return listShows(app, "On other desktops | ") && listShows(app, "sea log"); }))
        << "the window on the other desktop is not listed; last list: " << lastList(app) << "\n"
        << app.log();
    // Its row shows its number: Ctrl+1 opens it without choosing it first.
    ASSERT_TRUE(listShows(app, "Ctrl+1")) << lastList(app);
    pressKey(desk, GetParam().ctrl1);
    EXPECT_TRUE(waitUntil(10s, [&] { return desk.currentDesktop() == 1; })) << "the desktop was not shown";
    EXPECT_TRUE(waitUntil(10s, [&] { return activeWindow(conn.get()) == away.window; }))
        << "the window was not activated";
    ASSERT_TRUE(barReopened(app)) << "the bar did not open again";
    const auto g = desk.geometry(away.window);
    EXPECT_TRUE(waitUntil(30s, [&] { return !highlightsIn(conn.get(), g).current.empty(); }))
        << "no highlight over the window brought forward\n"
        << app.log();
}

INSTANTIATE_TEST_SUITE_P(Keyboards, ResultsListLayouts,
                         ::testing::Values(Layout{"us", "ctrl+1"}, Layout{"fr", "ctrl+ampersand"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResultsList, RecentSearchesAreListedForAnEmptyFieldAndReturnSearchesOne) {
    TestDesktop desk;
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    auto text = desk.writeFile("zebra.txt", "a zebra crossing ahead\n");
    auto term = desk.startXterm({.file = text, .x = 300, .y = 300, .title = "zebra", .fontSize = 14});
    desk.run({"xdotool", "mousemove", "960", "800"});

    Zendrik app{desk};
    app.writeSettings(R"({"recentSearches": ["giraffe", "zebra crossing", "lion"]})");
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    ASSERT_TRUE(waitUntil(20s, [&] {
        return listShows(app,
                         "Recent searches | giraffe | ; Recent searches | zebra crossing | ; Recent "
                         "searches | lion");
    })) << lastList(app);
    pressKey(desk, "Down");
    pressKey(desk, "Down");
    pressKey(desk, "Return");
    // The search runs: the bar stays and the words light up in the terminal.
    const auto g = desk.geometry(term.window);
    Highlights h;
    EXPECT_TRUE(waitUntil(30s,
                          [&] {
                              h = highlightsIn(conn.get(), g);
                              return !h.current.empty();
                          }))
        << "the recent search found nothing\n"
        << app.log();
    EXPECT_NE(app.bar(), 0u);
    EXPECT_TRUE(waitUntil(10s, [&] { return listShows(app, "On screen | a zebra crossing ahead"); }))
        << lastList(app);
}

// A click on a row opens it as Return does: here a recent search, searched at once; on an ordinary
// desktop and on a HiDPI one (scale 2), where every length of the list is twice as many pixels.
class ResultsListClick : public ::testing::TestWithParam<int> {};

TEST_P(ResultsListClick, AClickOnARecentSearchSearchesIt) {
    const int scale = GetParam();
    TestDesktop desk({.scale = scale});
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    auto text = desk.writeFile("lion.txt", "a zebra crossing ahead\nthe lion sleeps tonight\n");
    // Low enough on the left monitor that the bar with its list, twice as large at scale 2, leaves it
    // in view.
    auto term =
        desk.startXterm({.file = text, .x = 300, .y = 650, .rows = 6, .title = "animals", .fontSize = 14});
    desk.run({"xdotool", "mousemove", "960", "800"});

    Zendrik app{desk};
    app.writeSettings(R"({"recentSearches": ["giraffe", "zebra crossing", "lion"]})");
    app.start();
    const std::uint32_t bar = app.openWithHotKey();
    ASSERT_NE(bar, 0u);
    ASSERT_TRUE(waitUntil(20s, [&] { return listShows(app, "Recent searches | lion"); })) << lastList(app);
    // The third row: under the bar row (52), the separator (1), the list's inset (4) and its header
    // (26), two rows of 30 before it, 26 high.
    const auto g = desk.geometry(bar);
    const int y = g.y + (52 + 1 + 4 + 26 + 2 * 30 + 13) * scale;
    ASSERT_TRUE(waitUntil(10s, [&] { return desk.geometry(bar).height >= y - g.y + 20 * scale; }))
        << "the list did not open under the bar";
    desk.run({"xdotool", "mousemove", std::to_string(g.x + g.width / 2), std::to_string(y), "click", "1"});
    EXPECT_TRUE(waitUntil(30s, [&] { return listShows(app, "On screen | the lion sleeps tonight"); }))
        << lastList(app);
    EXPECT_NE(app.bar(), 0u) << "the click closed the bar";
    Highlights h;
    EXPECT_TRUE(waitUntil(30s, [&] {
        h = highlightsIn(conn.get(), desk.geometry(term.window));
        return !h.current.empty();
    })) << "the clicked search found nothing on screen";
}

INSTANTIATE_TEST_SUITE_P(Scales, ResultsListClick, ::testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

// Chromium's window on the desktop, half under a terminal that has the focus; the word is only in
// the text of a tab in the background (not in its title, so nothing on screen shows it).
TEST(ResultsList, BackgroundTabWithTheWordIsListedAndReturnShowsIt) {
    if (!fs::exists(ZENDRIK_CHROMIUM)) GTEST_SKIP() << "no Chromium";
    TestDesktop desk;
    desk.exportEnvironment();  // this process finds the browser's host too (BridgePaths)
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    BrowserWithTabs tabs(desk,
                         {{"/walrus.html", "Field notes", "<p>The walrus colony moved north.</p>"},
                          {"/front.html", "Front page", "<p>Nothing about that animal.</p>"}},
                         std::pair{100, 80});
    ASSERT_TRUE(tabs.ready) << "the browser, its extension or its host did not start";
    const int walrusTab = tabs.tabId("Field notes");
    ASSERT_GE(walrusTab, 0);
    const std::uint32_t window = desk.waitForWindow("Front page - Chromium", 30s);
    auto term = desk.startXterm({.file = desk.writeFile("shell.txt", "$ make\nall done\n"),
                                 .x = 600,
                                 .y = 300,
                                 .columns = 80,
                                 .rows = 24,
                                 .title = "shell",
                                 .fontSize = 12});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    ASSERT_TRUE(waitUntil(10s, [&] { return activeWindow(conn.get()) == term.window; }));

    desk.run({"xdotool", "mousemove", "960", "800"});
    Zendrik app{desk};
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    desk.run({"xdotool", "type", "--delay", "40", "walrus"});
    ASSERT_TRUE(waitUntil(30s, [&] { return listShows(app, "Browser tabs | Field notes"); }))
        << lastList(app) << "\n"
        << app.log();
    EXPECT_TRUE(listShows(app, "Zendrik list: 1 entries")) << lastList(app);
    pressKey(desk, "Down");
    pressKey(desk, "Return");
    EXPECT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; })) << "opening the tab left the bar open";
    EXPECT_TRUE(bridgetest::waitFor(
        [&] {
            const auto active = tabs.browser->evaluate(
                tabs.worker, "chrome.tabs.query({active: true}).then(t => t.map(x => x.id))");
            return std::find(active.begin(), active.end(), walrusTab) != active.end();
        },
        10s))
        << "the walrus tab was not activated";
    // The browser comes forward over the terminal, showing that tab.
    EXPECT_TRUE(waitUntil(10s, [&] { return activeWindow(conn.get()) == window; }))
        << "the browser's window was not activated; active: " << activeWindow(conn.get());
    EXPECT_TRUE(waitUntil(10s, [&] { return desk.findWindow("Field notes - Chromium") == window; }));
}

// With results on screen and in a tab, Tab narrows the list to one kind after the other and back.
TEST(ResultsList, TabCyclesTheScopesOnTheDesktop) {
    if (!fs::exists(ZENDRIK_CHROMIUM)) GTEST_SKIP() << "no Chromium";
    TestDesktop desk;
    desk.exportEnvironment();
    BrowserWithTabs tabs(desk, {{"/otter.html", "Otter facts", "<p>The sea otter holds hands.</p>"}});
    ASSERT_TRUE(tabs.ready) << "the browser, its extension or its host did not start";
    auto term = desk.startXterm(
        {.file = desk.writeFile("otter.txt", "an otter on screen\n"), .x = 300, .y = 500, .title = "shell"});
    desk.run({"xdotool", "mousemove", "960", "800"});

    Zendrik app{desk};
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    desk.run({"xdotool", "type", "--delay", "40", "otter"});
    const std::string both = "On screen | an otter on screen";
    ASSERT_TRUE(waitUntil(30s, [&] {
        return listShows(app, both) && listShows(app, "Browser tabs | Otter facts");
    })) << lastList(app);
    pressKey(desk, "Tab");  // the screen alone
    EXPECT_TRUE(waitUntil(10s, [&] { return listShows(app, both) && !listShows(app, "Browser tabs"); }))
        << lastList(app);
    pressKey(desk, "Tab");  // the tabs alone
    EXPECT_TRUE(waitUntil(10s, [&] { return !listShows(app, "On screen") && listShows(app, "Otter facts"); }))
        << lastList(app);
    pressKey(desk, "Tab");  // all again
    EXPECT_TRUE(waitUntil(10s, [&] { return listShows(app, both) && listShows(app, "Otter facts"); }))
        << lastList(app);
    pressKey(desk, "shift+Tab");  // backwards: the tabs
    EXPECT_TRUE(waitUntil(10s, [&] { return !listShows(app, "On screen") && listShows(app, "Otter facts"); }))
        << lastList(app);
    // The keyboard stayed with the field all along: typing goes on searching.
    desk.run({"xdotool", "type", "--delay", "40", " on"});
    EXPECT_TRUE(waitUntil(10s, [&] { return listShows(app, both) && !listShows(app, "Otter facts"); }))
        << lastList(app);
    EXPECT_GT(term.window, 0u);
}

// The bar closed and opened ten times in a row, the long section expanded each time: every opening
// starts the list afresh for the query the bar kept, cut after its first rows again.
TEST(ResultsList, EachOpeningStartsTheListAfresh) {
    TestDesktop desk;
    std::string lines;
    for (int i = 1; i <= 6; ++i) lines += "heron number " + std::to_string(i) + "\n";
    desk.startXterm(
        {.file = desk.writeFile("herons.txt", lines), .x = 300, .y = 500, .title = "birds", .fontSize = 14});
    desk.run({"xdotool", "mousemove", "960", "900"});

    Zendrik app{desk};
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    desk.run({"xdotool", "type", "--delay", "40", "heron"});
    for (int round = 1; round <= 10; ++round) {
        ASSERT_TRUE(waitUntil(30s, [&] { return listShows(app, "On screen | Show 3 more"); }))
            << "round " << round << ": " << lastList(app);
        for (int i = 0; i < 4; ++i) pressKey(desk, "Down", 40ms);
        pressKey(desk, "Return", 40ms);
        ASSERT_TRUE(waitUntil(
            10s,
            [&] { return listShows(app, "Zendrik list: 6 entries") && listShows(app, "heron number 6"); }))
            << "round " << round << ": " << lastList(app);
        pressKey(desk, "Escape", 40ms);
        ASSERT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; })) << "round " << round;
        pressHotKey(desk);
        ASSERT_TRUE(waitUntil(10s, [&] { return app.bar() != 0; })) << "round " << round;
    }
}

// The list grows and shrinks under the bar while the word is typed letter by letter and taken back;
// the bar's row, with the field the user types into, never moves on the screen.
TEST(ResultsList, TheFieldStaysWhereItIsWhileTheListGrowsAndShrinks) {
    TestDesktop desk;
    std::string lines;
    for (int i = 0; i < 8; ++i) lines += "otter sighting number " + std::to_string(i) + "\n";
    lines += "an ottoman in the hall\nthe other side\n";
    auto term = desk.startXterm({.file = desk.writeFile("otters.txt", lines),
                                 .x = 300,
                                 .y = 300,
                                 .columns = 60,
                                 .rows = 14,
                                 .title = "pets",
                                 .fontSize = 14});
    desk.run({"xdotool", "mousemove", "960", "800"});

    Zendrik app{desk};
    app.writeSettings(R"({"recentSearches": ["giraffe", "zebra"]})");
    app.start();
    const std::uint32_t bar = app.openWithHotKey();
    ASSERT_NE(bar, 0u);
    ASSERT_TRUE(waitUntil(20s, [&] { return listShows(app, "Recent searches | giraffe"); })) << lastList(app);

    // Where the bar window is, sampled from a connection of its own as fast as the server answers.
    struct Sample {
        int y, height;
    };
    std::vector<Sample> samples;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        zendrik::input::Connection own(desk.display().c_str());
        xcb_connection_t* c = own.get();
        const xcb_window_t root = zendrik::input::rootWindow(c);
        while (sampling) {
            auto geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, bar), nullptr);
            auto pos =
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, bar, root, 0, 0), nullptr);
            if (geo && pos) samples.push_back({pos->dst_y, geo->height});
            std::free(geo);
            std::free(pos);
            std::this_thread::sleep_for(2ms);
        }
    });
    const int top = desk.geometry(bar).y;
    std::set<int> heights;
    auto settle = [&](const std::string& entry) {
        EXPECT_TRUE(waitUntil(30s, [&] { return listShows(app, entry); })) << lastList(app);
    };
    for (const char* key : {"o", "t", "t", "e", "r"}) desk.run({"xdotool", "type", "--delay", "60", key});
    settle("Show 5 more");
    for (int i = 0; i < 5; ++i) pressKey(desk, "BackSpace", 40ms);
    settle("Recent searches | giraffe");
    desk.run({"xdotool", "type", "--delay", "40", "otto"});
    settle("On screen | an ottoman in the hall");
    sampling = false;
    sampler.join();

    ASSERT_FALSE(samples.empty());
    for (const Sample& s : samples) {
        EXPECT_EQ(s.y, top) << "the bar moved while the list changed (height " << s.height << ")";
        heights.insert(s.height);
        if (s.y != top) break;
    }
    // The panel did change its height on the way: from the recent searches to the long list and back.
    EXPECT_GE(heights.size(), 3u);
    EXPECT_GT(desk.geometry(term.window).width, 0);
}

// The pictures of the README: the list with every kind of result, and the recent searches. Run by
// hand: ZENDRIK_SCREENSHOTS=data/screenshots results_list_test --gtest_also_run_disabled_tests
// --gtest_filter='*Screenshots*'.
TEST(ResultsList, DISABLED_Screenshots) {
    const char* dir = std::getenv("ZENDRIK_SCREENSHOTS");
    if (!dir || !*dir) GTEST_SKIP() << "set ZENDRIK_SCREENSHOTS to the folder for the pictures";
    if (!fs::exists(ZENDRIK_CHROMIUM)) GTEST_SKIP() << "no Chromium";
    const std::string out = fs::absolute(dir).string();
    TestDesktop desk;
    desk.exportEnvironment();
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    BrowserWithTabs tabs(
        desk, {{"/budget.html", "Budget 2027 – planning",
                "<p>The quarterly report is due in March.</p><p>Every report goes to the board.</p>"},
               {"/minutes.html", "Meeting minutes", "<p>We read the annual report together.</p>"},
               {"/news.html", "News", "<p>Nothing here.</p>"}});
    ASSERT_TRUE(tabs.ready);
    desk.ensureDesktops(2);
    auto away = desk.startGtkTextWindow(
        {.lines = {"Draft of the travel report", "Photos to sort"}, .title = "Notes", .x = 2200, .y = 200});
    desk.moveToDesktop(away.window, 1);
    auto front =
        desk.startXterm({.file = desk.writeFile("front.txt",
                                                "$ ls\nreport-2026.pdf  report-2027.txt  todo.txt\n$ wc -l "
                                                "report-2027.txt\n412 report-2027.txt\n"),
                         .x = 60,
                         .y = 520,
                         .columns = 70,
                         .rows = 14,
                         .title = "shell",
                         .fontSize = 14});
    auto covered =
        desk.startXterm({.file = desk.writeFile("covered.txt", "\n  the weekly report, second draft\n"),
                         .x = 1100,
                         .y = 560,
                         .columns = 50,
                         .rows = 10,
                         .title = "weekly draft",
                         .fontSize = 14});
    auto cover = desk.startXterm({.file = desk.writeFile("cover.txt", "  mail: nothing new\n"),
                                  .x = 1000,
                                  .y = 500,
                                  .columns = 80,
                                  .rows = 24,
                                  .title = "mail",
                                  .fontSize = 12});
    desk.raise(cover.window);
    desk.run({"xdotool", "mousemove", "2880", "900"});  // the bar opens on the empty right monitor

    Zendrik app{desk};
    app.writeSettings(
        R"({"searchOtherDesktops": true, "recentSearches": ["invoice 4471", "quarterly report", "Müller"]})");
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    desk.run({"xdotool", "type", "--delay", "40", "report"});
    ASSERT_TRUE(waitUntil(90s, [&] {
        return listShows(app, "On screen |") && listShows(app, "Covered windows |") &&
               listShows(app, "On other desktops |") && listShows(app, "Browser tabs |");
    })) << lastList(app);
    pressKey(desk, "Down");
    // The panel's resize and the highlight's pop are over: the bar's picture comes to rest, two
    // looks a quarter of a second apart alike.
    auto rest = [&] {
        auto look = [&] {
            std::vector<int> px;
            forEachPixel(conn.get(), desk.geometry(app.bar()),
                         [&](int, int, int r, int g, int b) { px.push_back(r << 16 | g << 8 | b); });
            return px;
        };
        std::vector<int> last = look();
        return waitUntil(20s, [&] {
            std::this_thread::sleep_for(250ms);
            std::vector<int> now = look();
            std::swap(now, last);
            return now == last;
        });
    };
    auto shoot = [&](const std::string& name) {
        EXPECT_TRUE(rest()) << "the bar never came to rest";
        const auto g = desk.geometry(app.bar());
        const std::string crop = std::to_string(g.width + 48) + "x" + std::to_string(g.height + 48) + "+" +
                                 std::to_string(g.x - 24) + "+" + std::to_string(g.y - 12);
        EXPECT_EQ(desk.run({"import", "-window", "root", "-crop", crop, "+repage", out + "/" + name}), 0);
    };
    shoot("results-list.png");

    pressKey(desk, "Escape");
    ASSERT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; }));
    ASSERT_NE(app.openWithHotKey(), 0u);
    pressKey(desk, "BackSpace");
    ASSERT_TRUE(waitUntil(10s, [&] { return listShows(app, "Recent searches | report"); })) << lastList(app);
    pressKey(desk, "Down");
    pressKey(desk, "Down");
    shoot("results-recent.png");
}

}  // namespace
}  // namespace zendrik::testing
