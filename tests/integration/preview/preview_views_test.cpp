#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cmath>
#include <memory>

#include "preview/loupe.h"
#include "preview/views/loupe_view.h"
#include "preview/views/preview.h"
#include "preview/views/text_card.h"

using namespace zendrik;
using namespace zendrik::views;

namespace {

class PreviewViews : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "preview_views_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    // Runs the event loop until `done` or about two seconds have passed.
    template <class F>
    static bool waitFor(F done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    static QApplication* app_;
};
QApplication* PreviewViews::app_ = nullptr;

// A grey display `scale` pixels per point with a red "word" where `word` (global points) is.
ImagePtr display(double scale, const Rect& frame, const Rect& word, std::uint8_t r = 220, std::uint8_t g = 30,
                 std::uint8_t b = 30) {
    auto img = std::make_shared<Image>(static_cast<int>(frame.width * scale),
                                       static_cast<int>(frame.height * scale));
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            std::uint8_t* p = img->row(y) + 4 * x;
            const double gx = frame.x + x / scale, gy = frame.maxY() - y / scale;
            const bool in = gx >= word.minX() && gx < word.maxX() && gy >= word.minY() && gy < word.maxY();
            p[0] = in ? b : 128;
            p[1] = in ? g : 128;
            p[2] = in ? r : 128;
            p[3] = 255;
        }
    return img;
}

QColor pixelAt(const QImage& image, QPointF viewPoint) {
    const double ratio = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(viewPoint.x() * ratio), static_cast<int>(viewPoint.y() * ratio));
}

bool reddish(const QColor& c) {
    return c.red() > 150 && c.green() < 110 && c.blue() < 110;
}
bool grey(const QColor& c) {
    return std::abs(c.red() - 128) < 12 && std::abs(c.green() - 128) < 12 && std::abs(c.blue() - 128) < 12;
}

// The magnified picture holds the word's colours where the outline is, and the display's
// background elsewhere: in the middle of a display, at its left edge, at scale 2.
TEST_F(PreviewViews, TheLoupeShowsTheEnlargedWordInsideItsOutline) {
    const Rect frame(0, 0, 1920, 1080);
    struct Case {
        const char* what;
        double scale;
        Rect word;
        double ratio;  // device pixels per point of the view
    };
    const Case cases[] = {
        {"middle", 1, Rect(900, 530, 60, 14), 1},
        {"left edge", 1, Rect(0, 530, 60, 14), 1},
        {"display at scale 2, view at 2", 2, Rect(900, 530, 60, 14), 2},
        {"top right at scale 2", 2, Rect(1860, 1066, 60, 14), 1},
    };
    const QSizeF view(508, 74);
    for (const Case& c : cases) {
        LoupeView::Source s{display(c.scale, frame, c.word), frame, c.scale, {c.word}};
        const QImage out = LoupeView::render(s, view, c.ratio, QPalette());
        ASSERT_FALSE(out.isNull()) << c.what;
        EXPECT_EQ(out.width(), static_cast<int>(std::ceil(508 * c.ratio))) << c.what;
        const auto d = Loupe::drawing({1920 * c.scale, 1080 * c.scale}, frame, c.scale, {c.word}, {508, 74});
        ASSERT_TRUE(d);
        const Rect m = d->marks[0];
        const QPointF centre(m.midX(), 74 - m.midY());
        EXPECT_TRUE(reddish(pixelAt(out, centre)))
            << c.what << ": " << pixelAt(out, centre).name().toStdString();
        // 60 × 14 points at zoom 2: the word spans 120 × 28 view points around the centre.
        EXPECT_TRUE(reddish(pixelAt(out, centre + QPointF(-50, -10)))) << c.what;
        EXPECT_TRUE(reddish(pixelAt(out, centre + QPointF(50, 10)))) << c.what;
        // Outside the outline the display's grey.
        const QPointF away(centre.x() > 254 ? 20 : 488, 37);
        EXPECT_TRUE(grey(pixelAt(out, away))) << c.what << ": " << pixelAt(out, away).name().toStdString();
        // The outline itself is orange (on whichever side lies inside the view).
        const double ex = m.maxX() < 507 ? m.maxX() - 0.5 : m.minX() + 0.5;
        const QColor edge = pixelAt(out, QPointF(ex, 74 - m.midY()));
        EXPECT_GT(edge.red(), 200) << c.what;
        EXPECT_GT(edge.green(), 100) << c.what;
        EXPECT_LT(edge.blue(), 80) << c.what;
    }
}

