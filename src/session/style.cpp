/*
 * Computes eased animation progress, distance-scaled fade durations, and the colours and line
 * widths of match highlights. The contrast-dependent values read one shared services pointer at
 * each call, so setPreferences must come first for them to follow the desktop; until then the
 * normal values apply.
 */
#include "session/style.h"

#include <atomic>
#include <cmath>

#include "session/ports/system.h"
#include "session/ports/views.h"

namespace zendrik {

namespace Motion {

namespace {
// Not owned: the services object must outlive its use here, or be replaced through setPreferences
// first.
std::atomic<const SystemServices*> preferences{nullptr};

double bezier(double a, double b, double t) {
    // One coordinate of the curve with end points 0 and 1 and inner control points a and b.
    double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}
}  // namespace

double TimingCurve::valueAt(double t) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // Solve x(s) = t for the curve parameter s by bisection; x is monotonic for control points in [0, 1].
    double lo = 0, hi = 1, s = t;
    // Sixty halvings narrow the interval to 2^-60, so a fixed count does without a tolerance test.
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (bezier(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return bezier(y1, y2, s);
}

void setPreferences(const SystemServices* services) {
    preferences.store(services);
}

bool reduced() {
    // Loaded once, so the null check and the call use the same pointer.
    const SystemServices* s = preferences.load();
    return s && s->reduceMotion();
}

bool highContrast() {
    const SystemServices* s = preferences.load();
    return s && s->increaseContrast();
}

void fade(FadingWindow& window, double alpha, double duration, std::function<void()> done) {
    // From alpha 0.5 to 1 with duration 0.15 this gives 0.075 seconds.
    double seconds = duration * std::abs(window.alpha() - alpha);
    window.animateAlpha(alpha, seconds, std::move(done));
}

double layerFadeDuration(double from, double to, double duration) {
    return duration * std::abs(to - from);
}

}  // namespace Motion

namespace Style {

StyleColor dim() {
    return {StyleColor::Base::black, Motion::highContrast() ? 0.4 : 0.25};
}
StyleColor matchFill() {
    return {StyleColor::Base::yellow, Motion::highContrast() ? 0.4 : 0.3};
}
StyleColor matchStroke() {
    return {StyleColor::Base::yellow, 1};
}
double matchLine() {
    return Motion::highContrast() ? 2.5 : 1.5;
}
StyleColor currentFill() {
    return {StyleColor::Base::orange, Motion::highContrast() ? 0.55 : 0.4};
}
StyleColor currentStroke() {
    return {StyleColor::Base::orange, 1};
}
double currentLine() {
    return Motion::highContrast() ? 4 : 3;
}

Rect highlightRect(const Rect& match) {
    // Negative insets grow the rectangle: 10 × 10 becomes 16 × 14.
    return match.insetBy(-3, -2);
}

}  // namespace Style

}  // namespace zendrik
