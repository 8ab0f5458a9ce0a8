// The preview under the bar with the real app on the private desktop, driven with xdotool as a
// person drives it: a match on screen magnified, a covered terminal's fresh picture, and the
// context text of a background tab of Chromium with the companion extension. What the preview
// shows is read back from the screen: its pixels and `zendrik --ocr` of a copy of them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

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

// Where the preview lies on the root: 16 points in from the panel's sides, 11 below the bar row's
// 52, 96 high; `body` leaves out the location line. `scale` is the desktop's pixels per point.
WindowGeometry previewArea(const TestDesktop& desk, std::uint32_t bar, bool body = false) {
    const int s = desk.options().scale;
    const WindowGeometry g = desk.geometry(bar);
    const int top = g.y + (52 + 11 + (body ? 22 : 0)) * s;
    return {g.x + 16 * s, top, g.width - 32 * s, (body ? 74 : 96) * s};
}

struct ReadLine {
    std::string text;
    Box box;                                         // root pixels
    std::vector<std::pair<std::string, Box>> words;  // the same
    // The height of the word as read (0 when it is not in the line).
    int wordHeight(const std::string& word) const {
        for (const auto& [w, b] : words)
            if (w == word) return b.y1 - b.y0;
        return 0;
    }
    bool spans(int y) const { return y >= box.y0 && y <= box.y1; }
};

// A copy of an area of the screen, `magnify` times larger, read by `zendrik --ocr`.
std::vector<ReadLine> readScreen(TestDesktop& desk, const Zendrik& app, const WindowGeometry& g,
                                 int magnify = 1) {
    const std::string png = desk.tempDir() + "/area.png", out = desk.tempDir() + "/area.json";
    const std::string crop = std::to_string(g.width) + "x" + std::to_string(g.height) + "+" +
                             std::to_string(g.x) + "+" + std::to_string(g.y);
    std::vector<std::string> cmd = {"import", "-window", "root", "-crop", crop, "+repage"};
    if (magnify > 1) cmd.insert(cmd.end(), {"-resize", std::to_string(100 * magnify) + "%"});
    cmd.push_back(png);
    if (desk.run(cmd) != 0 || app.runTo({"--ocr", png}, out) != 0) return {};
    std::ifstream in(out);
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    std::vector<ReadLine> lines;
    if (!doc.is_object() || !doc.contains("lines")) return lines;
    auto box = [&](const nlohmann::json& b) {
        const double x = b[0], y = b[1], w = b[2], h = b[3];
        Box r;
        r.add(g.x + static_cast<int>(x / magnify), g.y + static_cast<int>(y / magnify));
        r.add(g.x + static_cast<int>((x + w) / magnify), g.y + static_cast<int>((y + h) / magnify));
        return r;
    };
    for (const auto& l : doc["lines"]) {
        ReadLine r{l["text"].get<std::string>(), box(l["box"]), {}};
        // Words count characters; these texts have one code point per character.
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < r.text.size(); ++i)
            if ((static_cast<unsigned char>(r.text[i]) & 0xC0) != 0x80) at.push_back(i);
        at.push_back(r.text.size());
        if (l.contains("words"))
            for (const auto& w : l["words"]) {
                const std::size_t b = w["start"], e = w["end"];
                if (b < e && e < at.size())
                    r.words.emplace_back(r.text.substr(at[b], at[e] - at[b]), box(w["box"]));
            }
        lines.push_back(std::move(r));
    }
    return lines;
}

std::string joined(const std::vector<ReadLine>& lines) {
    std::string s;
    for (const ReadLine& l : lines) s += l.text + "\n";
    return s;
}