TEST_F(PreviewViews, TheSamePictureTwiceIsNotRenderedAgainAndANewOneCrossFadesFromWhatIsOnScreen) {
    LoupeView loupe;
    loupe.resize(508, 74);
    const Rect frame(0, 0, 1920, 1080);
    const ImagePtr a = display(1, frame, Rect(900, 530, 60, 14), 220, 30, 30);
    const ImagePtr b = display(1, frame, Rect(900, 530, 60, 14), 30, 30, 220);
    const ImagePtr c = display(1, frame, Rect(900, 530, 60, 14), 30, 220, 30);
    const std::vector<Rect> boxes{Rect(900, 530, 60, 14)};

    loupe.show(a, frame, 1, boxes);
    EXPECT_EQ(loupe.renders(), 1);
    EXPECT_FALSE(loupe.crossFading());  // nothing was visible: no cross-fade
    EXPECT_TRUE(loupe.isAccessible());
    ASSERT_TRUE(waitFor([&] { return loupe.contentOpacity() >= 1; }));
    loupe.show(a, frame, 1, boxes);
    EXPECT_EQ(loupe.renders(), 1);
    EXPECT_FALSE(loupe.crossFading());

    // A new picture over the visible one: the old one is kept behind while the new one fades in.
    loupe.show(b, frame, 1, boxes);
    EXPECT_EQ(loupe.renders(), 2);
    EXPECT_TRUE(loupe.crossFading());
    const QPointF centre(254, 37);
    EXPECT_TRUE(reddish(pixelAt(loupe.backImage(), centre)));
    // Part-way, a third picture: the snapshot behind it is what was on screen, a blend of the two.
    // (A slow machine may miss the moment: then the cross-fade is started again.)
    const QColor ra = pixelAt(LoupeView::render({a, frame, 1, boxes}, {508, 74}, 1, QPalette()), centre);
    const QColor rb = pixelAt(LoupeView::render({b, frame, 1, boxes}, {508, 74}, 1, QPalette()), centre);
    double fo = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return !loupe.crossFading() || loupe.frontOpacity() > 0.05; }));
        fo = loupe.frontOpacity();
        if (loupe.crossFading() && fo < 0.95) break;
        ASSERT_TRUE(waitFor([&] { return !loupe.crossFading(); }));
        loupe.show(a, frame, 1, boxes);
        ASSERT_TRUE(waitFor([&] { return !loupe.crossFading(); }));
        loupe.show(b, frame, 1, boxes);
    }
    ASSERT_TRUE(loupe.crossFading());
    loupe.show(c, frame, 1, boxes);
    const QColor blended = pixelAt(loupe.backImage(), centre);
    // Red 220 → 30 and blue 30 → 220 in proportion to the front's opacity (the outline's light
    // orange tint lies over both).
    EXPECT_NEAR(blended.red(), ra.red() * (1 - fo) + rb.red() * fo, 4);
    EXPECT_NEAR(blended.blue(), ra.blue() * (1 - fo) + rb.blue() * fo, 4);
    // When the cross-fade ends the back picture is dropped.
    ASSERT_TRUE(waitFor([&] { return !loupe.crossFading(); }));
    EXPECT_TRUE(loupe.backImage().isNull());
    EXPECT_GT(pixelAt(loupe.frontImage(), centre).green(), 150);

    // No boxes: cleared, the picture fades out and stops being an accessibility element.
    loupe.show(c, frame, 1, {});
    EXPECT_FALSE(loupe.source());
    EXPECT_FALSE(loupe.isAccessible());
    ASSERT_TRUE(waitFor([&] { return loupe.contentOpacity() <= 0; }));
}

TEST_F(PreviewViews, AResizeDrawsTheSamePictureAgainForTheNewSize) {
    LoupeView loupe;
    loupe.resize(508, 74);
    loupe.setVisible(true);
    const Rect frame(0, 0, 1920, 1080);
    loupe.show(display(1, frame, Rect(900, 530, 60, 14)), frame, 1, {Rect(900, 530, 60, 14)});
    const int renders = loupe.renders();
    loupe.resize(400, 96);
    EXPECT_EQ(loupe.renders(), renders + 1);
    EXPECT_EQ(loupe.frontImage().deviceIndependentSize(), QSizeF(400, 96));
    EXPECT_FALSE(loupe.crossFading());
}

