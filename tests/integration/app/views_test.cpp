#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "harness/qt_test_desktop.h"
#include "session/views/highlight_window.h"
#include "session/views/menu_button.h"
#include "session/views/options_menu.h"
#include "session/views/search_bar.h"
#include "session/views/search_panel.h"
#include "settings/settings.h"

using zendrik::Rect;
using namespace zendrik::views;

namespace {

// The Qt views on the private desktop (no compositor: the overlays fall back to outlines only
// where a test asks for it).
class Views : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { qt_ = new zendrik::testing::QtTestDesktop<QApplication>("views_test"); }
    static void TearDownTestSuite() {
        delete qt_;
        qt_ = nullptr;
    }
    static ViewEnvironment env(bool compositing) {
        ViewEnvironment e;
        e.compositing = [compositing] { return compositing; };
        e.primaryHeight = [] { return 1080.0; };
        return e;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    static inline zendrik::testing::QtTestDesktop<QApplication>* qt_ = nullptr;
};

// Records what the bar reports.
struct Recorder : zendrik::SessionEvents {
    std::vector<std::string> log;
    bool handle = true;
    void textDidChange() override { log.push_back("text"); }
    bool doCommand(zendrik::FieldCommand c, zendrik::KeyModifiers m) override {
        log.push_back("command " + std::to_string(static_cast<int>(c)) + (m.option ? " alt" : "") +
                      (m.shift ? " shift" : "") + (m.command ? " ctrl" : ""));
        return handle;
    }
    bool performShortcut(const std::string& key, zendrik::KeyModifiers m) override {
        log.push_back("shortcut " + (key == "\r" ? std::string("return") : key) + (m.shift ? " shift" : ""));
        return handle;
    }
    void panelDidResignKey() override { log.push_back("resign"); }
    void statusClicked() override { log.push_back("status"); }
    void optionsPressed() override { log.push_back("options"); }
};

}  // namespace

TEST_F(Views, OverlayDrawsDimBoxesAndCurrentAsThreePaths) {
    // The right monitor: global frame x 1920, y 0 (bottom-left origin), 1920 × 1080.
    HighlightWindow w(Rect(1920, 0, 1920, 1080), env(true));
    EXPECT_EQ(w.geometry(), QRect(1920, 0, 1920, 1080));
    w.orderFront();
    // A match near the top-left corner of the monitor, and a current match with two boxes far apart.
    const Rect ordinary(2000, 1000, 60, 20);
    w.show({ordinary}, {Rect(2100, 900, 40, 20), Rect(3500, 100, 40, 20)}, true);
    settle();
    const HighlightView& v = w.view();
    // y flips: global top 1020 is 60 points below the monitor's top edge.
    EXPECT_EQ(w.toView(ordinary), QRectF(80, 60, 60, 20));
    // Each box grows by 3 × 2 points; the dim has a hole there (even-odd) and covers the rest.
    EXPECT_EQ(v.boxPath().boundingRect(), QRectF(77, 58, 66, 24));
    EXPECT_FALSE(v.dimPath().contains(QPointF(110, 70)));
    EXPECT_TRUE(v.dimPath().contains(QPointF(500, 500)));
    // The current frame covers both of its boxes.
    EXPECT_TRUE(v.currentFrame().contains(QRectF(180, 160, 40, 20)));
    EXPECT_TRUE(v.currentFrame().contains(QRectF(1580, 960, 40, 20)));

    // Nothing to show: the drawing fades out, the paths stay.
    w.setWindowOpacity(1);
    w.show({}, {}, false);
    EXPECT_FALSE(v.boxPath().isEmpty());
    EXPECT_TRUE(w.isVisible());
    EXPECT_GT(v.contentOpacity(), 0) << "a visible overlay fades its boxes out";
}

