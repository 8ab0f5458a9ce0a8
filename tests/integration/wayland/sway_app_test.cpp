// zendrik on headless sway with two outputs, driven as a person drives it: a virtual keyboard
// (wtype) for the keys, sway's seat cursor for the pointer, grim for what the screen shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/sway_desktop.h"

namespace zendrik::testing {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& ok) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

std::string describe(const Rect& r) {
    return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) +
           "x" + std::to_string(int(r.height));
}

// The box around the pixels where two pictures of the same size differ.
Rect differences(const QImage& a, const QImage& b) {
    int x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? Rect() : Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

struct Found {
    Rect box;  // layout coordinates
    std::string text;
};

// `zendrik --find QUERY` as the desktop's user; its status, its matches in `found`.
int find(SwayDesktop& sway, const std::string& query, std::vector<Found>& found, std::string* err = nullptr) {
    const std::string out = sway.tempDir() + "/find-" + query + ".json";
    const std::string errPath = out + ".err";
    const int status = sway.run({"/bin/sh", "-c",
                                 std::string("ZENDRIK_DEBUG=1 exec '") + ZENDRIK_EXE + "' --find \"$0\" > '" +
                                     out + "' 2> '" + errPath + "'",
                                 query},
                                60s);
    if (err) *err = readFile(errPath);
    std::stringstream in(readFile(out));
    std::string line;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;
        const auto& b = j.at("boxes").at(0);
        found.push_back({Rect(b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()),
                         j.value("text", std::string())});
    }
    return status;
}

TEST(SwayFind, FindsAWordAtItsPlaceOnEitherOutput) {
    SwayDesktop sway;
    const auto left = sway.startFoot(
        {.file = sway.writeFile("left.txt", "\n  plain words first\n  lighthouse keeper\n"), .output = 0});
    const auto right = sway.startFoot(
        {.file = sway.writeFile("right.txt", "\n  another line here\n  marmalade sandwich\n"), .output = 1});
    const auto leftWindow = sway.window(left.id), rightWindow = sway.window(right.id);
    ASSERT_TRUE(leftWindow && rightWindow);
    ASSERT_EQ(rightWindow->output, "HEADLESS-2");
    for (const auto& [word, window] :
         {std::pair{"lighthouse", *leftWindow}, std::pair{"marmalade", *rightWindow}}) {
        std::vector<Found> found;
        std::string err;
        EXPECT_EQ(find(sway, word, found, &err), 0) << word << ": " << err;
        ASSERT_EQ(found.size(), 1u) << word << ": " << err;
        EXPECT_TRUE(window.content.contains(found[0].box))
            << word << " at " << found[0].box.x << "," << found[0].box.y << " outside its window at "
            << window.content.x << "," << window.content.y << " " << window.content.width << "x"
            << window.content.height;
        EXPECT_NE(err.find("wlroots backend"), std::string::npos) << err;
    }
}

