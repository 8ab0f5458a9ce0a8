// Ctrl+Down on the private desktop, as a person presses it (Ctrl held for 0.3 s): the window under
// the bar moves by a page (50–70 % of the display's height, measured from captures of the window),
// every occurrence it then shows is highlighted; a pager that ignores the wheel moves nothing and
// Zendrik says so.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>

#include "base/image.h"
#include "harness/test_desktop.h"
#include "platform/input/x11_connection.h"
#include "session/scroll_shift.h"

using namespace std::chrono_literals;
using zendrik::testing::TestDesktop;

namespace {

bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& ok) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

// Zendrik with a home of its own and its debug lines in a file.
struct Zendrik {
    TestDesktop& desk;
    std::string home = desk.tempDir() + "/home";
    std::string log = desk.tempDir() + "/env.log";

    // The harness sends a program's output to a log named after it: env.log.
    void start() {
        desk.run({"/bin/mkdir", "-p", home + "/config"});
        desk.spawn({"/usr/bin/env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                    "QT_QPA_PLATFORM=xcb", "ZENDRIK_DEBUG=1", ZENDRIK_EXE});
        waitUntil(20s, [&] { return std::filesystem::exists(desk.runtimeDir() + "/zendrik/instance"); });
    }
    // Opens the bar by hot key and waits until it has the keyboard, so that typing goes to it.
    bool open() {
        std::uint32_t bar = 0;
        const bool shown = waitUntil(20s, [&] {
            desk.run({"xdotool", "key", "ctrl+alt+f"});
            return waitUntil(700ms, [&] { return (bar = desk.findWindow("Zendrik Search")) != 0; });
        });
        if (!shown) return false;
        zendrik::input::Connection c(desk.display().c_str());
        return waitUntil(10s, [&] {
            zendrik::input::Reply<xcb_get_input_focus_reply_t> f(
                xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
            return f && f->focus == bar;
        });
    }
    std::string logText() const {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::size_t count(const std::string& what) const {
        const std::string text = logText();
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// The client window's own picture (windows are redirected under the compositor): what the
// application shows, without Zendrik's overlays.
zendrik::Image windowImage(xcb_connection_t* c, std::uint32_t window,
                           const zendrik::testing::WindowGeometry& g) {
    using namespace zendrik::input;
    zendrik::Image out(g.width, g.height);
    Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(g.width),
                      static_cast<std::uint16_t>(g.height), ~0u),
        nullptr));
    if (!img || xcb_get_image_data_length(img.get()) < 4 * g.width * g.height) return out;
    std::copy_n(xcb_get_image_data(img.get()), 4 * g.width * g.height, out.bytes.begin());
    return out;
}

// The rows (root pixels) of the highlighted boxes in a column band of the screen: one entry per box
// (rows holding the outline colours, current orange or ordinary yellow, less than 20 rows apart).
std::vector<std::pair<int, int>> highlightRows(xcb_connection_t* c, int x, int y, int w, int h) {
    using namespace zendrik::input;
    std::vector<std::pair<int, int>> runs;
    Reply<xcb_get_image_reply_t> img(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, rootWindow(c),
                                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
                            nullptr));
    if (!img) return runs;
    const std::uint8_t* px = xcb_get_image_data(img.get());
    int start = -1;
    for (int row = 0; row <= h; ++row) {
        bool lit = false;
        for (int col = 0; row < h && col < w && !lit; ++col) {
            const std::uint8_t* p = px + (static_cast<std::size_t>(row) * w + col) * 4;
            const int b = p[0], g = p[1], r = p[2];
            lit = r > 225 && b < 60 && g >= 125 && g <= 220;
        }
        if (lit && start < 0) start = row;
        if (!lit && start >= 0) {
            // The top and bottom edges of one outlined box are one box.
            if (!runs.empty() && y + start - runs.back().second < 20)
                runs.back().second = y + row;
            else
                runs.emplace_back(y + start, y + row);
            start = -1;
        }
    }
    return runs;
}

// A long file: every third line holds the word.
std::string document(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text +=
            "row " + std::to_string(1000 + i) + (i % 3 == 0 ? " quokka sighted here\n" : " plain filler\n");
    return text;
}

// Presses Ctrl+Down as a person does: Ctrl goes down first and comes up 0.3 s after Down.
void pageDown(TestDesktop& desk) {
    desk.run({"xdotool", "keydown", "ctrl", "key", "Down", "sleep", "0.3", "keyup", "ctrl"});
}

struct Target {
    const char* name;
    // Starts the window showing `file` at the top-left corner (100, 60) and returns its client window.
    std::function<std::uint32_t(TestDesktop&, const std::string& file)> start;
    int top = 0;  // rows of the window above its document (a browser's tabs and toolbar)
};

void PrintTo(const Target& t, std::ostream* os) {
    *os << t.name;
}

// A browser page that shows the file's lines and its own zoom in its title ("zoom 100").
std::string zoomPage(const std::string& text) {
    std::string lines;
    for (char ch : text) lines += ch == '<' ? std::string("&lt;") : std::string(1, ch);
    return "<!doctype html><html><head><title>zoom</title><style>body{margin:8px;font:15px/22px "
           "'DejaVu Sans Mono',monospace}pre{margin:0;font:inherit}</style></head><body><pre>" +
           lines +
           "</pre><script>function show(){document.title='zoom '+Math.round(devicePixelRatio*100)}"
           "addEventListener('resize',show);show();</script></body></html>";
}

std::vector<std::string> chromium(TestDesktop& desk, const std::string& url) {
    return {"/usr/bin/chromium",
            "--no-sandbox",
            "--user-data-dir=" + desk.tempDir() + "/chromium",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-gpu",
            "--password-store=basic",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--window-position=100,60",
            "--window-size=900,900",
            url};
}

class PageScroll : public ::testing::TestWithParam<Target> {};

}  // namespace

TEST_P(PageScroll, CtrlDownMovesThePageAndEveryOccurrenceIsFoundAgain) {
    TestDesktop desk;
    const std::string file = desk.writeFile("log.txt", document(900));
    const std::uint32_t window = GetParam().start(desk, file);
    ASSERT_NE(window, 0u);
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    const auto g = desk.geometry(window);
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(window)});
    desk.run({"xdotool", "mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2)});

    Zendrik app{desk};
    app.start();
    ASSERT_TRUE(app.open()) << "the hot key did not open the bar";
    desk.run({"xdotool", "type", "--delay", "30", "quokka"});
    const bool lit =
        waitUntil(60s, [&] { return highlightRows(conn.get(), g.x, g.y, 260, g.height).size() >= 8; });
    ASSERT_TRUE(lit) << "no highlights before the page scroll\n"
                     << highlightRows(conn.get(), g.x, g.y, 260, g.height).size() << " runs, window " << g.x
                     << "," << g.y << " " << g.width << "x" << g.height << "\n"
                     << app.logText();

    const zendrik::Image before = windowImage(conn.get(), window, g);
    pageDown(desk);
    ASSERT_TRUE(waitUntil(20s, [&] {
        return app.count("page scroll: done") + app.count("nothing moved") > 0;
    })) << app.logText();
    ASSERT_EQ(app.count("nothing moved"), 0u) << app.logText();
    // The last clicks land and a browser's smooth scrolling comes to rest.
    zendrik::Image after = windowImage(conn.get(), window, g);
    waitUntil(10s, [&] {
        std::this_thread::sleep_for(300ms);
        zendrik::Image again = windowImage(conn.get(), window, g);
        const bool still = again.bytes == after.bytes;
        after = std::move(again);
        return still;
    });
    const int moved = zendrik::verticalShift(
        before, after, zendrik::Rect(0, GetParam().top, g.width, g.height - GetParam().top), g.height - 1);
    EXPECT_GE(moved, 0.5 * 1080) << app.logText() << "\nbefore "
                                 << std::accumulate(before.bytes.begin(), before.bytes.end(), 0L) << " after "
                                 << std::accumulate(after.bytes.begin(), after.bytes.end(), 0L) << " same "
                                 << (before.bytes == after.bytes);
    EXPECT_LE(moved, 0.7 * 1080) << app.logText();

    if (std::string(GetParam().name) == "chromium") {
        EXPECT_NE(desk.findWindow("zoom 100 - Chromium"), 0u) << "the browser zoomed instead of scrolling";
    }
    // After the rescan every third row of the window is highlighted again, from the top of the
    // window to its bottom.
    std::vector<std::pair<int, int>> rows;
    const bool found = waitUntil(60s, [&] {
        rows = highlightRows(conn.get(), g.x, g.y, 260, g.height);
        if (rows.size() < 8) return false;
        const double pitch = double(rows.back().first - rows.front().first) / double(rows.size() - 1);
        return rows.front().first - g.y - GetParam().top < 1.2 * pitch &&
               g.y + g.height - rows.back().second < 1.5 * pitch;
    });
    std::ostringstream where;
    for (const auto& [a, b] : rows) where << " " << a << "-" << b;
    EXPECT_TRUE(found) << "highlighted rows:" << where.str() << " in a window from " << g.y << " to "
                       << g.y + g.height;
    // Evenly spaced: no occurrence left out in between (the gaps between box centres all alike).
    std::vector<int> gaps;
    for (std::size_t i = 1; i < rows.size(); ++i)
        gaps.push_back((rows[i].first + rows[i].second - rows[i - 1].first - rows[i - 1].second) / 2);
    std::vector<int> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const int median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < gaps.size(); ++i)
        EXPECT_LT(gaps[i], 1.5 * median) << "a row is missing after " << rows[i].second << ":" << where.str();
}