// The overlay is drawn group by group and repainted only where it changed; what it shows must stay
// what its three paths mean: the dim with even-odd holes, the boxes filled (even-odd where they
// overlap) and their outlines as one stroke. A dense screen of boxes on lines that overlap once
// grown, one box at an odd position; a keystroke then repaints around the boxes, and each frame
// of the pop only around the current box.
TEST_F(Views, OverlayLooksLikeItsPathsAndPopsRepaintOnlyTheCurrentBox) {
    HighlightWindow w(Rect(0, 0, 1920, 1080), env(true));
    w.orderFront();
    w.setWindowOpacity(1);
    std::vector<Rect> boxes;
    for (int line = 0; line < 12; ++line)
        for (int k = 0; k < 6; ++k)
            boxes.push_back(Rect(100 + k * 70 + (line % 3) * 6, 1000 - line * 13, 36, 13));
    boxes.push_back(Rect(1500.3, 500.6, 40, 13));
    const Rect current(1200, 700, 40, 13);
    w.show(boxes, {current}, true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w.view().contentOpacity() < 1 && std::chrono::steady_clock::now() < end) settle();
    ASSERT_EQ(w.view().contentOpacity(), 1);

    const HighlightView& v = w.view();
    QImage drawn(1920, 1080, QImage::Format_ARGB32_Premultiplied), reference = drawn;
    {
        QPainter p(&drawn);
        w.view().paint(p);
    }
    {
        const HighlightStyle style = highlightStyle();
        reference.fill(Qt::transparent);
        QPainter p(&reference);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(v.dimPath(), style.dim);
        p.fillPath(v.boxPath(), style.matchFill);
        p.strokePath(v.boxPath(), QPen(style.matchStroke, style.matchLine));
    }
    const QRect popping = v.currentFrame().adjusted(-20, -20, 20, 20).toAlignedRect();
    int worst = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            if (popping.contains(x, y)) continue;
            const QRgb a = drawn.pixel(x, y), b = reference.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    EXPECT_LE(worst, 2) << "the drawing differs from its paths beyond antialiasing";

    // A keystroke: the boxes one letter shorter, another current match, which pops.
    struct Regions : QObject {
        std::vector<QRect> painted;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                painted.push_back(static_cast<QPaintEvent*>(e)->region().boundingRect());
            return false;
        }
    } regions;
    w.view().installEventFilter(&regions);
    // The window's first exposure repaints all of it, and under load it comes late: wait until the
    // window is exposed and a round of events passes without painting.
    const auto rests = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < rests) {
        const std::size_t before = regions.painted.size();
        settle();
        if (w.windowHandle() && w.windowHandle()->isExposed() && regions.painted.size() == before) break;
    }
    regions.painted.clear();
    for (Rect& b : boxes) b.width = 30;
    const Rect next(900, 300, 30, 13);
    w.show(boxes, {next}, true);
    const auto popped = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < popped) settle();
    ASSERT_GE(regions.painted.size(), 3u);
    EXPECT_FALSE(regions.painted.front().contains(QRect(0, 0, 1920, 1080)))
        << "a keystroke repaints the whole screen";
    for (std::size_t i = 1; i < regions.painted.size(); ++i) {
        EXPECT_LT(regions.painted[i].width(), 160) << "frame " << i;
        EXPECT_LT(regions.painted[i].height(), 100) << "frame " << i;
        EXPECT_TRUE(regions.painted[i].intersects(w.toView(next).toAlignedRect())) << "frame " << i;
    }
}

// The overlays are kept between sessions: when the next session opens, the previous one's boxes are
// gone before the window is back on screen, with no fade that would show them again.
TEST_F(Views, ReopenedOverlayNeverShowsThePreviousSessionsBoxes) {
    HighlightWindow w(Rect(0, 0, 1920, 1080), env(true));
    w.orderFront();
    w.setWindowOpacity(1);
    w.show({Rect(100, 100, 60, 20)}, {Rect(300, 300, 60, 20)}, false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w.view().contentOpacity() < 1 && std::chrono::steady_clock::now() < end) settle();
    ASSERT_EQ(w.view().contentOpacity(), 1);
    // The session closes: the window fades out and is ordered out.
    w.setWindowOpacity(0);
    w.orderOut();
    settle();
    // The next session clears it, orders it in and fades it in.
    w.show({}, {}, false);
    EXPECT_EQ(w.view().contentOpacity(), 0);
    w.orderFront();
    EXPECT_EQ(w.view().contentOpacity(), 0);
}

