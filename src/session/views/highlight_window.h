#pragma once

#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <vector>

#include "base/geometry.h"
#include "session/ports/views.h"
#include "session/views/view_style.h"
#include "session/views/window_fader.h"

namespace zendrik::views {

// Draws the highlights of one display: the dim with a hole per match (even-odd fill), the ordinary
// boxes and the current box with its shadow, as three paths whatever the number of matches.
// Rectangles are in view coordinates (top-left origin, y down).
class HighlightView : public QWidget {
    Q_OBJECT
  public:
    HighlightView(const ViewEnvironment& env, QWidget* parent);

    void update(const std::vector<QRectF>& boxes, const std::vector<QRectF>& current, bool pop);

    // Where the drawing goes when the view is not a widget on screen but painted by hand into a
    // surface of the compositor's: whether that surface is unseen now (not shown, or not yet at
    // full alpha), and the call that a new frame is needed.
    struct Host {
        std::function<bool()> unseen;
        std::function<void()> repaint;
    };
    void setHost(Host host) { host_ = std::move(host); }
    // Draws the highlights as they are now into a painter over the view's rectangle.
    void paint(QPainter& p);

    // What is drawn, for checks and tests.
    const QPainterPath& dimPath() const { return dimPath_; }
    const QPainterPath& boxPath() const { return boxPath_; }
    const QPainterPath& currentPath() const { return currentPath_; }
    QRectF currentFrame() const { return currentFrame_; }
    double contentOpacity() const { return contentOpacity_; }
    bool outlinesOnly() const { return outlinesOnly_; }

  signals:
    // Emitted when the drawing becomes empty or not empty (outline mode hides the window then).
    void contentChanged(bool hasContent);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void fadeContent(double target, double duration);
    void updateMask();
    void requestFrame();
    void limitFills();

    ViewEnvironment env_;
    Host host_;
    QPainterPath dimPath_;
    QPainterPath boxPath_;
    QPainterPath currentPath_;  // in view coordinates
    QRectF currentFrame_;
    HighlightStyle style_;
    bool outlinesOnly_ = false;
    bool hasContent_ = false;
    double contentOpacity_ = 0;
    double popScale_ = 1;
    double popOpacity_ = 1;
    QVariantAnimation* contentFade_ = nullptr;
    QVariantAnimation* pop_ = nullptr;
};

// The click-through overlay of one display, above ordinary windows and below the bar.
class HighlightWindow : public QWidget, public OverlayWindow {
    Q_OBJECT
  public:
    // `screenFrame` in global points (bottom-left origin, y up).
    HighlightWindow(const Rect& screenFrame, const ViewEnvironment& env);
    ~HighlightWindow() override;

    HighlightView& view() { return *view_; }

    // OverlayWindow
    Rect screenFrame() const override { return screenFrame_; }
    void show(const std::vector<Rect>& boxes, const std::vector<Rect>& current, bool pop) override;
    void orderFront() override;
    void orderOut() override;
    double alpha() const override { return fader_.alpha(); }
    void animateAlpha(double target, double seconds, std::function<void()> done) override;

    // Global y-up rectangle → this window's view coordinates.
    QRectF toView(const Rect& global) const;

  private:
    void applyVisibility();

    Rect screenFrame_;
    ViewEnvironment env_;
    HighlightView* view_;
    WindowFader fader_;
    bool ordered_ = false;
    bool hasContent_ = false;
};

}  // namespace zendrik::views
