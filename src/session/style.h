#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"

namespace zendrik {

class FadingWindow;
class SystemServices;

// Durations, the easing curve and the fades every animation of the app uses.
namespace Motion {

inline constexpr double fadeIn = 0.15;
inline constexpr double fadeOut = 0.12;
inline constexpr double resize = 0.25;

// A cubic Bézier timing curve from (0, 0) to (1, 1).
struct TimingCurve {
    double x1, y1, x2, y2;
    // The curve's progress at time fraction t (0…1).
    double valueAt(double t) const;
};
// Control points (0.2, 0.8) and (0.2, 1.0).
inline constexpr TimingCurve easeOut{0.2, 0.8, 0.2, 1.0};

// Where the desktop's accessibility preferences are read; none reads as both off. The
// controller installs its desktop services at construction.
void setPreferences(const SystemServices* services);
// Read again at every call, so a change applies to the next drawing.
bool reduced();
bool highContrast();

// Fades a window to `alpha`; a window already part-way there takes that part of `duration`.
// `done` runs when the fade ends, also when nothing is left to animate.
void fade(FadingWindow& window, double alpha, double duration, std::function<void()> done = {});
// The duration of a layer fade from the opacity now on screen to the target; 0 when equal (the
// caller then removes any running fade).
double layerFadeDuration(double from, double to, double duration);

}  // namespace Motion

// Colours and line widths of match highlights. Colours are named, not mixed: the views map the
// base to the desktop's palette.
struct StyleColor {
    enum class Base { black, yellow, orange };
    Base base = Base::black;
    double alpha = 1;
    friend bool operator==(const StyleColor&, const StyleColor&) = default;
};

namespace Style {

StyleColor dim();
StyleColor matchFill();
StyleColor matchStroke();
double matchLine();
StyleColor currentFill();
StyleColor currentStroke();
double currentLine();

// A match rectangle as drawn: grown by 3 points left and right and 2 points top and bottom,
// with corners of this radius.
Rect highlightRect(const Rect& match);
inline constexpr double highlightCornerRadius = 3;

}  // namespace Style

}  // namespace zendrik
