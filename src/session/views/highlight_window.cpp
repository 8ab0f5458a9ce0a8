#include "session/views/highlight_window.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QRegion>
#include <QTransform>
#include <cmath>

namespace zendrik::views {

namespace {

// Each match rectangle grows by 3 points left and right and 2 top and bottom, corners of radius 3.
QPainterPath roundedBoxes(const std::vector<QRectF>& rects, QPointF shift = {}) {
    QPainterPath path;
    for (const QRectF& r : rects) path.addRoundedRect(r.adjusted(-3, -2, 3, 2).translated(shift), 3, 3);
    return path;
}

}  // namespace

HighlightView::HighlightView(const ViewEnvironment& env, QWidget* parent)
    : QWidget(parent), env_(env), style_(highlightStyle()) {
    limitFills();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void HighlightView::update(const std::vector<QRectF>& boxes, const std::vector<QRectF>& current, bool pop) {
    outlinesOnly_ = !env_.compositing();
    if (boxes.empty() && current.empty()) {
        // The paths stay as they were, only invisible.
        fadeContent(0, MotionValues::fadeOut);
        return;
    }
    style_ = highlightStyle();
    limitFills();

    std::vector<QRectF> all = boxes;
    all.insert(all.end(), current.begin(), current.end());
    dimPath_ = QPainterPath();
    dimPath_.setFillRule(Qt::OddEvenFill);
    dimPath_.addRect(QRectF(rect()));
    dimPath_.addPath(roundedBoxes(all));
    boxPath_ = roundedBoxes(boxes);
    currentPath_ = roundedBoxes(current);
    currentFrame_ = currentPath_.boundingRect();

    fadeContent(1, MotionValues::fadeIn);

    if (pop && !current.empty()) {
        if (pop_) {
            pop_->stop();
            pop_->deleteLater();
            pop_ = nullptr;
        }
        pop_ = new QVariantAnimation(this);
        pop_->setStartValue(0.0);
        pop_->setEndValue(1.0);
        if (env_.reduceMotion()) {
            pop_->setDuration(static_cast<int>(MotionValues::popFadeDuration * 1000));
            pop_->setEasingCurve(easeOut());
            popScale_ = 1;
            popOpacity_ = MotionValues::popFadeFrom;
            connect(pop_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                popOpacity_ = MotionValues::popFadeFrom + (1 - MotionValues::popFadeFrom) * v.toDouble();
                requestFrame();
            });
        } else {
            const double settle = springSettlingDuration();
            pop_->setDuration(static_cast<int>(settle * 1000));
            popOpacity_ = 1;
            popScale_ = MotionValues::popScaleFrom;
            connect(pop_, &QVariantAnimation::valueChanged, this, [this, settle](const QVariant& v) {
                popScale_ = 1 + (MotionValues::popScaleFrom - 1) * springDisplacement(v.toDouble() * settle);
                // The window's shape must follow the growing outline, or only its crossings show.
                if (outlinesOnly_) updateMask();
                requestFrame();
            });
        }
        connect(pop_, &QVariantAnimation::finished, this, [this] {
            popScale_ = 1;
            popOpacity_ = 1;
            if (outlinesOnly_) updateMask();
            requestFrame();
        });
        pop_->start();
    }
    updateMask();
    requestFrame();
}

void HighlightView::fadeContent(double target, double duration) {
    const bool content = target > 0;
    if (content != hasContent_) {
        hasContent_ = content;
        emit contentChanged(content);
    }
    if (contentFade_) {
        contentFade_->stop();
        contentFade_->deleteLater();
        contentFade_ = nullptr;
    }
    const double from = contentOpacity_;
    // An overlay that is not on screen at full alpha (ordered out, or fading in when a session
    // opens) changes at once: the previous session's boxes must never show again.
    const bool unseen =
        host_.unseen ? host_.unseen() : !window()->isVisible() || window()->windowOpacity() < 1;
    if (from == target || outlinesOnly_ || unseen) {
        contentOpacity_ = target;
        requestFrame();
        return;
    }
    // A fade that starts mid-way takes the proportional part of the duration.
    contentFade_ = new QVariantAnimation(this);
    contentFade_->setStartValue(from);
    contentFade_->setEndValue(target);
    contentFade_->setDuration(std::max(1, static_cast<int>(duration * std::abs(target - from) * 1000)));
    contentFade_->setEasingCurve(easeOut());
    connect(contentFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        contentOpacity_ = v.toDouble();
        requestFrame();
    });
    contentFade_->start();
}