// Outputs of different heights, the second at a scale of 2: the screen copy there has twice the
// pixels, and the word's box comes back in layout coordinates, where the window shows it and as
// large as the same word on the first output.
TEST(SwayFind, FindsAWordOnAnOutputAtScaleTwo) {
    SwayDesktop sway(
        {.outputs = {{"HEADLESS-1", 0, 0, 1920, 1080, 1}, {"HEADLESS-2", 1920, 0, 1280, 800, 2}}});
    const auto left = sway.startFoot(
        {.file = sway.writeFile("left.txt", "\n  plain words first\n  lighthouse keeper\n"), .output = 0});
    const auto right = sway.startFoot(
        {.file = sway.writeFile("right.txt", "\n  another line here\n  lighthouse sandwich\n"), .output = 1});
    ASSERT_EQ(sway.window(right.id).value_or(sway::Window{}).output, "HEADLESS-2");
    std::vector<Found> found;
    std::string err;
    ASSERT_EQ(find(sway, "lighthouse", found, &err), 0) << err;
    ASSERT_EQ(found.size(), 2u) << err;
    const Found* onLeft = nullptr;
    const Found* onRight = nullptr;
    for (const Found& f : found) (f.box.x < 1920 ? onLeft : onRight) = &f;
    ASSERT_TRUE(onLeft && onRight) << err;
    // Where the windows are once they have settled (a window just moved may not be yet).
    const auto leftWindow = sway.window(left.id), rightWindow = sway.window(right.id);
    ASSERT_TRUE(leftWindow && rightWindow);
    EXPECT_TRUE(rightWindow->content.contains(onRight->box))
        << "box " << onRight->box.x << "," << onRight->box.y << " " << onRight->box.width << "x"
        << onRight->box.height << " outside its window at " << rightWindow->content.x << ","
        << rightWindow->content.y << " " << rightWindow->content.width << "x" << rightWindow->content.height;
    EXPECT_NEAR(onRight->box.width, onLeft->box.width, onLeft->box.width * 0.2);
    EXPECT_NEAR(onRight->box.height, onLeft->box.height, onLeft->box.height * 0.3);
    // The same lines at the same place in both terminals.
    EXPECT_NEAR(onRight->box.x - rightWindow->content.x, onLeft->box.x - leftWindow->content.x, 8);
    EXPECT_NEAR(onRight->box.y - rightWindow->content.y, onLeft->box.y - leftWindow->content.y, 8);
}

// A word drawn next to the background's colour is read through the accessibility bus only, and
// its box (reported relative to the GTK window) lands where the window shows it, on the second
// output: one line under the visible word, at its left edge.
TEST(SwayFind, FindsAWordOnlyAccessibilityReadsAtItsPlace) {
    SwayDesktop sway;
    const std::string title = "faint-words";
    sway.spawn({"/usr/bin/env", "GDK_BACKEND=wayland", "python3",
                std::string(ZENDRIK_SOURCE_DIR) + "/tests/integration/wayland/faint_text_window.py", title,
                "lighthouse keeper", "ghostly whisper"});
    const std::int64_t id = sway.waitForWindow(title);
    ASSERT_NE(id, 0) << readFile(sway.tempDir() + "/env.log");
    sway.moveToOutput(id, 1);
    const auto window = sway.window(id);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->output, "HEADLESS-2");
    std::vector<Found> visible, faint;
    std::string err;
    // The labels register on the accessibility bus a moment after the window shows.
    ASSERT_TRUE(waitUntil(30s, [&] {
        faint.clear();
        return find(sway, "ghostly", faint, &err) == 0;
    })) << err;
    ASSERT_EQ(find(sway, "lighthouse", visible, &err), 0) << err;
    ASSERT_EQ(faint.size(), 1u) << err;
    ASSERT_GE(visible.size(), 1u) << err;
    const Rect shown = visible.front().box, hidden = faint.front().box;
    EXPECT_TRUE(window->content.contains(hidden))
        << "box " << hidden.x << "," << hidden.y << " outside the window at " << window->content.x << ","
        << window->content.y;
    EXPECT_NEAR(hidden.x, shown.x, 6);
    EXPECT_GT(hidden.y, shown.y + 8);
    EXPECT_LT(hidden.y, shown.y + 50);
}

// The running app as the desktop's user, with a home of its own.
struct App {
    SwayDesktop& sway;
    pid_t pid = 0;

    void start() {
        pid = sway.spawn({"/usr/bin/env", "ZENDRIK_DEBUG=1", ZENDRIK_EXE});
        ASSERT_TRUE(waitUntil(30s, [&] {
            return std::filesystem::exists(sway.runtimeDir() + "/zendrik/instance") &&
                   log().find("Zendrik: hot key") != std::string::npos;
        })) << log();
    }
    std::string log() const { return readFile(sway.tempDir() + "/env.log"); }
    // Our bar as sway lists it.
    std::optional<sway::Window> bar() const {
        for (const sway::Window& w : sway.windows())
            if (w.title == "Zendrik Search" && w.pid == pid && w.visible) return w;
        return std::nullopt;
    }
};

