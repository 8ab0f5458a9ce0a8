// The results area's Qt views on a real X server: rows drawn and chosen with the mouse, the scope
// switch, scrolling with the sticky header and its fade, revealing a row.
#include "session/views/results_area.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWindow>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness/qt_test_desktop.h"
#include "results/list_layout.h"
#include "results/list_model.h"
#include "session/views/search_bar.h"

using namespace zendrik;
using namespace zendrik::views;

namespace {

class ResultsAreaViews : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qt_ = new zendrik::testing::QtTestDesktop<QApplication>("results_area_test");
    }
    static void TearDownTestSuite() {
        delete qt_;
        qt_ = nullptr;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    static inline zendrik::testing::QtTestDesktop<QApplication>* qt_ = nullptr;
};

struct Events : ResultsEvents {
    std::vector<std::string> log;
    void rowClicked(int item) override { log.push_back("row " + std::to_string(item)); }
    void scopeClicked(int segment) override { log.push_back("scope " + std::to_string(segment)); }
    void listScrolled() override { log.push_back("scrolled"); }
};

// `screen` matches on screen and `tabs` tab entries, laid out as the controller lays them out.
ResultsAreaContent content(int screen, int tabs, std::vector<SectionTop>* tops = nullptr) {
    std::vector<ListItem> items;
    for (int i = 0; i < screen; ++i) {
        ListItem it;
        it.section = ResultList::onScreen();
        it.title = "the word in line " + std::to_string(i);
        it.kind = ItemKind::screen(i);
        it.open = [] {};
        items.push_back(it);
    }
    for (int i = 0; i < tabs; ++i) {
        ListItem it;
        it.section = ResultList::browserTabs();
        it.title = "A page with the word " + std::to_string(i);
        it.badge = "3";
        it.snippet = "the word in a tab";
        it.kind = ItemKind::tab();
        it.open = [] {};
        items.push_back(it);
    }
    const DocumentLayout d = layoutDocument(items, 540, shortcutRows(items));
    if (tops) *tops = d.sectionTops;
    ResultsAreaContent c;
    c.width = 540;
    c.layout = layoutArea(540, !items.empty(), false, screen && tabs ? 2 : 1, 1000, d.height);
    c.scope = scopeControlState(Scope::all, {Scope::screen, Scope::tabs});
    c.documentHeight = d.height;
    c.headers = d.headers;
    c.query = "word";
    for (const RowLayout& r : d.rows) {
        const ListItem& it = items[static_cast<std::size_t>(r.item)];
        c.rows.push_back(ResultRow{r.item, r.shape, r.frame, it.title, r.badge, it.snippet, nullptr, false,
                                   r.truncateMiddle});
    }
    return c;
}