TEST_F(Views, OverlayFadesInWithItsFirstBoxes) {
    // Opened as a session opens it: cleared, ordered in, asked to fade in. Nothing to show yet, so
    // the fade waits: the compositor has nothing to redraw, and the boxes get the whole fade.
    HighlightWindow w(Rect(0, 0, 1920, 1080), env(true));
    w.show({}, {}, false);
    w.orderFront();
    int done = 0;
    w.animateAlpha(1, 0.15, [&] { ++done; });
    auto waitFor = [](auto condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition() && std::chrono::steady_clock::now() < end) settle();
        return condition();
    };
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (std::chrono::steady_clock::now() < quiet) settle();
    EXPECT_EQ(w.alpha(), 0);
    EXPECT_EQ(done, 0);
    // The first boxes start it, drawn at full content opacity in its first frames.
    w.show({Rect(100, 1000, 60, 20)}, {}, false);
    EXPECT_EQ(w.view().contentOpacity(), 1);
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
    EXPECT_EQ(w.alpha(), 1);

    // Closed before anything showed: the fade-out ends at once and the waiting fade-in is dropped.
    HighlightWindow empty(Rect(0, 0, 1920, 1080), env(true));
    empty.show({}, {}, false);
    empty.orderFront();
    int faded = 0, closed = 0;
    empty.animateAlpha(1, 0.15, [&] { ++faded; });
    empty.animateAlpha(0, 0, [&] { ++closed; });
    ASSERT_TRUE(waitFor([&] { return closed == 1; }));
    empty.show({Rect(100, 1000, 60, 20)}, {}, false);
    settle();
    EXPECT_EQ(empty.alpha(), 0);
    EXPECT_EQ(faded, 0);
}

TEST_F(Views, AnOverlayOrderedOutAtAlphaZeroStaysMappedForTheNextSession) {
    // Under a compositor: mapped, drawing nothing, so the next session's first frame needs no map.
    HighlightWindow w(Rect(0, 0, 1920, 1080), env(true));
    w.show({}, {}, false);
    w.orderFront();
    settle();
    ASSERT_TRUE(w.isVisible());
    w.orderOut();
    settle();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.alpha(), 0);
    // Still at some alpha (ordered out in the middle of a fade): unmapped at once.
    w.orderFront();
    w.setWindowOpacity(0.5);
    w.orderOut();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(Views, WithoutCompositorTheOverlayIsShapedToTheOutlines) {
    HighlightWindow w(Rect(0, 0, 1920, 1080), env(false));
    w.orderFront();
    w.show({Rect(100, 1000, 50, 20)}, {}, false);
    settle();
    EXPECT_TRUE(w.view().outlinesOnly());
    const QRegion mask = w.mask();
    ASSERT_FALSE(mask.isEmpty());
    // The shape follows the stroke around the box (view rect 97,58 56×24), nothing far from it.
    EXPECT_TRUE(mask.boundingRect().contains(QRect(97, 58, 56, 24)));
    EXPECT_LT(mask.boundingRect().width(), 70);
    EXPECT_FALSE(mask.contains(QPoint(125, 70)));  // the inside of the box shows the screen
    // An empty drawing unmaps the window instead of leaving a masked black pixel.
    w.show({}, {}, false);
    settle();
    EXPECT_FALSE(w.isVisible());
    w.show({Rect(100, 1000, 50, 20)}, {}, false);
    EXPECT_TRUE(w.isVisible());
}

