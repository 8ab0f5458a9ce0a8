#pragma once

#include <QPainterPath>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "session/ports/views.h"
#include "session/views/view_style.h"
#include "session/views/window_fader.h"

namespace zendrik::views {

// Draws the highlights of one display: the dim with a hole per match (even-odd fill), the ordinary
// boxes and the current box with its shadow, as three paths whatever the number of matches.
// Rectangles are in view coordinates (top-left origin, y down).
//
// The three paths are what the drawing means; it is not done by filling them whole, which costs
// Qt's rasteriser tens of milliseconds a frame with hundreds of boxes on a full screen. The boxes
// are drawn group by group instead (a group: boxes whose outlines touch, filled and stroked as one
// path so that overlaps look the same), and only what changed is repainted: a keystroke repaints
// the tiles around the old and the new boxes, a frame of the pop the current box's surroundings.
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
    // The same for the part of the view within `area` (the painter clipped to it by the caller),
    // everything at `opacity` (a window's own opacity where the window system has none).
    void paint(QPainter& p, const QRectF& area, double opacity = 1);

    // What is drawn, for checks and tests.
    const QPainterPath& dimPath() const {
        ensurePaths();
        return dimPath_;
    }
    const QPainterPath& boxPath() const {
        ensurePaths();
        return boxPath_;
    }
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
    // Boxes whose outlines touch or overlap, drawn together.
    struct Group {
        QRectF bounds;              // everything the group's drawing touches
        std::vector<QRectF> holes;  // grown rectangles of every box of the group
        std::vector<QRectF> boxes;  // those of the ordinary boxes
    };
    void fadeContent(double target, double duration);
    void updateMask();
    void requestFrame();
    void requestFrame(const QRegion& area);
    void limitFills();
    void ensurePaths() const;
    void buildGroups();
    double reachMargin() const;
    // Where the current box's drawing (shadow and outline included) reaches at a pop scale.
    QRectF currentExtent(double scale) const;
    QRegion tilesAround(std::initializer_list<const std::vector<QRectF>*> lists) const;

    ViewEnvironment env_;
    Host host_;
    std::vector<QRectF> boxes_;    // the ordinary boxes as given
    std::vector<QRectF> current_;  // the current match's
    mutable bool pathsValid_ = false;
    mutable QPainterPath dimPath_;
    mutable QPainterPath boxPath_;
    QPainterPath currentPath_;  // in view coordinates
    QRectF currentFrame_;
    std::vector<Group> groups_;
    bool groupsValid_ = false;
    QRegion boxesMask_;  // outlines only: the window's shape around the ordinary boxes
    HighlightStyle style_;
    bool outlinesOnly_ = false;
    bool hasContent_ = false;
    double contentOpacity_ = 0;
    bool paintedBoxes_ = false;  // for the debug line of the first frame with boxes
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

    // A fade-in asked for while there is nothing to show: it starts with the first boxes.
    struct PendingFade {
        double target;
        double seconds;
        std::function<void()> done;
    };

    Rect screenFrame_;
    ViewEnvironment env_;
    HighlightView* view_;
    WindowFader fader_;
    std::optional<PendingFade> pendingFade_;
    bool ordered_ = false;
    bool hasContent_ = false;
};

}  // namespace zendrik::views