INSTANTIATE_TEST_SUITE_P(
    Applications, PageScroll,
    ::testing::Values(
        Target{"xterm",
               [](TestDesktop& desk, const std::string& file) {
                   // Scrolled back into its history, so that there is room to page down; only once
                   // xterm has shown the whole file (new output jumps back to the end).
                   auto t = desk.startXterm({.command = {"/bin/sh", "-c",
                                                         "stty -echo; cat '" + file + "'; touch '" + file +
                                                             ".shown'; exec sleep 600"},
                                             .x = 100,
                                             .y = 60,
                                             .columns = 70,
                                             .rows = 40,
                                             .title = "log",
                                             .fontSize = 13});
                   waitUntil(30s, [&] { return std::filesystem::exists(file + ".shown"); });
                   zendrik::input::Connection c(desk.display().c_str());
                   const auto g = desk.geometry(t.window);
                   // Until xterm has drawn all of it: the picture no longer changes.
                   zendrik::Image end = windowImage(c.get(), t.window, g);
                   waitUntil(30s, [&] {
                       std::this_thread::sleep_for(500ms);
                       zendrik::Image again = windowImage(c.get(), t.window, g);
                       const bool still = again.bytes == end.bytes;
                       end = std::move(again);
                       return still;
                   });
                   desk.run({"xdotool", "mousemove", "400", "400", "click", "--repeat", "120", "--delay", "5",
                             "4"});
                   waitUntil(10s, [&] { return windowImage(c.get(), t.window, g).bytes != end.bytes; });
                   std::this_thread::sleep_for(300ms);
                   return t.window;
               }},
        Target{"gtkTextView",
               [](TestDesktop& desk, const std::string& file) {
                   desk.spawn({"/usr/bin/python3",
                               std::string(ZENDRIK_SOURCE_DIR) + "/tests/integration/app/text_view.py",
                               "text view", "100", "60", "900", "880", file});
                   return desk.waitForWindow("text view");
               }},
        Target{"chromium",
               [](TestDesktop& desk, const std::string& file) {
                   std::ifstream in(file);
                   std::stringstream text;
                   text << in.rdbuf();
                   const std::string page = desk.writeFile("page.html", zoomPage(text.str()));
                   return desk.startApp(chromium(desk, "file://" + page), "zoom 100 - Chromium", 60s).window;
               },
               120}),
    [](const auto& info) { return std::string(info.param.name); });