// Keys reach the panel's shortcuts first, then the field's commands. Ctrl with a key of the digit
// row names its digit also where the layout puts the digit on the shifted level (AZERTY: the key
// of "1" gives "&"), as the keyboard map says; other keys keep their own names, and with Shift
// the key's own character counts.
TEST_F(Views, BarRoutesKeysToShortcutsThenFieldCommands) {
    ViewEnvironment e = env(true);
    // The map of a French keyboard: the key codes of the digit row carry their digits.
    e.digitOnKey = [](std::uint32_t code) -> std::optional<int> {
        if (code >= 10 && code <= 18) return static_cast<int>(code) - 9;
        if (code == 19) return 0;
        return std::nullopt;
    };
    SearchBar bar(e);
    Recorder field, panel;
    bar.setEventTarget(&field);
    bar.setShortcutTarget(&panel);
    bar.show();
    settle();
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        const char* fieldLog;  // what the field's target saw, or ""
        const char* panelLog;  // what the panel's target saw, or ""
        std::uint32_t scanCode = 0;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "\r", "command 0", ""},
        {Qt::Key_Return, Qt::AltModifier, "\r", "command 0 alt", ""},
        {Qt::Key_Return, Qt::ShiftModifier, "\r", "command 0 shift", ""},
        {Qt::Key_Return, Qt::ControlModifier, "\r", "", "shortcut return"},
        {Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier, "G", "", "shortcut g shift"},
        {Qt::Key_Down, Qt::NoModifier, "", "command 5", ""},
        {Qt::Key_Down, Qt::ControlModifier, "", "command 3 ctrl", ""},
        {Qt::Key_Up, Qt::ControlModifier, "", "command 4 ctrl", ""},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "command 7", ""},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", "command 8 shift", ""},
        {Qt::Key_Escape, Qt::NoModifier, "", "command 9", ""},
        {Qt::Key_2, Qt::ControlModifier, "2", "", "shortcut 2"},
        {Qt::Key_Ampersand, Qt::ControlModifier, "&", "", "shortcut 1", 10},
        {Qt::Key_QuoteDbl, Qt::ControlModifier, "\"", "", "shortcut 3", 12},
        {Qt::Key_Agrave, Qt::ControlModifier, "à", "", "shortcut 0", 19},
        {Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier, "1", "", "shortcut 1 shift", 10},
        {Qt::Key_Comma, Qt::ControlModifier, ",", "", "shortcut ,", 58},
        {Qt::Key_A, Qt::ControlModifier, "a", "", "shortcut a", 24},
    };
    for (const auto& c : cases) {
        field.log.clear();
        panel.log.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.scanCode, 0, 0, QString::fromUtf8(c.text));
        QApplication::sendEvent(bar.field(), &press);
        EXPECT_EQ(field.log.empty() ? "" : field.log.front(), std::string(c.fieldLog)) << c.key;
        EXPECT_EQ(panel.log.empty() ? "" : panel.log.front(), std::string(c.panelLog)) << c.key;
    }
    // Typing reports a change; setting the text from the session does not.
    field.log.clear();
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(bar.field(), &a);
    EXPECT_EQ(field.log, std::vector<std::string>{"text"});
    field.log.clear();
    bar.setText("zebra");
    EXPECT_TRUE(field.log.empty());
    EXPECT_EQ(bar.text(), "zebra");
}

