#pragma once

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include "session/views/view_style.h"

namespace zendrik::views {

// Animates a top-level widget's window opacity with the ease-out curve. Without a compositing
// manager the opacity has no visible effect, but the value and the completion behave the same.
class WindowFader {
  public:
    explicit WindowFader(QWidget* window) : window_(window) {}
    // `changed` runs after every change of the opacity (for windows drawn by hand).
    WindowFader(QWidget* window, std::function<void()> changed)
        : window_(window), changed_(std::move(changed)) {}
    ~WindowFader() { stopRunning(); }
    WindowFader(const WindowFader&) = delete;
    WindowFader& operator=(const WindowFader&) = delete;

    double alpha() const { return window_ ? window_->windowOpacity() : 0; }

    // With `firstFrameNow` the window takes the value of the animation's first frame (one frame
    // of a 60 Hz display in) at once, rather than when the animation timer first ticks: what starts
    // the fade is on screen in the same frame.
    void animate(double target, double seconds, std::function<void()> done, bool firstFrameNow = false) {
        stopRunning();
        if (!window_) return;
        const double from = window_->windowOpacity();
        if (seconds <= 0 || from == target) {
            window_->setWindowOpacity(target);
            if (changed_) changed_();
            // The completion always comes later, from the event loop, as an animation's would.
            if (done) QTimer::singleShot(0, window_, std::move(done));
            return;
        }
        auto* anim = new QVariantAnimation(window_);
        anim->setStartValue(from);
        anim->setEndValue(target);
        anim->setDuration(static_cast<int>(seconds * 1000 + 0.5));
        anim->setEasingCurve(easeOut());
        QWidget* w = window_;
        QObject::connect(anim, &QVariantAnimation::valueChanged, w, [w, this](const QVariant& v) {
            w->setWindowOpacity(v.toDouble());
            if (changed_) changed_();
        });
        QObject::connect(anim, &QVariantAnimation::finished, w, [this, anim, done = std::move(done)] {
            if (running_ == anim) running_ = nullptr;
            anim->deleteLater();
            if (done) done();
        });
        running_ = anim;
        anim->start();
        if (firstFrameNow) anim->setCurrentTime(std::min(kFrameMs, anim->duration()));
    }

    static constexpr int kFrameMs = 16;

  private:
    // A replaced animation ends without its completion, as a replaced animation group does.
    void stopRunning() {
        if (!running_) return;
        QVariantAnimation* old = running_;
        running_ = nullptr;
        old->disconnect();
        old->stop();
        old->deleteLater();
    }

    QPointer<QWidget> window_;
    std::function<void()> changed_;
    QPointer<QVariantAnimation> running_;
};

}  // namespace zendrik::views