TEST_F(PreviewViews, TextAfterAPictureClearsTheLoupeAndFadesTheCardIn) {
    Preview preview;
    preview.resize(508, 96);
    const Rect frame(0, 0, 1920, 1080);
    const PreviewView::Picture picture{
        display(1, frame, Rect(900, 530, 60, 14)), frame, 1, {Rect(900, 530, 60, 14)}};
    preview.show(std::nullopt, picture);
    EXPECT_TRUE(preview.showsPicture());
    EXPECT_EQ(preview.loupe().geometry(), QRect(0, 0, 508, 96));  // no location: the whole strip
    EXPECT_EQ(preview.textCard().targetAlpha(), 0);

    auto icon = std::make_shared<Image>(32, 32);
    preview.show(PreviewView::Location{icon, "Editor – Notes · behind Terminal"},
                 PreviewView::Text{"first line\na quokka here\nthird line", "quokka", true, {}, {}});
    EXPECT_FALSE(preview.showsPicture());
    EXPECT_FALSE(preview.loupe().source());
    EXPECT_EQ(preview.textCard().targetAlpha(), 1);
    EXPECT_EQ(preview.locationText(), QString("Editor – Notes · behind Terminal"));
    EXPECT_TRUE(preview.showsIcon());
    EXPECT_EQ(preview.textCard().geometry(), QRect(0, 22, 508, 74));
    EXPECT_EQ(preview.textCard().visibleLines(), (QStringList{"first line", "a quokka here", "third line"}));
    EXPECT_EQ(preview.textCard().accessibleName(), QString("first line\na quokka here\nthird line"));

    // A picture after text: the card fades out.
    preview.show(std::nullopt, picture);
    EXPECT_TRUE(preview.showsPicture());
    EXPECT_EQ(preview.textCard().targetAlpha(), 0);
    EXPECT_EQ(preview.locationText(), QString());
    preview.clear();
    EXPECT_FALSE(preview.showsPicture());
    EXPECT_FALSE(preview.location());
}

TEST_F(PreviewViews, TheCardWrapsToThreeLinesCutsTheLastAndMarksThePositions) {
    TextCard card;
    card.resize(508, 74);
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "quokka words " + std::to_string(i) + " ";
    card.setText({{longText, false}});
    const QStringList lines = card.visibleLines();
    ASSERT_EQ(lines.size(), TextCard::maxLines);
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(lines.front().endsWith(QStringLiteral("…")));
    EXPECT_EQ(card.labelFrame().x(), 12);
    EXPECT_EQ(card.labelFrame().width(), 508 - 24);
    EXPECT_LE(card.labelFrame().height(), 74 - 12);
    EXPECT_NEAR(card.labelFrame().center().y(), 37, 0.5);

    card.setPositions({0, 1, -0.5, 0.5});
    EXPECT_EQ(card.labelFrame().width(), 508 - 24 - 14);  // room for the marks
    const QRectF track = card.trackRect();
    EXPECT_EQ(track, QRectF(508 - 14, 8, 4, 74 - 16));
    const auto marks = card.markRects();
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_DOUBLE_EQ(marks[0].center().y(), track.top());     // 0: the top of the track
    EXPECT_DOUBLE_EQ(marks[1].center().y(), track.bottom());  // 1: its bottom
    EXPECT_EQ(marks[2], marks[0]);                            // −0.5 drawn as 0
    EXPECT_DOUBLE_EQ(marks[3].center().y(), track.center().y());
    EXPECT_EQ(marks[0].width(), 6);
    EXPECT_EQ(marks[0].height(), 2);

    // A short text: one line, vertically centred.
    card.setText({{"a ", false}, {"quokka", true}});
    EXPECT_EQ(card.visibleLines(), QStringList{"a quokka"});
    EXPECT_NEAR(card.labelFrame().center().y(), 37, 0.5);
    EXPECT_LT(card.labelFrame().height(), 20);
}

}  // namespace