TEST_F(Views, OptionsMenuAndIndicatorFollowTheSettings) {
    zendrik::NotificationCenter center;
    zendrik::Settings settings(std::make_shared<zendrik::MemorySettingsStorage>(), center);
    auto titles = [&] {
        QMenu menu;
        OptionsMenu::build(menu, settings, {});
        std::vector<std::string> out;
        for (QAction* a : menu.actions()) {
            std::string t = a->isSeparator() ? "-" : a->text().toStdString();
            if (a->isCheckable() && a->isChecked()) t += " ✓";
            if (!a->isEnabled()) t += " (off)";
            out.push_back(t);
        }
        return out;
    };
    settings.setRememberSearches(false);
    settings.setShowLoupe(true);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Contains ✓", "Starts with", "Match case", "-",
                                                  "Show Preview ✓", "Remember Recent Searches"}));
    settings.setRememberSearches(true);
    settings.setCaseSensitive(true);
    const auto withRecents = titles();
    // The section header "Recent Searches" is a titled separator.
    EXPECT_EQ(withRecents, (std::vector<std::string>{"-", "No recent searches (off)", "-", "Contains ✓",
                                                     "Starts with", "Match case ✓", "-", "Show Preview ✓",
                                                     "Remember Recent Searches ✓"}));
    settings.addRecentSearch("zebra");
    const auto oneRecent = titles();
    ASSERT_GE(oneRecent.size(), 3u);
    EXPECT_EQ(oneRecent[1], "zebra");
    EXPECT_EQ(oneRecent[2], "Clear Recent Searches");

    SearchBar bar(env(true));
    bar.setOptionsIndicator(false, true);
    EXPECT_TRUE(bar.menuButton()->accented());
    EXPECT_EQ(bar.menuButton()->toolTip().toStdString(), "Search options: Contains · Match case");
    bar.setOptionsIndicator(false, false);
    EXPECT_FALSE(bar.menuButton()->accented());
    EXPECT_EQ(bar.menuButton()->accessibleName().toStdString(), "Search options");

    // A recent search replaces the query, puts the cursor at its end and searches at once.
    Recorder target;
    bar.setEventTarget(&target);
    bar.setText("old");
    bar.useRecentSearch("zebra crossing");
    EXPECT_EQ(bar.text(), "zebra crossing");
    EXPECT_EQ(bar.field()->cursorPosition(), 14);
    EXPECT_EQ(target.log, std::vector<std::string>{"text"});
}

TEST_F(Views, MagnifierDrawsPressedWhileItsMenuRuns) {
    MenuButton button;
    button.resize(40, 28);
    bool highlightedDuringPress = false;
    button.onPress = [&] { highlightedDuringPress = button.highlighted(); };
    button.show();
    settle();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), button.mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
    EXPECT_TRUE(highlightedDuringPress);
    EXPECT_FALSE(button.highlighted());
}

TEST_F(Views, BarBorderFollowsTheAppearance) {
    SearchBar bar(env(true));
    QPalette dark = bar.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    bar.setPalette(dark);
    EXPECT_TRUE(bar.isDark());
    EXPECT_EQ(bar.borderColor(), QColor::fromRgbF(1, 1, 1, 0.15f));
    QPalette light = bar.palette();
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    bar.setPalette(light);
    EXPECT_FALSE(bar.isDark());
    EXPECT_EQ(bar.borderColor(), QColor::fromRgbF(0, 0, 0, 0.12f));
}