void HighlightView::updateMask() {
    QWidget* win = window();
    if (!outlinesOnly_) {
        if (!win->mask().isEmpty()) win->clearMask();
        return;
    }
    // Outlines only: the window's shape is the strokes of the boxes, so nothing else of the
    // (black, untranslucent) window reaches the screen.
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(style_.currentLine, style_.matchLine) + 2);
    QPainterPath outline = stroker.createStroke(boxPath_);
    // The current outline as drawn now, scaled about its centre while it pops.
    const QPointF c = currentFrame_.center();
    QTransform scale;
    scale.translate(c.x(), c.y());
    scale.scale(popScale_, popScale_);
    scale.translate(-c.x(), -c.y());
    outline.addPath(stroker.createStroke(scale.map(currentPath_)));
    const QRegion region(outline.toFillPolygon().toPolygon(), Qt::WindingFill);
    win->setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

void HighlightView::resizeEvent(QResizeEvent*) {
    // The dim covers the whole view.
    if (!dimPath_.isEmpty()) {
        QPainterPath dim;
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(QRectF(rect()));
        dim.addPath(boxPath_);
        dim.addPath(currentPath_);
        dimPath_ = dim;
    }
}

void HighlightView::requestFrame() {
    QWidget::update();
    if (host_.repaint) host_.repaint();
}

void HighlightView::limitFills() {
    const double limit = env_.fillOpacityLimit;
    for (QColor* c : {&style_.dim, &style_.matchFill, &style_.currentFill})
        if (c->alphaF() > limit) c->setAlphaF(static_cast<float>(limit));
}

void HighlightView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

void HighlightView::paint(QPainter& p) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (contentOpacity_ <= 0) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(contentOpacity_);

    if (!outlinesOnly_) p.fillPath(dimPath_, style_.dim);

    if (outlinesOnly_) {
        p.strokePath(boxPath_, QPen(style_.matchStroke, style_.matchLine));
    } else {
        p.fillPath(boxPath_, style_.matchFill);
        p.strokePath(boxPath_, QPen(style_.matchStroke, style_.matchLine));
    }

    if (currentPath_.isEmpty()) return;
    p.save();
    const QPointF centre = currentFrame_.center();
    p.translate(centre);
    p.scale(popScale_, popScale_);
    p.translate(-centre);
    p.setOpacity(contentOpacity_ * popOpacity_);
    if (!outlinesOnly_) {
        // Shadow: black at 0.35, radius 4, one point below, as a few widening translucent rings.
        const QPainterPath shadow = currentPath_.translated(0, 1);
        for (int i = 4; i >= 1; --i) {
            QColor c(0, 0, 0, static_cast<int>(0.35 * 255 / 4));
            p.strokePath(shadow, QPen(c, i * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        p.fillPath(currentPath_, style_.currentFill);
    }
    p.strokePath(currentPath_, QPen(style_.currentStroke, style_.currentLine));
    p.restore();
}

HighlightWindow::HighlightWindow(const Rect& screenFrame, const ViewEnvironment& env)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowTransparentForInput | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      screenFrame_(screenFrame),
      env_(env),
      view_(new HighlightView(env, this)),
      fader_(this) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWindowTitle(QStringLiteral("Zendrik highlights"));
    setWindowOpacity(0);
    const Rect top = flipY(screenFrame, env_.primaryHeight());
    setGeometry(QRect(static_cast<int>(std::lround(top.x)), static_cast<int>(std::lround(top.y)),
                      static_cast<int>(std::lround(top.width)), static_cast<int>(std::lround(top.height))));
    view_->setGeometry(rect());
    connect(view_, &HighlightView::contentChanged, this, [this](bool content) {
        hasContent_ = content;
        applyVisibility();
    });
}

HighlightWindow::~HighlightWindow() = default;

QRectF HighlightWindow::toView(const Rect& g) const {
    return QRectF(g.minX() - screenFrame_.minX(), screenFrame_.maxY() - g.maxY(), std::abs(g.width),
                  std::abs(g.height));
}

void HighlightWindow::show(const std::vector<Rect>& boxes, const std::vector<Rect>& current, bool pop) {
    std::vector<QRectF> b, c;
    b.reserve(boxes.size());
    for (const Rect& r : boxes) b.push_back(toView(r));
    for (const Rect& r : current) c.push_back(toView(r));
    view_->update(b, c, pop);
    applyVisibility();
}

void HighlightWindow::orderFront() {
    ordered_ = true;
    applyVisibility();
    raise();
}

void HighlightWindow::orderOut() {
    ordered_ = false;
    applyVisibility();
}

void HighlightWindow::applyVisibility() {
    // With outlines only an empty drawing would still show the window's one masked pixel: unmap.
    const bool visible = ordered_ && (!view_->outlinesOnly() || hasContent_);
    if (visible && !isVisible()) {
        QWidget::show();
        raise();
        if (env_.overlayMapped) env_.overlayMapped();
    } else if (!visible && isVisible()) {
        QWidget::hide();
    }
}

void HighlightWindow::animateAlpha(double target, double seconds, std::function<void()> done) {
    fader_.animate(target, seconds, std::move(done));
}

}  // namespace zendrik::views
