/*
 * Moves one opacity value of a widget over time and repaints the widget as it changes. set() and
 * animate() first call stop(), so one animation at most drives the value and the newest call wins.
 * fadeTo() starts from the value now on screen, so an interrupted fade goes on without a jump.
 */
#include "preview/views/fade.h"

#include <QWidget>
#include <cmath>

#include "session/style.h"
#include "session/views/view_style.h"

namespace zendrik::views {

Fade::Fade(QWidget* widget, double initial)
    : QObject(widget), widget_(widget), value_(initial), target_(initial) {}

Fade::~Fade() {
    stop();
}

void Fade::stop() {
    if (!animation_) return;
    QVariantAnimation* a = animation_;
    animation_ = nullptr;
    // Disconnected before it is stopped, so a replaced animation can't reach the handlers and its
    // `done` never runs. deleteLater() keeps this usable from the animation's own signals.
    a->disconnect(this);
    a->stop();
    a->deleteLater();
}

void Fade::set(double value) {
    stop();
    value_ = target_ = value;
    if (widget_) widget_->update();
}

void Fade::fadeTo(double target, double duration) {
    const double seconds = Motion::layerFadeDuration(value_, target, duration);
    if (seconds <= 0) {
        set(target);
        return;
    }
    animate(value_, target, seconds);
}

void Fade::animate(double from, double to, double seconds, std::function<void()> done) {
    stop();
    value_ = from;
    target_ = to;
    if (seconds <= 0) {
        value_ = to;
        if (widget_) widget_->update();
        if (done) done();
        return;
    }
    auto* a = new QVariantAnimation(this);
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(std::max(1, static_cast<int>(std::lround(seconds * 1000))));
    a->setEasingCurve(easeOut());
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toDouble();
        if (widget_) widget_->update();
    });
    connect(a, &QVariantAnimation::finished, this, [this, a, done = std::move(done)] {
        if (animation_ != a) return;
        // Cleared before `done` runs, so that `done` can start another animation on this object.
        animation_ = nullptr;
        value_ = target_;
        a->deleteLater();
        if (widget_) widget_->update();
        if (done) done();
    });
    animation_ = a;
    a->start();
}

}  // namespace zendrik::views
