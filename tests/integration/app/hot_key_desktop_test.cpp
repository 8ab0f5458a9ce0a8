// The hot key as people use it: pressed again and again, held for a moment, released in either
// order, with and without a query, while the bar is open, and while the first-start offer shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/zendrik_app.h"

namespace zendrik::testing {
namespace {

struct RepeatCase {
    const char* name;
    const char* settings;  // the settings file before the start
    const char* query;     // typed into the bar each time, or empty
    bool pressWhileOpen;   // the hot key once more while the bar is open
};

void PrintTo(const RepeatCase& c, std::ostream* os) {
    *os << c.name;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class HotKeyRepeat : public ::testing::TestWithParam<RepeatCase> {};

// Ten times in a row: the hot key opens the bar with the keyboard in the field, Escape closes it.
TEST_P(HotKeyRepeat, OpensTheBarOnEveryPress) {
    const RepeatCase& c = GetParam();
    TestDesktop desk({.compositor = TestDesktop::Compositor::none});
    auto file = desk.writeFile("text.txt", "a few words to read\n");
    auto term = desk.startXterm({.file = file, .x = 200, .y = 200, .title = "reader"});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    desk.run({"xdotool", "mousemove", "600", "400"});
    input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());

    Zendrik app{desk};
    if (*c.settings) app.writeSettings(c.settings);
    app.start();
    // The first press may come before the grab: wait until the bar has answered once.
    ASSERT_NE(app.openWithHotKey(), 0u) << "the hot key never opened the bar";
    pressKey(desk, "Escape");
    ASSERT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; })) << "Escape left the first bar open";

    for (int i = 0; i < 10; ++i) {
        const auto hold = std::chrono::milliseconds(80 + 30 * (i % 5));
        pressHotKey(desk, hold, i % 2 == 0);
        std::uint32_t bar = 0;
        ASSERT_TRUE(waitUntil(5s, [&] { return (bar = app.bar()) != 0; }))
            << "press " << i + 1 << " opened no bar";
        if (*c.query) desk.run({"xdotool", "type", "--delay", "40", c.query});
        if (c.pressWhileOpen) {
            pressHotKey(desk, hold, i % 2 == 1);
            std::this_thread::sleep_for(300ms);
            ASSERT_NE(app.bar(), 0u) << "press " << i + 1 << ": the hot key closed the open bar";
        }
        pressKey(desk, "Escape");
        ASSERT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; }))
            << "press " << i + 1 << ": Escape did not close the bar (the field had no keyboard?)";
        EXPECT_TRUE(waitUntil(5s, [&] { return activeWindow(conn.get()) == term.window; }))
            << "press " << i + 1 << ": the focus did not go back to the xterm";
    }
    // Debugging (ZENDRIK_DEBUG=1) shows each session; the grab was made once, not after each
    // session's settings write.
    const std::string log = app.log();
    EXPECT_EQ(count(log, "Zendrik: hot key Ctrl+Alt+F registered"), 1) << log;
    EXPECT_GE(count(log, ": opened on "), 11) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, HotKeyRepeat,
    ::testing::Values(RepeatCase{"emptyField", "", "", false}, RepeatCase{"withQuery", "", "words", false},
                      RepeatCase{"recentSearchesOff", R"({"rememberSearches": false})", "words", false},
                      RepeatCase{"pressedWhileOpen", "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The first start offers to switch accessibility on; the hot key still opens a bar that takes the
// keyboard (Escape closes it), again and again, while the offer waits for an answer.
TEST(HotKeyFirstStart, BarTakesTheKeyboardWhileTheOfferShows) {
    // Without an accessibility bus Zendrik is not trusted and makes its offer.
    TestDesktop desk({.compositor = TestDesktop::Compositor::none, .accessibility = false});
    auto file = desk.writeFile("text.txt", "a few words to read\n");
    auto term = desk.startXterm({.file = file, .x = 200, .y = 200, .title = "reader"});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    desk.run({"xdotool", "mousemove", "600", "400"});

    Zendrik app{desk};
    app.start();
    ASSERT_NE(desk.waitForWindow("Zendrik"), 0u) << "no first-start offer";
    for (int i = 0; i < 4; ++i) {
        std::uint32_t bar = 0;
        ASSERT_TRUE(waitUntil(10s,
                              [&] {
                                  pressHotKey(desk);
                                  return waitUntil(1500ms, [&] { return (bar = app.bar()) != 0; });
                              }))
            << "try " << i + 1 << ": the hot key opened no bar";
        pressKey(desk, "Escape");
        ASSERT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; }))
            << "try " << i + 1 << ": Escape did not close the bar: it has no keyboard";
    }
    EXPECT_NE(desk.findWindow("Zendrik"), 0u) << "the offer went away unanswered";
}

// Whether a process is stopped (state "T" in /proc/PID/stat).
bool isStopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// A person who presses the hot key and types at once finds every key in the field, however busy
// Zendrik is when the keys come (here: stopped until the last key, Escape, is typed).
TEST(HotKeyTyping, KeysTypedAtOnceReachTheFieldWhileZendrikIsBusy) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::none});
    auto file = desk.writeFile("text.txt", "a few words to read\n");
    auto term = desk.startXterm({.file = file, .x = 200, .y = 200, .title = "reader"});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    desk.run({"xdotool", "mousemove", "600", "400"});
    input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());

    Zendrik app{desk};
    const pid_t pid = app.start();
    ASSERT_NE(app.openWithHotKey(), 0u) << "the hot key never opened the bar";
    pressKey(desk, "Escape");
    ASSERT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; }));
    ASSERT_TRUE(waitUntil(5s, [&] { return activeWindow(conn.get()) == term.window; }));

    for (const std::string word : {"quokka", "walrus"}) {
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(waitUntil(5s, [&] { return isStopped(pid); }));
        desk.run({"xdotool", "key", "ctrl+alt+f", "type", "--delay", "30", word});
        pressKey(desk, "Escape");
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        // The search ends with the word in the field: it is the latest recent search.
        std::string recent;
        EXPECT_TRUE(waitUntil(30s,
                              [&] {
                                  std::ifstream in(app.settingsPath());
                                  const auto j = nlohmann::json::parse(in, nullptr, false);
                                  if (j.is_discarded() || !j.contains("recentSearches") ||
                                      j["recentSearches"].empty())
                                      return false;
                                  recent = j["recentSearches"][0].get<std::string>();
                                  return recent == word && app.bar() == 0;
                              }))
            << "latest recent search \"" << recent << "\", bar " << (app.bar() ? "open" : "closed") << "\n"
            << app.log();
        EXPECT_TRUE(waitUntil(5s, [&] { return activeWindow(conn.get()) == term.window; }));
    }
}

}  // namespace
}  // namespace zendrik::testing
