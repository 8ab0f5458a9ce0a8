// The results list under the bar with the real app on the private desktop, driven with xdotool as
// a person drives it: a word only in a covered terminal, a word only in a background tab of
// Chromium with the companion extension, and the recent searches of an empty field.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

TEST(ResultsList, BackgroundTabWithTheWordIsListedAndReturnShowsIt) {
    if (!fs::exists(ZENDRIK_CHROMIUM)) GTEST_SKIP() << "no Chromium";
    TestDesktop desk;
    desk.exportEnvironment();  // this process asks the browser's host too (BridgePaths)
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());

    // Chromium (headless) with the extension; its native host is the built zendrik, which makes
    // its socket in the desktop's runtime folder, where the app looks.
    const std::string root = desk.tempDir() + "/chromium";
    const std::string profile = root + "/profile";
    fs::create_directories(profile + "/NativeMessagingHosts");
    fs::create_directories(root + "/config");
    std::ofstream(profile + "/NativeMessagingHosts/" + NativeHostInstaller::name + ".json")
        << NativeHostInstaller::manifest(ZENDRIK_EXE);
    bridgetest::PageServer server({
        {"/walrus.html",
         {"text/html", bridgetest::page("Walrus notes", "<p>The walrus colony moved north.</p>")}},
        {"/front.html", {"text/html", bridgetest::page("Front page", "<p>Nothing about that animal.</p>")}},
    });
    bridgetest::Browser browser(
        profile, {"HOME=" + root, "XDG_RUNTIME_DIR=" + desk.runtimeDir(),
                  "XDG_CONFIG_HOME=" + root + "/config", "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
    ASSERT_TRUE(bridgetest::waitFor([] { return !BridgePaths::all().empty(); }, 30s))
        << "the extension did not start its host";
    browser.call("Target.createTarget", {{"url", server.url("/walrus.html")}});
    browser.call("Target.createTarget", {{"url", server.url("/front.html")}});  // the active tab
    const std::string worker = browser.extensionWorker(NativeHostInstaller::extensionIDs()[0]);
    ASSERT_FALSE(worker.empty());
    int walrusTab = -1;
    ASSERT_TRUE(bridgetest::waitFor(
        [&] {
            const auto tabs = browser.evaluate(
                worker,
                "chrome.tabs.query({}).then(t => t.filter(x => x.status == 'complete' && x.title == "
                "'Walrus notes').map(x => x.id))");
            if (!tabs.is_array() || tabs.empty()) return false;
            walrusTab = tabs[0];
            return true;
        },
        20s));

    desk.run({"xdotool", "mousemove", "960", "800"});
    Zendrik app{desk};
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    desk.run({"xdotool", "type", "--delay", "40", "walrus"});
    ASSERT_TRUE(waitUntil(30s, [&] { return listShows(app, "Browser tabs | Walrus notes"); }))
        << lastList(app) << "\n"
        << app.log();
    pressKey(desk, "Down");
    pressKey(desk, "Return");
    EXPECT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; })) << "opening the tab left the bar open";
    EXPECT_TRUE(bridgetest::waitFor(
        [&] {
            const auto active =
                browser.evaluate(worker, "chrome.tabs.query({active: true}).then(t => t.map(x => x.id))");
            return std::find(active.begin(), active.end(), walrusTab) != active.end();
        },
        10s))
        << "the walrus tab was not activated";
}

}  // namespace
}  // namespace zendrik::testing