// less ignores the wheel: nothing moves, Zendrik says so and does not pretend a page passed.
TEST(PageScrollPager, LessInXtermMovesNothingAndSaysSo) {
    TestDesktop desk;
    const std::string file = desk.writeFile("log.txt", document(900));
    auto term = desk.startXterm({.command = {"less", file},
                                 .x = 100,
                                 .y = 60,
                                 .columns = 70,
                                 .rows = 40,
                                 .title = "pager",
                                 .fontSize = 13});
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    const auto g = desk.geometry(term.window);
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    desk.run({"xdotool", "mousemove", "500", "500"});
    Zendrik app{desk};
    app.start();
    ASSERT_TRUE(app.open());
    desk.run({"xdotool", "type", "--delay", "30", "quokka"});
    ASSERT_TRUE(
        waitUntil(60s, [&] { return highlightRows(conn.get(), g.x, g.y, 260, g.height).size() >= 8; }));
    const zendrik::Image before = windowImage(conn.get(), term.window, g);
    pageDown(desk);
    ASSERT_TRUE(waitUntil(20s, [&] {
        return app.count("page scroll: done") + app.count("nothing moved") > 0;
    })) << app.logText();
    EXPECT_EQ(app.count("nothing moved in XTerm"), 1u) << app.logText();
    EXPECT_EQ(app.count("page scroll: done"), 0u) << app.logText();
    const zendrik::Image after = windowImage(conn.get(), term.window, g);
    EXPECT_EQ(zendrik::verticalShift(before, after, zendrik::Rect(0, 0, g.width, g.height), g.height - 1), 0);
    // The highlights are back where they were.
    EXPECT_TRUE(
        waitUntil(5s, [&] { return highlightRows(conn.get(), g.x, g.y, 260, g.height).size() >= 8; }));
}