// The bar's background is kept as a picture between drawings: a part of the bar drawn alone
// matches the whole, and after a new size or appearance the bar looks as a new bar of that size
// and appearance does.
TEST_F(Views, BarBackgroundFollowsItsSizeAndAppearance) {
    auto look = [](SearchBar& bar, const QRect& part = {}) {
        return bar.grab(part.isNull() ? bar.rect() : part).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    auto fresh = [&](QSize size, const QPalette* palette) {
        SearchBar bar(env(true));
        if (palette) bar.setPalette(*palette);
        bar.resize(size);
        return look(bar);
    };
    SearchBar bar(env(true));
    bar.resize(540, 52);
    const QImage small = look(bar);
    EXPECT_EQ(small, fresh({540, 52}, nullptr));
    bar.resize(540, 400);
    const QImage tall = look(bar);
    EXPECT_EQ(tall, fresh({540, 400}, nullptr));
    // A part alone (a rounded corner and the straight edge below it, the middle).
    for (const QRect part : {QRect(0, 300, 40, 100), QRect(200, 150, 120, 60)})
        EXPECT_EQ(look(bar, part), tall.copy(part)) << part.x() << "," << part.y();
    QPalette dark = bar.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    bar.setPalette(dark);
    const QImage darkLook = look(bar);
    EXPECT_NE(darkLook, tall);
    EXPECT_EQ(darkLook, fresh({540, 400}, &dark));
}

// The shadow window's shape leaves out what the panel covers (the compositing manager then has no
// second window to blend under the panel), but keeps every pixel of shadow it draws, the rounded
// corners' included.
TEST_F(Views, ShadowIsShapedToWhatItDraws) {
    ViewEnvironment e = env(true);
    SearchBar bar(e);
    SearchPanel panel(bar, e);
    panel.setGeometry(300, 200, 540, 400);
    panel.show();
    settle();
    QWidget* shadow = panel.shadowWindow();
    ASSERT_NE(shadow, nullptr);
    ASSERT_EQ(shadow->size(), QSize(540 + 36, 400 + 36));
    const QRegion shape = shadow->mask();
    const QImage drawn = shadow->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0, outside = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qAlpha(drawn.pixel(x, y)) > 0) {
                ++inked;
                if (!shape.contains(QPoint(x, y))) ++outside;
            }
    EXPECT_GT(inked, 1000);
    EXPECT_EQ(outside, 0) << "shadow drawn outside the window's shape";
    const QRect under(18, 18, 540, 400);  // the panel, in the shadow window
    EXPECT_FALSE(shape.contains(under.center()));
    EXPECT_TRUE(shape.contains(under.topLeft() + QPoint(2, 2)));  // a rounded corner
    long kept = 0;
    for (const QRect& r : QRegion(under) & shape) kept += long(r.width()) * r.height();
    EXPECT_LT(kept, 540 * 400 / 20) << "the shape keeps much of what the panel covers";
}

TEST_F(Views, FooterShowsOnlyWhenPlacedBelowTheBarRow) {
    SearchBar bar(env(true));
    bar.resize(540, 300);
    bar.show();
    settle();
    QLabel* footer = bar.footer();
    EXPECT_FALSE(footer->isVisibleTo(&bar));
    EXPECT_EQ(footer->font().pixelSize(), 11);
    EXPECT_LT(footer->palette().color(QPalette::WindowText).alphaF(),
              bar.statusLabel()->palette().color(QPalette::WindowText).alphaF());

    bar.setFooterText("↩ open   ↑↓ choose   esc close");
    bar.setFooterFrame(Rect(16, 206, 508, 15));
    EXPECT_TRUE(footer->isVisibleTo(&bar));
    EXPECT_EQ(footer->geometry(), QRect(16, 258, 508, 15));
    EXPECT_EQ(footer->text(), QString::fromUtf8("↩ open   ↑↓ choose   esc close"));

    bar.setFooterFrame(std::nullopt);
    EXPECT_FALSE(footer->isVisibleTo(&bar));
}

// The status line's digits keep one width ("9 of 12" and "10 of 12" do not jitter), also when the
// desktop's font has proportional digits (GNOME's Cantarell, from scripts/deps).
TEST_F(Views, StatusDigitsAreMonospacedWhateverTheDesktopFont) {
    const QFont saved = QApplication::font();
    for (const char* family : {"DejaVu Sans", "Cantarell"}) {
        QApplication::setFont(QFont(QString::fromLatin1(family), 11));
        ASSERT_EQ(QFontInfo(QApplication::font()).family(), QString::fromLatin1(family))
            << "install " << family;
        SearchBar bar(env(true));
        const QFontMetricsF m(bar.statusLabel()->font());
        EXPECT_EQ(bar.statusLabel()->font().pixelSize(), 12) << family;
        for (char c = '1'; c <= '9'; ++c)
            EXPECT_NEAR(m.horizontalAdvance(QLatin1Char(c)), m.horizontalAdvance(QLatin1Char('0')), 0.01)
                << family << ": the digit " << c;
    }
    QApplication::setFont(saved);
}