// The bounding boxes of the current match's orange outline and of the other matches' yellow one
// in a screenshot (layout coordinates).
struct Highlights {
    Rect current, ordinary;
};
Highlights highlightsIn(const std::string& png, int x0, int y0) {
    QImage img(QString::fromStdString(png));
    Highlights h;
    auto add = [](Rect& r, int x, int y) { r = r.united(Rect(x, y, 1, 1)); };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (r > 225 && b < 60 && g >= 125 && g <= 175)
                add(h.current, x0 + x, y0 + y);
            else if (r > 225 && b < 60 && g >= 190 && g <= 220)
                add(h.ordinary, x0 + x, y0 + y);
        }
    return h;
}

// The hot key as sway binds it opens the bar on the output under the pointer, floating, without
// moving the user's windows; typing highlights the word in place; Return stays on the one match
// (the bar's own text never counts); Escape gives the focus back.
TEST(SwayApp, HotKeyTypingReturnEscape) {
    SwayDesktop sway;
    const auto left = sway.startFoot(
        {.file = sway.writeFile("left.txt", "\n  plain words first\n  lighthouse keeper\n"), .output = 0});
    // The word lower in the terminal than the list under the bar reaches (the bar's own windows
    // hide what lies under them in sway's screen copies).
    const auto right = sway.startFoot(
        {.file = sway.writeFile("right.txt",
                                std::string(24, '\n') + "  another line here\n  marmalade sandwich\n"),
         .output = 1});
    const auto other =
        sway.startFoot({.file = sway.writeFile("other.txt", "\n  nothing to see\n"), .output = 1});
    const auto target = sway.window(right.id);
    ASSERT_TRUE(target);
    // Where the word is, read before Zendrik runs.
    std::vector<Found> found;
    ASSERT_EQ(find(sway, "marmalade", found), 0);
    ASSERT_EQ(found.size(), 1u);
    App app{sway};
    app.start();
    ASSERT_NE(app.log().find("Zendrik: hot key Ctrl+Alt+F registered"), std::string::npos) << app.log();

    // The pointer on the second output, the keyboard in the other terminal there.
    const auto otherWindow = sway.window(other.id);
    ASSERT_TRUE(otherWindow);
    // (Near its corner, away from the output's middle, where our cleared highlights lie.)
    const QPoint pointer(static_cast<int>(otherWindow->rect.x) + 60,
                         static_cast<int>(otherWindow->rect.y) + 60);
    sway.movePointer(pointer.x(), pointer.y());
    ASSERT_TRUE(sway.command("[con_id=" + std::to_string(other.id) + "] focus"));
    ASSERT_TRUE(waitUntil(5s, [&] { return sway.focusedOutput() == "HEADLESS-2"; }));

    // Where the user's windows are: opening the bar must not move them (sway tiles every window
    // that is not made floating).
    auto userWindows = [&] {
        std::vector<std::pair<std::int64_t, Rect>> out;
        for (const sway::Window& w : sway.windows())
            if (w.pid != app.pid) out.emplace_back(w.id, w.rect);
        return out;
    };
    const auto userBefore = userWindows();
    // And not for a moment: every change sway makes to a window, as it makes it.
    const std::string events = sway.tempDir() + "/window-events.json";
    const pid_t watcher =
        sway.spawn({"/bin/sh", "-c", "exec swaymsg -t subscribe -m '[\"window\"]' > '" + events + "'"});

    // What the second output shows without us, less the pointer (its shape is the window's under it).
    auto outputShows = [&](const std::string& name) {
        QImage shot = QImage(QString::fromStdString(sway.screenshot(name, 1920, 0, 1920, 1080)))
                          .convertToFormat(QImage::Format_RGB32);
        for (int y = pointer.y() - 32; y < pointer.y() + 40; ++y)
            for (int x = pointer.x() - 1920 - 32; x < pointer.x() - 1920 + 40; ++x)
                if (shot.valid(x, y)) shot.setPixel(x, y, 0);
        return shot;
    };
    const QImage untouched = outputShows("untouched");

    // Ten times in a row, as people press it.
    for (int round = 0; round < 10; ++round) {
        sway.combination("ctrl+alt+f");
        std::optional<sway::Window> bar;
        ASSERT_TRUE(waitUntil(10s, [&] { return (bar = app.bar()).has_value() && bar->floating; }))
            << "round " << round << ": no floating bar: " << app.log();
        EXPECT_EQ(bar->output, "HEADLESS-2") << "round " << round;
        EXPECT_TRUE(waitUntil(5s,
                              [&] {
                                  const auto f = sway.focused();
                                  return f && f->id == bar->id;
                              }))
            << "round " << round << ": the bar has no keyboard";
        for (const sway::Window& w : sway.windows()) {
            if (w.pid != app.pid || !w.visible) continue;
            EXPECT_TRUE(w.floating) << "round " << round << ": sway tiles our window \"" << w.title << "\"";
        }
        EXPECT_EQ(userWindows(), userBefore) << "round " << round << ": the bar moved the user's windows";

        if (round == 0) {
            sway.type("marmalade");
            Highlights h;
            const Rect area = target->content;
            EXPECT_TRUE(waitUntil(20s,
                                  [&] {
                                      h = highlightsIn(sway.screenshot("typed", int(area.x), int(area.y),
                                                                       int(area.width), int(area.height)),
                                                       int(area.x), int(area.y));
                                      return !h.current.isEmpty();
                                  }))
                << "no highlight in the screenshot: " << app.log();
            EXPECT_TRUE(h.current.insetBy(-8, -8).contains(found[0].box))
                << "highlight at " << describe(h.current) << ", word at " << describe(found[0].box);
            // Return steps to the next match: there is only this one.
            sway.key("Return");
            std::this_thread::sleep_for(500ms);
            const Highlights after = highlightsIn(
                sway.screenshot("return", int(area.x), int(area.y), int(area.width), int(area.height)),
                int(area.x), int(area.y));
            EXPECT_FALSE(after.current.isEmpty()) << "Return took the current match away from the terminal";
        }
        sway.key("Escape");
        EXPECT_TRUE(waitUntil(5s, [&] { return !app.bar(); }))
            << "round " << round << ": Escape left the bar open";
        EXPECT_TRUE(waitUntil(5s,
                              [&] {
                                  const auto f = sway.focused();
                                  return f && f->id == other.id;
                              }))
            << "round " << round << ": the focus did not go back";
    }
    // Closed, the highlights leave nothing behind (their surfaces stay, clear, for the next search).
    QImage closed;
    EXPECT_TRUE(waitUntil(3s, [&] { return (closed = outputShows("closed")) == untouched; }))
        << "the second output looks different after the bar closed, within "
        << describe(differences(closed, untouched));
    // Each press opened the search once, at sway's binding event; the `--activate` that followed
    // it was its echo and scanned nothing again.
    const std::string log = app.log();
    int pressed = 0;
    for (std::size_t at = 0;
         (at = log.find("hot key pressed (sway's binding event)", at)) != std::string::npos; ++at)
        ++pressed;
    EXPECT_EQ(pressed, 10) << log;
    EXPECT_EQ(log.find("activated again"), std::string::npos) << log;

    sway.stop(watcher);
    std::stringstream changes(readFile(events));
    int seen = 0;
    for (std::string line; std::getline(changes, line);) {
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (e.is_discarded() || !e.contains("container")) continue;
        const auto& c = e["container"];
        if (c.value("pid", 0) != app.pid) continue;
        ++seen;
        EXPECT_FALSE(c.value("type", "") == "con" && c["rect"].value("width", 0) > 0)
            << "sway laid our window out among the user's: " << line;
    }
    EXPECT_GE(seen, 10) << readFile(events);

    (void)left;
}