// Ctrl+Return on a link, Ctrl held as a person holds it: the link is followed in the same tab (a
// Ctrl+click would open it in a new background tab and leave this page as it is).
TEST(ClickLink, CtrlReturnFollowsTheLinkInTheSameTab) {
    TestDesktop desk;
    const std::string next =
        desk.writeFile("next.html", "<!doctype html><title>followed page</title><p>here</p>");
    const std::string page = desk.writeFile(
        "page.html",
        "<!doctype html><title>link page</title><body style='font:28px sans-serif'><p>Go to the "
        "<a href='file://" +
            next + "'>gazelle</a> page.</p></body>");
    const std::uint32_t window =
        desk.startApp(chromium(desk, "file://" + page), "link page - Chromium", 60s).window;
    ASSERT_NE(window, 0u);
    zendrik::input::Connection conn(desk.display().c_str());
    const auto g = desk.geometry(window);
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(window)});
    desk.run(
        {"xdotool", "mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height - 50)});
    Zendrik app{desk};
    app.start();
    ASSERT_TRUE(app.open());
    desk.run({"xdotool", "type", "--delay", "30", "gazelle"});
    ASSERT_TRUE(waitUntil(60s, [&] { return !highlightRows(conn.get(), g.x, g.y, g.width, 400).empty(); }))
        << app.logText();
    desk.run({"xdotool", "keydown", "ctrl", "key", "Return", "sleep", "0.3", "keyup", "ctrl"});
    EXPECT_TRUE(waitUntil(20s, [&] { return desk.findWindow("followed page - Chromium") != 0; }))
        << "the link was not followed in the same tab";
}