// Reads the text card under the bar (scale 2 for its small print) until it shows both words; a
// failure says what the card read last.
::testing::AssertionResult cardShows(TestDesktop& desk, const Zendrik& app, std::uint32_t bar,
                                     const std::string& first, const std::string& second) {
    std::string text;
    if (waitUntil(10s, [&] {
            text = joined(readScreen(desk, app, previewArea(desk, bar, true), 2));
            return text.find(first) != std::string::npos && text.find(second) != std::string::npos;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the card reads:\n" << text;
}

// The last "Zendrik preview:" line of the app's log (written while debugging at every change).
std::string lastPreview(const Zendrik& app) {
    const std::string log = app.log();
    const auto at = log.rfind("Zendrik preview:");
    if (at == std::string::npos) return {};
    return log.substr(at, log.find('\n', at) - at);
}

// Starts the app, opens the bar with the hot key and types `query`; the bar's window, 0 without one.
std::uint32_t searchFor(Zendrik& app, const std::string& query) {
    app.start();
    const std::uint32_t bar = app.openWithHotKey();
    if (bar) app.desk.run({"xdotool", "type", "--delay", "40", query});
    return bar;
}

// Whether the list came to show the section ("Covered windows", ...) within `timeout`.
bool listHas(const Zendrik& app, const std::string& section, std::chrono::milliseconds timeout) {
    return waitUntil(timeout, [&] { return app.log().find(section + " | ") != std::string::npos; });
}

// A terminal showing `text` at (x, y), titled `title`, under a larger one that has the focus.
SampleWindow coveredTerminal(TestDesktop& desk, const std::string& text, const std::string& title, int x,
                             int y) {
    SampleWindow hidden = desk.startXterm({.file = desk.writeFile(title + ".txt", text),
                                           .x = x,
                                           .y = y,
                                           .columns = 60,
                                           .rows = 10,
                                           .title = title,
                                           .fontSize = 14});
    SampleWindow cover = desk.startXterm({.file = desk.writeFile("cover.txt", "  mail: nothing new\n"),
                                          .x = x - 80,
                                          .y = y - 100,
                                          .columns = 110,
                                          .rows = 40,
                                          .title = "mail",
                                          .fontSize = 12});
    desk.raise(cover.window);
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(cover.window)});
    return hidden;
}

struct DesktopCase {
    const char* name;
    TestDesktopOptions::Layout layout;
    int scale;
};
void PrintTo(const DesktopCase& c, std::ostream* os) {
    *os << c.name;
}
class PreviewCurrentMatch : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(PreviewCurrentMatch, IsShownEnlargedAndFollowsReturn) {
    TestDesktop desk({.layout = GetParam().layout, .scale = GetParam().scale});
    const int scale = GetParam().scale;
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    auto file = desk.writeFile("words.txt", "quiet morning\nzebra crossing ahead\nthe zebra stops here\n");
    // Left of the bar and inside the laptop's monitor at scale 2.
    auto term = desk.startXterm(
        {.file = file, .x = 20, .y = 400, .columns = 24, .rows = 6, .title = "words", .fontSize = 14});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    desk.run({"xdotool", "mousemove", "960", "800"});

    Zendrik app{desk};
    const std::uint32_t bar = searchFor(app, "zebra");
    ASSERT_NE(bar, 0u);

    // On screen: the current match's outline in the terminal.
    const WindowGeometry tg = desk.geometry(term.window);
    Highlights onScreen;
    ASSERT_TRUE(waitUntil(30s, [&] {
        onScreen = highlightsIn(conn.get(), tg);
        return !onScreen.current.empty();
    })) << app.log();
    // A word as the terminal shows it, read back from the screen: on the line above the match,
    // away from the outlines.
    std::vector<ReadLine> terminalLines;
    int wordOnScreen = 0;
    ASSERT_TRUE(waitUntil(10s, [&] {
        terminalLines = readScreen(desk, app, tg);
        for (const ReadLine& l : terminalLines)
            wordOnScreen = std::max(wordOnScreen, l.wordHeight("morning"));
        return wordOnScreen > 0;
    })) << joined(terminalLines);
    // In the preview: the match outlined and the words around it enlarged, the line as high as the
    // loupe's 28 points, at least 1.5 times its size on screen (less a margin for how the reading
    // boxes a word).
    Highlights inPreview;
    std::vector<ReadLine> preview;
    int wordInPreview = 0;
    ASSERT_TRUE(waitUntil(10s,
                          [&] {
                              inPreview = highlightsIn(conn.get(), previewArea(desk, bar));
                              if (inPreview.current.y1 - inPreview.current.y0 < 1.25 * wordOnScreen)
                                  return false;
                              preview = readScreen(desk, app, previewArea(desk, bar));
                              for (const ReadLine& l : preview)
                                  wordInPreview = std::max(wordInPreview, l.wordHeight("morning"));
                              return wordInPreview >= 1.25 * wordOnScreen && wordInPreview >= 24 * scale;
                          }))
        << "on screen the word is " << wordOnScreen << " px high, in the preview " << wordInPreview
        << ", its outline " << inPreview.current.y1 - inPreview.current.y0 << "; the preview reads:\n"
        << joined(preview) << app.log();
    // The overlays are not in the picture: the other match shows without its yellow outline.
    EXPECT_TRUE(inPreview.ordinary.empty());

    // Return: the preview moves to the second match, outlined on its line.
    pressKey(desk, "Return");
    ASSERT_TRUE(waitUntil(10s, [&] {
        inPreview = highlightsIn(conn.get(), previewArea(desk, bar));
        if (inPreview.current.empty()) return false;
        preview = readScreen(desk, app, previewArea(desk, bar));
        for (const ReadLine& l : preview)
            if (l.text.find("stops") != std::string::npos && l.spans(inPreview.current.cy())) return true;
        return false;
    })) << joined(preview);

    // Ctrl+L takes the preview out of the panel, which shrinks by its strip, and brings it back.
    const int withPreview = desk.geometry(bar).height;
    const int strip = (96 + 18) * scale;
    desk.run({"xdotool", "key", "ctrl+l"});
    EXPECT_TRUE(waitUntil(5s, [&] { return desk.geometry(bar).height == withPreview - strip; }))
        << desk.geometry(bar).height << " instead of " << withPreview - strip;
    desk.run({"xdotool", "key", "ctrl+l"});
    EXPECT_TRUE(waitUntil(5s,
                          [&] {
                              return desk.geometry(bar).height == withPreview &&
                                     !highlightsIn(conn.get(), previewArea(desk, bar)).current.empty();
                          }))
        << desk.geometry(bar).height << " instead of " << withPreview;
}

// At scale 1, and at scale 2 on a laptop monitor beside a taller one (the bar opens on the laptop).
INSTANTIATE_TEST_SUITE_P(
    Desktops, PreviewCurrentMatch,
    ::testing::Values(DesktopCase{"CurrentMatchScale1", TestDesktopOptions::Layout::sideBySide, 1},
                      DesktopCase{"CurrentMatchScale2", TestDesktopOptions::Layout::bottomAligned, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Text that appears while the bar is open: the live rescan's picture reaches the preview.
TEST(PreviewApp, NewTextNextToTheMatchAppearsInThePreview) {
    TestDesktop desk;
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    const std::string go = desk.tempDir() + "/go";
    auto term = desk.startXterm({.command = {"/bin/sh", "-c",
                                             "printf 'zebra crossing ahead\\n'; while [ ! -e " + go +
                                                 " ]; do sleep 0.1; done; printf 'walrus arrives below\\n'; "
                                                 "exec sleep 1000"},
                                 .x = 20,
                                 .y = 400,
                                 .columns = 30,
                                 .rows = 6,
                                 .title = "live",
                                 .fontSize = 14});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    desk.run({"xdotool", "mousemove", "960", "800"});

    Zendrik app{desk};
    const std::uint32_t bar = searchFor(app, "zebra");
    ASSERT_NE(bar, 0u);
    ASSERT_TRUE(waitUntil(30s, [&] {
        return !highlightsIn(conn.get(), previewArea(desk, bar)).current.empty();
    })) << app.log();
    std::ofstream{go};
    std::vector<ReadLine> preview;
    EXPECT_TRUE(waitUntil(20s,
                          [&] {
                              preview = readScreen(desk, app, previewArea(desk, bar));
                              return joined(preview).find("arrives") != std::string::npos;
                          }))
        << "the preview reads:\n"
        << joined(preview) << app.log();
}

TEST(PreviewApp, ACoveredTerminalsEntryShowsItsPicture) {
    TestDesktop desk;
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    coveredTerminal(desk, "notes on the quokka colony\n", "field notes", 200, 300);
    desk.run({"xdotool", "mousemove", "960", "800"});

    Zendrik app{desk};
    const std::uint32_t bar = searchFor(app, "quokka");
    ASSERT_NE(bar, 0u);
    ASSERT_TRUE(listHas(app, "Covered windows", 60s)) << app.log();
    pressKey(desk, "Down");
    // The window's own picture, taken after the entry was chosen, with the word outlined (the text
    // card has no outline) on its line.
    ASSERT_TRUE(waitUntil(10s, [&] { return lastPreview(app).find("picture") != std::string::npos; }))
        << app.log();
    EXPECT_NE(lastPreview(app).find("field notes · behind "), std::string::npos) << lastPreview(app);
    std::vector<ReadLine> preview;
    Highlights inPreview;
    EXPECT_TRUE(waitUntil(10s,
                          [&] {
                              inPreview = highlightsIn(conn.get(), previewArea(desk, bar, true));
                              if (inPreview.current.empty()) return false;
                              preview = readScreen(desk, app, previewArea(desk, bar, true));
                              for (const ReadLine& l : preview)
                                  if (l.text.find("colony") != std::string::npos &&
                                      l.spans(inPreview.current.cy()))
                                      return true;
                              return false;
                          }))
        << "the preview does not show the terminal's word outlined; it reads:\n"
        << joined(preview) << "\n"
        << lastPreview(app);
}

// A window on another desktop has no picture on X11: its entry shows the lines around the match.
TEST(PreviewApp, AWindowOnAnotherDesktopShowsItsLines) {
    TestDesktop desk;
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    desk.ensureDesktops(2);
    auto away =
        desk.startGtkTextWindow({.lines = {"ship's log, day nine", "the narwhal pod passed", "calm sea"},
                                 .title = "sea log",
                                 .x = 300,
                                 .y = 200});
    desk.moveToDesktop(away.window, 1);
    auto here = desk.startXterm(
        {.file = desk.writeFile("here.txt", "a plain terminal\n"), .x = 100, .y = 100, .title = "here"});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(here.window)});
    desk.run({"xdotool", "mousemove", "960", "800"});

    Zendrik app{desk};
    app.writeSettings(R"({"searchOtherDesktops": true})");
    const std::uint32_t bar = searchFor(app, "narwhal");
    ASSERT_NE(bar, 0u);
    ASSERT_TRUE(listHas(app, "On other desktops", 60s)) << app.log();
    pressKey(desk, "Down");
    ASSERT_TRUE(waitUntil(10s, [&] {
        return lastPreview(app).find("sea log · On another desktop") != std::string::npos;
    })) << app.log();
    EXPECT_NE(lastPreview(app).find("text \"ship's log, day nine the narwhal pod passed calm sea\""),
              std::string::npos)
        << lastPreview(app);
    EXPECT_TRUE(cardShows(desk, app, bar, "narwhal", "calm"));
    // Still the card a while later: no picture replaced it, and no outline.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(lastPreview(app).find("picture"), std::string::npos) << lastPreview(app);
    EXPECT_TRUE(highlightsIn(conn.get(), previewArea(desk, bar, true)).current.empty());
}

TEST(PreviewApp, ATabsEntryShowsTheTextAroundTheMatchInThePage) {
    const std::string chromium = ZENDRIK_CHROMIUM;
    if (chromium.empty() || !fs::exists(chromium)) GTEST_SKIP() << "no Chromium";
    TestDesktop desk;
    desk.exportEnvironment();  // this process finds the browser's host too (BridgePaths)
    // Chromium (headless) with the extension; its native host is the built zendrik.
    const std::vector<std::array<std::string, 2>> pages = {
        {"/walrus.html",
         "<p>Harbour log of the northern station, week twelve: the walrus colony moved north.</p>"},
        {"/front.html", "<p>Nothing about that animal.</p>"}};
    bridgetest::PageServer server([&] {
        std::map<std::string, std::pair<std::string, std::string>> docs;
        for (const auto& [path, body] : pages) docs[path] = {"text/html", bridgetest::page(path, body)};
        return docs;
    }());
    const std::string root = desk.tempDir() + "/chromium";
    fs::create_directories(root + "/profile/NativeMessagingHosts");
    std::ofstream(root + "/profile/NativeMessagingHosts/" + NativeHostInstaller::name + ".json")
        << NativeHostInstaller::manifest(ZENDRIK_EXE);
    bridgetest::Browser browser(root + "/profile", {"HOME=" + root, "XDG_RUNTIME_DIR=" + desk.runtimeDir(),
                                                    "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
    ASSERT_TRUE(bridgetest::waitFor([] { return !BridgePaths::all().empty(); }, 30s));
    for (const auto& page : pages) browser.call("Target.createTarget", {{"url", server.url(page[0])}});
    const std::string worker = browser.extensionWorker(NativeHostInstaller::extensionIDs()[0]);
    ASSERT_FALSE(worker.empty());
    ASSERT_TRUE(bridgetest::waitFor(
        [&] {
            const auto n = browser.evaluate(worker,
                                            "chrome.tabs.query({status: 'complete'}).then(t => t.filter(x => "
                                            "x.url.startsWith('http')).length)");
            return n.is_number() && n.get<std::size_t>() == pages.size();
        },
        20s));

    desk.run({"xdotool", "mousemove", "960", "800"});
    Zendrik app{desk};
    const std::uint32_t bar = searchFor(app, "walrus");
    ASSERT_NE(bar, 0u);
    ASSERT_TRUE(listHas(app, "Browser tabs", 30s)) << app.log();
    pressKey(desk, "Down");
    // The browser's context reaches further back than the list's snippet: "Harbour" is only in it.
    ASSERT_TRUE(waitUntil(10s, [&] { return lastPreview(app).find("Harbour") != std::string::npos; }))
        << app.log();
    EXPECT_NE(lastPreview(app).find("| 127.0.0.1 · Window 1 · Tab 2 of 3"), std::string::npos)
        << lastPreview(app);
    EXPECT_TRUE(cardShows(desk, app, bar, "Harbour", "walrus"));
}

// The pictures of the README: the loupe on a match on screen, and a covered terminal's picture.
// Run by hand: ZENDRIK_SCREENSHOTS=data/screenshots preview_app_test --gtest_also_run_disabled_tests
// --gtest_filter='*Screenshots*'.
TEST(PreviewApp, DISABLED_Screenshots) {
    const char* dir = std::getenv("ZENDRIK_SCREENSHOTS");
    if (!dir || !*dir) GTEST_SKIP() << "set ZENDRIK_SCREENSHOTS to the folder for the pictures";
    const std::string out = fs::absolute(dir).string();
    TestDesktop desk;
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    desk.startXterm({.file = desk.writeFile("front.txt",
                                            "$ grep -n budget notes.txt\n12: the budget for March is "
                                            "approved\n31: send the budget to Anna\n"),
                     .x = 60,
                     .y = 500,
                     .columns = 60,
                     .rows = 8,
                     .title = "shell",
                     .fontSize = 14});
    coveredTerminal(desk,
                    "Minutes of Tuesday\n\n  the travel budget stays as planned\n  next meeting on Friday\n",
                    "minutes", 1100, 560);
    desk.run({"xdotool", "mousemove", "960", "300"});

    Zendrik app{desk};
    const std::uint32_t bar = searchFor(app, "budget");
    ASSERT_NE(bar, 0u);
    ASSERT_TRUE(listHas(app, "Covered windows", 60s)) << app.log();
    auto shoot = [&](const std::string& name) {
        const auto g = desk.geometry(app.bar());
        const std::string crop = std::to_string(g.width + 48) + "x" + std::to_string(g.height + 48) + "+" +
                                 std::to_string(g.x - 24) + "+" + std::to_string(g.y - 12);
        EXPECT_EQ(desk.run({"import", "-window", "root", "-crop", crop, "+repage", out + "/" + name}), 0);
    };
    pressKey(desk, "Return");
    std::this_thread::sleep_for(1500ms);  // the resize, the cross-fade and the highlight's pop are over
    shoot("preview-loupe.png");
    for (int i = 0; i < 10 && lastPreview(app).find("minutes") == std::string::npos; ++i) {
        pressKey(desk, "Down");
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(waitUntil(10s, [&] { return lastPreview(app).find("picture") != std::string::npos; }));
    std::this_thread::sleep_for(1000ms);
    shoot("preview-window.png");
}

}  // namespace
}  // namespace zendrik::testing