// Alt+Return closes the bar and puts the pointer on the match, in a GTK window on the other
// output, which hears the pointer arrive over the word.
TEST(SwayApp, AltReturnPutsThePointerOnTheMatch) {
    SwayDesktop sway;
    const auto term = sway.startFoot(
        {.file = sway.writeFile("left.txt", "\n  plain words first\n  nothing here\n"), .output = 0});
    const std::string title = "pointer-words", log = sway.tempDir() + "/pointer.log";
    sway.spawn({"/usr/bin/env", "GDK_BACKEND=wayland", "python3",
                std::string(ZENDRIK_SOURCE_DIR) + "/tests/integration/wayland/pointer_window.py", title,
                "marmalade", log});
    const std::int64_t id = sway.waitForWindow(title);
    ASSERT_NE(id, 0) << readFile(sway.tempDir() + "/env.log");
    sway.moveToOutput(id, 1);
    App app{sway};
    app.start();
    const auto termWindow = sway.window(term.id);
    ASSERT_TRUE(termWindow);
    sway.movePointer(static_cast<int>(termWindow->rect.midX()), static_cast<int>(termWindow->rect.midY()));
    ASSERT_TRUE(sway.command("[con_id=" + std::to_string(term.id) + "] focus"));
    sway.combination("ctrl+alt+f");
    ASSERT_TRUE(waitUntil(10s, [&] { return app.bar().has_value(); })) << app.log();
    sway.type("marmalade");
    const auto window = sway.window(id);
    ASSERT_TRUE(window);
    const Rect area = window->content;
    ASSERT_TRUE(waitUntil(20s, [&] {
        return !highlightsIn(
                    sway.screenshot("alt", int(area.x), int(area.y), int(area.width), int(area.height)),
                    int(area.x), int(area.y))
                    .current.isEmpty();
    })) << app.log();
    sway.combination("alt+Return");
    EXPECT_TRUE(waitUntil(5s, [&] { return !app.bar(); }));
    std::string last;
    EXPECT_TRUE(waitUntil(5s,
                          [&] {
                              std::stringstream in(readFile(log));
                              for (std::string line; std::getline(in, line);) last = line;
                              return last.rfind("on ", 0) == 0;
                          }))
        << "the pointer's last place over the window: \"" << last << "\"";
}

