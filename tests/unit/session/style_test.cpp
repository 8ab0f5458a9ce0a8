/*
 * Checks the arithmetic of fades, the shape of the easing curve, and the sizes and colours that
 * follow the system's contrast and motion preferences. Those preferences sit behind one global
 * pointer, so a test that installs its own fake has to set the pointer back to null before the
 * fake leaves the stack.
 */
#include "session/style.h"

#include <gtest/gtest.h>

#include "fakes/session/session_fakes.h"

namespace zendrik::testing {
namespace {

using namespace zendrik::fakes;

TEST(MotionTest, WindowFadeTakesTheRemainingShareOfTheDuration) {
    FakeOverlay window(Rect(0, 0, 10, 10));
    int done = 0;
    window.currentAlpha = 1;
    Motion::fade(window, 1, Motion::fadeIn, [&] { ++done; });
    EXPECT_EQ(window.fades.back().seconds, 0);
    window.finishFades();
    EXPECT_EQ(done, 1);  // completes even with nothing to animate
    window.currentAlpha = 0.5;
    Motion::fade(window, 0, Motion::fadeOut);
    // Half of the way from 1 to 0 remains, so half of the duration is used; likewise 0.5 of 0.15 s
    // gives 0.075 s below.
    EXPECT_DOUBLE_EQ(window.fades.back().seconds, 0.06);
    EXPECT_DOUBLE_EQ(Motion::layerFadeDuration(0.5, 1, 0.15), 0.075);
}

TEST(MotionTest, EaseOutCurve) {
    EXPECT_EQ(Motion::easeOut.valueAt(0), 0);
    EXPECT_EQ(Motion::easeOut.valueAt(1), 1);
    double half = Motion::easeOut.valueAt(0.5);
    EXPECT_GT(half, 0.85);  // fast start, slow end
    EXPECT_LT(half, 1);
    EXPECT_LT(Motion::easeOut.valueAt(0.2), Motion::easeOut.valueAt(0.3));
}

TEST(StyleTest, IncreasedContrastIsReadAtEachUse) {
    FakeSystem system;
    Motion::setPreferences(&system);
    EXPECT_EQ(Style::matchLine(), 1.5);
    EXPECT_EQ(Style::currentLine(), 3);
    EXPECT_EQ(Style::dim(), (StyleColor{StyleColor::Base::black, 0.25}));
    // Changed without installing the object again, so a cached value would show here.
    system.contrast = true;
    EXPECT_EQ(Style::matchLine(), 2.5);
    EXPECT_EQ(Style::currentLine(), 4);
    EXPECT_EQ(Style::currentFill(), (StyleColor{StyleColor::Base::orange, 0.55}));
    EXPECT_EQ(Style::matchStroke(), (StyleColor{StyleColor::Base::yellow, 1}));
    EXPECT_FALSE(Motion::reduced());
    system.reduce = true;
    EXPECT_TRUE(Motion::reduced());
    Motion::setPreferences(nullptr);
    EXPECT_EQ(Style::matchLine(), 1.5);
    // The box grows by 3 at each side and 2 at top and bottom: 10 - 3 = 7, 20 + 6 = 26.
    EXPECT_EQ(Style::highlightRect(Rect(10, 10, 20, 10)), Rect(7, 8, 26, 14));
}

}  // namespace
}  // namespace zendrik::testing
