#include "session/views/view_style.h"

#include <QPointF>
#include <cmath>
#include <numbers>

#include "session/style.h"

namespace zendrik::views {

const QEasingCurve& easeOut() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

namespace {
// A spring given by its perceptual duration and bounce: the undamped period is the duration, the
// damping ratio is 1 - bounce.
constexpr double kOmega = 2 * std::numbers::pi / MotionValues::springDuration;
constexpr double kZeta = 1 - MotionValues::springBounce;
}  // namespace

double springDisplacement(double t) {
    if (t <= 0) return 1;
    const double wd = kOmega * std::sqrt(1 - kZeta * kZeta);
    const double decay = std::exp(-kZeta * kOmega * t);
    return decay * (std::cos(wd * t) + (kZeta * kOmega / wd) * std::sin(wd * t));
}

double springSettlingDuration() {
    return std::log(1000.0) / (kZeta * kOmega);
}

QColor toQColor(const StyleColor& c) {
    QColor base;
    switch (c.base) {
        case StyleColor::Base::black:
            base = QColor(0, 0, 0);
            break;
        case StyleColor::Base::yellow:
            base = QColor(255, 204, 0);
            break;  // the system yellow
        case StyleColor::Base::orange:
            base = QColor(255, 149, 0);
            break;  // the system orange
    }
    base.setAlphaF(static_cast<float>(c.alpha));
    return base;
}

HighlightStyle highlightStyle() {
    // Style reads the desktop's contrast setting at each call.
    return HighlightStyle{
        .dim = toQColor(Style::dim()),
        .matchFill = toQColor(Style::matchFill()),
        .matchStroke = toQColor(Style::matchStroke()),
        .matchLine = Style::matchLine(),
        .currentFill = toQColor(Style::currentFill()),
        .currentStroke = toQColor(Style::currentStroke()),
        .currentLine = Style::currentLine(),
    };
}

}  // namespace zendrik::views