// Text that changes while the bar is open: the change watcher's screen copies (with our overlay
// taken out) see it, and the new line's match lights up where it now is.
TEST(SwayApp, TextThatChangesWhileTheBarIsOpen) {
    SwayDesktop sway;
    const std::string fifo = sway.tempDir() + "/pages";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), sway.uid(), static_cast<gid_t>(-1)), 0);
    const auto term = sway.startFoot(
        {.command = {"/bin/sh", "-c", "exec 3<>\"$0\"; while read f <&3; do clear; cat \"$f\"; done", fifo},
         .output = 1});
    auto show = [&](const std::string& name, const std::string& text) {
        std::ofstream(fifo) << sway.writeFile(name, text) << "\n";
    };
    // Lower than the list under the bar reaches (our windows hide what lies under them here).
    const std::string top(24, '\n');
    show("one.txt", top + "  the first marmalade jar\n");
    const auto window = sway.window(term.id);
    ASSERT_TRUE(window);
    App app{sway};
    app.start();
    sway.movePointer(static_cast<int>(window->rect.midX()), static_cast<int>(window->rect.midY()));
    sway.combination("ctrl+alt+f");
    ASSERT_TRUE(waitUntil(10s, [&] { return app.bar().has_value(); })) << app.log();
    sway.type("marmalade");
    const Rect area = window->content;
    auto lit = [&] {
        const Highlights h =
            highlightsIn(sway.screenshot("live", int(area.x), int(area.y), int(area.width), int(area.height)),
                         int(area.x), int(area.y));
        return h.current.united(h.ordinary);
    };
    Rect before;
    ASSERT_TRUE(waitUntil(20s, [&] { return !(before = lit()).isEmpty(); })) << app.log();
    // Twelve lines further down, the word again.
    show("two.txt",
         top + "  the first marmalade jar\n" + std::string(12, '\n') + "  a second marmalade jar\n");
    Rect after;
    EXPECT_TRUE(waitUntil(20s,
                          [&] {
                              after = lit();
                              return after.maxY() > before.maxY() + 100;
                          }))
        << "highlights " << describe(before) << " then " << describe(after) << ": " << app.log();
    sway.key("Escape");
}

}  // namespace
}  // namespace zendrik::testing
