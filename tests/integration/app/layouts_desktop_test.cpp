// Monitor layouts where no monitor starts at the root's top-left corner, and a HiDPI desktop: the
// bar opens on the pointer's display, `zendrik --find` gives one match per word at the word, and
// the overlay's boxes cover the words' pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/zendrik_app.h"

namespace zendrik::testing {
namespace {

struct LayoutCase {
    const char* name;
    TestDesktop::Layout layout;
    int scale;  // the desktop's (Xft.dpi 96 × scale)
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// The bounding box of the dark pixels inside an area of the root (text on a light background).
Box inkIn(xcb_connection_t* c, const WindowGeometry& g) {
    Box box;
    forEachPixel(c, g, [&](int x, int y, int r, int gr, int b) {
        if (r <= 110 && gr <= 110 && b <= 110) box.add(x, y);
    });
    return box;
}

struct Found {
    std::string text;
    Rect root;  // the first box, in root pixels
};

// zendrik --find WORD; its boxes are in root pixels.
std::vector<Found> findOnScreen(Zendrik& app, const std::string& word, int& status) {
    const std::string out = app.desk.tempDir() + "/find-" + word + ".json";
    status = app.runTo({"--find", word}, out, 90s);
    std::vector<Found> found;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line);
        const auto b = j.at("boxes").at(0);
        found.push_back({j.at("text").get<std::string>(), Rect(b[0].get<double>(), b[1].get<double>(),
                                                               b[2].get<double>(), b[3].get<double>())});
    }
    return found;
}

std::string describe(const Rect& r) {
    std::ostringstream s;
    s << "(" << r.x << ", " << r.y << " " << r.width << "×" << r.height << ")";
    return s.str();
}

std::string describe(const Box& b) {
    std::ostringstream s;
    s << "(" << b.x0 << ", " << b.y0 << " – " << b.x1 << ", " << b.y1 << ")";
    return s.str();
}

// Whether a box in root pixels covers the word's ink and is not much larger than the word.
bool atTheWord(const Rect& r, const Box& ink, double scale) {
    const double slack = 3 * scale;
    const bool covers = r.minX() <= ink.x0 + slack && r.maxX() >= ink.x1 - slack &&
                        r.minY() <= ink.y0 + slack && r.maxY() >= ink.y1 - slack;
    const double inkWidth = ink.x1 - ink.x0 + 1, inkHeight = ink.y1 - ink.y0 + 1;
    const bool tight = r.width <= 1.5 * inkWidth + 10 * scale && r.height <= 2.5 * inkHeight + 6 * scale;
    return covers && tight;
}

bool covers(const Box& box, const Box& ink, int slack) {
    return !box.empty() && box.x0 <= ink.x0 + slack && box.x1 >= ink.x1 - slack && box.y0 <= ink.y0 + slack &&
           box.y1 >= ink.y1 - slack;
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, BarFindAndOverlaysLandOnTheText) {
    const LayoutCase& c = GetParam();
    TestDesktop desk({.layout = c.layout, .scale = c.scale, .compositor = TestDesktop::Compositor::none});
    input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    // A panel along the top of the second monitor (which starts at the root's top edge in every
    // layout here) takes that monitor's work area.
    desk.spawn({"trayer", "--edge", "top", "--align", "right", "--height", "22", "--widthtype", "request",
                "--SetDockType", "true", "--SetPartialStrut", "true", "--monitor", "1"});

    // One xterm on each monitor, the word alone on its second row (the cursor hidden), and a GTK
    // window, read through accessibility, on the second monitor. The words lie left of where the
    // bar opens (it is centred and 540 points wide): the list under the bar shows the matches on
    // screen and hides whatever lies below it, at scale 2 down to 450 pixels under the top.
    auto file = desk.writeFile("word.txt", "\x1b[?25l\n   marmot\n");
    std::vector<SampleWindow> terms;
    for (const TestMonitor& m : desk.monitors())
        terms.push_back(desk.startXterm({.file = file,
                                         .x = m.x + 40 * c.scale,
                                         .y = m.y + 150 * c.scale,
                                         .columns = 20,
                                         .rows = 4,
                                         .fontSize = 16}));
    const TestMonitor& second = desk.monitors()[1];
    auto gtk = desk.startApp({"/usr/bin/python3", ZENDRIK_SOURCE_DIR "/tests/integration/atspi/gtk_window.py",
                              "gtk-layout", std::to_string(second.x + 950), std::to_string(second.y + 280),
                              "not-a-secret", desk.tempDir() + "/gtk-report"},
                             "gtk-layout");
    std::vector<Box> ink;
    for (const SampleWindow& t : terms) {
        ink.push_back(inkIn(conn.get(), desk.geometry(t.window)));
        ASSERT_FALSE(ink.back().empty()) << "no text in the xterm";
    }

    Zendrik app{desk};
    std::filesystem::create_directories(app.home + "/config");

    // zendrik --find: one match per occurrence, at the word; the GTK window is the front window,
    // so its label is read by accessibility and by recognition, and still gives one match.
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(gtk.window)});
    int status = 0;
    auto found = findOnScreen(app, "marmot", status);
    ASSERT_EQ(status, 0) << "marmot not found";
    EXPECT_EQ(found.size(), terms.size()) << "not one match per word; the log in " << desk.tempDir() << ":\n"
                                          << app.log();
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const bool hit = std::any_of(found.begin(), found.end(),
                                     [&](const Found& f) { return atTheWord(f.root, ink[i], c.scale); });
        std::string boxes;
        for (const Found& f : found) boxes += " " + describe(f.root);
        EXPECT_TRUE(hit) << "no box at the word " << describe(ink[i]) << " on " << desk.monitors()[i].name
                         << "; boxes:" << boxes;
    }
    found = findOnScreen(app, "target", status);
    ASSERT_EQ(status, 0) << "the GTK label's word not found";
    std::string boxes;
    for (const Found& f : found) boxes += " " + describe(f.root) + " \"" + f.text + "\"";
    EXPECT_EQ(found.size(), 1u) << "the GTK label's word gave more than one match:" << boxes;
    const auto gg = desk.geometry(gtk.window);
    // The label is the window's first widget, at its top-left corner; the window reports where
    // "target" is inside it (GTK draws in root pixels here).
    ASSERT_TRUE(waitUntil(10s, [&] { return std::filesystem::exists(desk.tempDir() + "/gtk-report"); }));
    double dx = 0, dy = 0, dw = 0, dh = 0;
    std::ifstream(desk.tempDir() + "/gtk-report") >> dx >> dy >> dw >> dh;
    const Box word{int(gg.x + dx), int(gg.y + dy), int(gg.x + dx + dw - 1), int(gg.y + dy + dh - 1)};
    for (const Found& f : found)
        EXPECT_TRUE(atTheWord(f.root, word, c.scale))
            << "the label's box " << describe(f.root) << " is not at the word " << describe(word);
    for (const Found& f : found) {
        const double slack = 2 * c.scale;  // a recognised line's box may stand out by a pixel
        EXPECT_TRUE(f.root.minX() >= gg.x - slack && f.root.maxX() <= gg.x + gg.width + slack &&
                    f.root.minY() >= gg.y - slack && f.root.maxY() <= gg.y + gg.height + slack)
            << "the label's box " << describe(f.root) << " is outside the GTK window "
            << describe(Rect(gg.x, gg.y, gg.width, gg.height));
    }

    // The bar opens on the pointer's display, centred, 12 points under the top of its work area
    // (under the panel on the second monitor).
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(terms[0].window)});
    app.start();
    // The panel holds Zendrik's tray icon once it runs (before, it is a pixel wide somewhere).
    std::uint32_t panel = 0;
    ASSERT_TRUE(waitUntil(30s, [&] {
        const std::string out = desk.tempDir() + "/panel.txt";
        desk.run({"/bin/sh", "-c", "xdotool search --onlyvisible --name '^panel$' > '" + out + "'"});
        std::ifstream in(out);
        std::string id;
        if (std::getline(in, id) && !id.empty()) panel = static_cast<std::uint32_t>(std::stoul(id));
        return panel != 0 && desk.geometry(panel).width > 10;
    })) << "no panel with the tray icon";
    for (const TestMonitor& m : desk.monitors()) {
        desk.run(
            {"xdotool", "mousemove", std::to_string(m.x + m.width / 2), std::to_string(m.y + m.height / 2)});
        std::uint32_t bar = app.openWithHotKey();
        ASSERT_NE(bar, 0u) << "no bar on " << m.name;
        const auto g = desk.geometry(bar);
        EXPECT_EQ(g.width, 540 * c.scale) << m.name;
        EXPECT_NEAR(g.x + g.width / 2.0, m.x + m.width / 2.0, 2) << m.name;
        const auto pg = desk.geometry(panel);
        const int top = &m == &desk.monitors()[1] ? pg.y + pg.height : m.y;
        EXPECT_NEAR(g.y, top + 12 * c.scale, 2) << m.name;
        if (&m == &desk.monitors().back()) break;  // the last bar stays open for the overlay check
        pressKey(desk, "Escape");
        ASSERT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; }));
    }

    // The overlay's boxes cover the words: the current one on one monitor, the other one on the
    // other.
    desk.run({"xdotool", "type", "--delay", "40", "marmot"});
    WindowGeometry all{0, 0, 0, 0};
    for (const TestMonitor& m : desk.monitors()) {
        all.width = std::max(all.width, m.x + m.width);
        all.height = std::max(all.height, m.y + m.height);
    }
    Highlights h;
    const bool shown = waitUntil(40s, [&] {
        h = highlightsIn(conn.get(), all);
        return !h.current.empty() && !h.ordinary.empty() &&
               ((covers(h.current, ink[0], 2) && covers(h.ordinary, ink[1], 2)) ||
                (covers(h.current, ink[1], 2) && covers(h.ordinary, ink[0], 2)));
    });
    const auto bg = desk.geometry(app.bar());
    ASSERT_TRUE(shown) << "the highlights " << describe(h.current) << " and " << describe(h.ordinary)
                       << " do not cover the words " << describe(ink[0]) << " and " << describe(ink[1])
                       << "; the bar and its list: " << describe(Rect(bg.x, bg.y, bg.width, bg.height));

    // Alt+Return puts the pointer on the current match.
    desk.run({"xdotool", "key", "alt+Return"});
    Point p;
    EXPECT_TRUE(waitUntil(5s,
                          [&] {
                              p = pointerAt(conn.get());
                              return h.current.contains(int(p.x), int(p.y), 2);
                          }))
        << "the pointer (" << p.x << ", " << p.y << ") is not on the current match " << describe(h.current);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, Layouts,
    ::testing::Values(LayoutCase{"bottomAlignedScale1", TestDesktop::Layout::bottomAligned, 1},
                      LayoutCase{"verticalOffsetScale1", TestDesktop::Layout::verticalOffset, 1},
                      LayoutCase{"stackedOffsetScale1", TestDesktop::Layout::stackedOffset, 1},
                      LayoutCase{"sideBySideScale2", TestDesktop::Layout::sideBySide, 2},
                      LayoutCase{"bottomAlignedScale2", TestDesktop::Layout::bottomAligned, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zendrik::testing