void click(QWidget* w, QPointF at) {
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

TEST_F(ResultsAreaViews, RowsAreChosenWithTheMouseAndDrawnSelected) {
    ViewEnvironment env;
    SearchBar bar(env);
    ResultsArea area(bar, env);
    Events events;
    area.setEventTarget(&events);
    bar.resize(540, 800);
    bar.show();
    area.show(content(2, 2));
    settle();
    EXPECT_TRUE(area.isVisible());
    EXPECT_EQ(area.geometry().top(), 52);
    ASSERT_EQ(area.document()->rowCount(), 4u);

    // A press and release inside a row opens it; a press dragged out of it opens nothing.
    const QRectF third = area.document()->rowOf(2)->frame();
    click(area.document(), third.center());
    EXPECT_EQ(events.log, std::vector<std::string>{"row 2"});
    QMouseEvent press(QEvent::MouseButtonPress, third.center(), area.document()->mapToGlobal(third.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.document(), &press);
    EXPECT_TRUE(area.document()->rowOf(2)->pressed());
    const QPointF outside(third.center().x(), third.bottom() + 30);
    QMouseEvent drag(QEvent::MouseMove, outside, area.document()->mapToGlobal(outside), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.document(), &drag);
    EXPECT_FALSE(area.document()->rowOf(2)->pressed());
    QMouseEvent release(QEvent::MouseButtonRelease, outside, area.document()->mapToGlobal(outside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(area.document(), &release);
    EXPECT_EQ(events.log.size(), 1u);

    area.setSelectedRow(3);
    EXPECT_TRUE(area.document()->rowOf(3)->isSelected());
    area.setSelectedRow(std::nullopt);
    EXPECT_FALSE(area.document()->rowOf(3)->isSelected());
    // The selected row is drawn in the selection colour.
    area.setSelectedRow(0);
    settle();
    const QImage img = area.document()->grab().toImage();
    const QRect r = area.document()->rowOf(0)->frame().toRect();
    EXPECT_EQ(img.pixelColor(r.left() + 20, r.top() + 2).rgb(),
              bar.palette().color(QPalette::Highlight).rgb());
}

// Counts a widget's paint events.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A keystroke's new list is drawn before `show` returns (the highlights the same keystroke
// changed must not hold it back), and only what changed is drawn again: not the preview above it
// or the scope switch.
TEST_F(ResultsAreaViews, ANewListIsDrawnAtOnceAndAloneWhatElseStayed) {
    ViewEnvironment env;
    SearchBar bar(env);
    ResultsArea area(bar, env);
    bar.resize(540, 800);
    bar.show();
    ResultsAreaContent c = content(6, 2);
    c.layout = layoutArea(540, true, true, 2, 1000, c.documentHeight);
    ASSERT_TRUE(c.layout.preview && c.layout.scopeControl);
    area.show(c);
    for (int i = 0; i < 500 && !(bar.windowHandle() && bar.windowHandle()->isExposed()); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    settle();
    ASSERT_TRUE(bar.windowHandle()->isExposed());
    ASSERT_TRUE(area.previewSlot()->isVisible());
    PaintCounter document, preview, scope;
    area.document()->installEventFilter(&document);
    area.previewSlot()->installEventFilter(&preview);
    area.scopeControl()->installEventFilter(&scope);
    for (const char* query : {"line", "word", "the"}) {
        c.query = query;
        const int before = document.paints;
        area.show(c);
        EXPECT_GT(document.paints, before) << "the list was not drawn at once for " << query;
        settle();
    }
    EXPECT_EQ(preview.paints, 0) << "the unchanged preview was drawn again";
    EXPECT_EQ(scope.paints, 0) << "the unchanged scope switch was drawn again";
}

TEST_F(ResultsAreaViews, TheScopeSwitchKeepsTheKeyboardInTheField) {
    ViewEnvironment env;
    SearchBar bar(env);
    ResultsArea area(bar, env);
    Events events;
    area.setEventTarget(&events);
    bar.resize(540, 800);
    bar.show();
    bar.activateWindow();
    bar.setText("some query");
    bar.field()->setCursorPosition(2);
    area.show(content(2, 2));
    settle();
    ASSERT_TRUE(area.scopeControl()->isVisible());
    EXPECT_EQ(area.scopeControl()->toolTip().toStdString(), "Tab: next scope · Shift+Tab: previous");
    const double w = area.scopeControl()->width() / 4.0;
    click(area.scopeControl(), QPointF(2.5 * w, 10));  // "Windows": no results, disabled
    EXPECT_TRUE(events.log.empty());
    click(area.scopeControl(), QPointF(3.5 * w, 10));
    EXPECT_EQ(events.log, std::vector<std::string>{"scope 3"});
    EXPECT_EQ(bar.field()->cursorPosition(), 10);
    EXPECT_NE(QApplication::focusWidget(), area.scopeControl());

    // One kind of result: no switch.
    area.show(content(2, 0));
    EXPECT_FALSE(area.scopeControl()->isVisible());
}

TEST_F(ResultsAreaViews, ScrollingShowsTheStickyHeaderAndRevealBringsARowIntoView) {
    ViewEnvironment env;
    SearchBar bar(env);
    ResultsArea area(bar, env);
    Events events;
    area.setEventTarget(&events);
    bar.resize(540, 1000);
    bar.show();
    std::vector<SectionTop> tops;
    area.show(content(20, 20, &tops));
    settle();
    QScrollBar* scroll = area.list()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the list should scroll";
    EXPECT_EQ(area.scrollTop(), 0);

    area.setStickyHeader(stickyHeader(tops, 0));
    EXPECT_FALSE(area.stickyHeader()->isVisible());
    EXPECT_EQ(area.document()->fade(), std::nullopt);

    scroll->setValue(static_cast<int>(tops[1].top) + 10);
    EXPECT_FALSE(events.log.empty());
    EXPECT_EQ(events.log.back(), "scrolled");
    area.setStickyHeader(stickyHeader(tops, area.scrollTop()));
    EXPECT_TRUE(area.stickyHeader()->isVisible());
    EXPECT_EQ(area.stickyHeader()->text().toStdString(), "Browser tabs");
    ASSERT_EQ(area.document()->fade(), area.scrollTop());
    // Under the header the list is hidden, and fades in below it.
    settle();
    const QImage shot = area.document()->grab().toImage();
    const QRectF row = area.document()->rowOf(20)->frame();  // the first tab, right under the header
    auto ink = [&](double from, double to) {
        int dark = 0;
        for (int y = static_cast<int>(from); y < static_cast<int>(to); ++y)
            for (int x = static_cast<int>(row.left()); x < static_cast<int>(row.right()); ++x)
                if (qAlpha(shot.pixel(x, y)) > 128 && qGray(shot.pixel(x, y)) < 100) ++dark;
        return dark;
    };
    const double top = area.scrollTop();
    EXPECT_EQ(ink(top, top + 14), 0) << "text under the sticky header";
    EXPECT_GT(ink(top + 30, top + 80), 0) << "no text below the fade";

    // Revealing the first row scrolls back just as far as it needs: the header names its section.
    const QRectF first = area.document()->rowOf(0)->frame();
    area.reveal(Rect(first.x(), first.y() - 8, first.width(), first.height() + 16));
    EXPECT_EQ(area.scrollTop(), first.y() - 8);
    area.setStickyHeader(stickyHeader(tops, area.scrollTop()));
    EXPECT_EQ(area.stickyHeader()->text().toStdString(), "On screen");
    // At the top the header and the fade go.
    scroll->setValue(1);
    area.setStickyHeader(stickyHeader(tops, area.scrollTop()));
    EXPECT_FALSE(area.stickyHeader()->isVisible());
    EXPECT_EQ(area.document()->fade(), std::nullopt);

    // Rebuilt with fewer rows, the scroll position stays within the document; scrollToTop resets it.
    scroll->setValue(scroll->maximum());
    area.show(content(3, 0));
    settle();
    EXPECT_LE(area.scrollTop(), scroll->maximum());
    area.scrollToTop();
    EXPECT_EQ(area.scrollTop(), 0);

    // Nothing to show: the area is gone.
    area.show(ResultsAreaContent{540, layoutArea(540, false, false, 0, 1000, 0)});
    EXPECT_FALSE(area.isVisible());
}

}  // namespace

namespace {

// The columns of `img` that hold ink (any pixel darker than the white background).
std::vector<int> inkedColumns(const QImage& img) {
    std::vector<int> out;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 200) {
                out.push_back(x);
                break;
            }
    return out;
}

TEST_F(ResultsAreaViews, RowTextIsDrawnWholeWhenItFitsAndCutWithinItsBoxOtherwise) {
    const QFont normal = listFont(13), bold = listFont(13, QFont::DemiBold);
    auto drawn = [&](const std::vector<OffscreenRow::Run>& runs, double width, bool middle,
                     double ratio = 1) {
        QImage img(QSize(400, 24) * ratio, QImage::Format_RGB32);
        img.setDevicePixelRatio(ratio);
        img.fill(Qt::white);
        QPainter p(&img);
        OffscreenRow::drawRuns(p, QRectF(10, 2, width, 20), runs, normal, bold, Qt::black, middle);
        return img;
    };
    // Fitting runs: each drawn whole where the one before ends, as a single drawText of each does;
    // the same again once the texts have been shaped before, and at a scale of 2. Spaces at either
    // end of a run count in its advance; characters of other scripts come from fallback fonts.
    const std::vector<std::vector<OffscreenRow::Run>> cases = {
        {{"report-", false}, {"2027", true}, {".txt", false}},
        {{"  leading", false}, {" window ", true}, {"trailing  ", false}, {"x", true}},
        {{"naïve → ", false}, {"東京", true}, {" Ω 𝔸 ", false}, {"שלום", true}, {" end", false}},
    };
    for (const auto& runs : cases) {
        for (const double ratio : {1.0, 2.0}) {
            QImage expected(QSize(400, 24) * ratio, QImage::Format_RGB32);
            expected.setDevicePixelRatio(ratio);
            expected.fill(Qt::white);
            {
                QPainter p(&expected);
                p.setPen(Qt::black);
                const QFontMetricsF nm(normal), bm(bold);
                const double baseline = 2 + (20 + nm.ascent() - nm.descent()) / 2;
                double x = 10;
                for (const OffscreenRow::Run& r : runs) {
                    p.setFont(r.emphasised ? bold : normal);
                    p.drawText(QPointF(x, baseline), r.text);
                    x += (r.emphasised ? bm : nm).horizontalAdvance(r.text);
                }
            }
            const QString text = runs.front().text;
            EXPECT_EQ(drawn(runs, 380, false, ratio), expected) << text.toStdString() << " at " << ratio;
            EXPECT_EQ(drawn(runs, 380, false, ratio), expected)
                << text.toStdString() << " again at " << ratio;
        }
    }

    // Too wide: nothing past the box, at its end "…", in the middle with both ends kept.
    const std::vector<OffscreenRow::Run> longRuns = {
        {"a long line of text that goes on ", false}, {"and on", true}, {" well past its box", false}};
    for (bool middle : {false, true}) {
        const std::vector<int> ink = inkedColumns(drawn(longRuns, 150, middle));
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.front(), 10);
        EXPECT_LE(ink.back(), 160) << "drawn past the box (middle " << middle << ")";
        EXPECT_GT(ink.back(), 130) << "the box is not used up to its end (middle " << middle << ")";
    }
}

}  // namespace
