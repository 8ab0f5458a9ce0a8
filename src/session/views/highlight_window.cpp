#include "session/views/highlight_window.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/log.h"

namespace zendrik::views {

namespace {

// Each match rectangle grows by 3 points left and right and 2 top and bottom, corners of radius 3.
QRectF grown(const QRectF& r) {
    return r.adjusted(-3, -2, 3, 2);
}
constexpr double kRadius = 3;

QPainterPath roundedBoxes(const std::vector<QRectF>& rects, bool grow = true) {
    QPainterPath path;
    for (const QRectF& r : rects) path.addRoundedRect(grow ? grown(r) : r, kRadius, kRadius);
    return path;
}

// Fills (and strokes, with the painter's pen) rounded rectangles as one even-odd path, or one by
// one where that is the same drawing: a single rectangle.
void drawRounded(QPainter& p, const std::vector<QRectF>& rects) {
    if (rects.size() == 1) {
        p.drawRoundedRect(rects.front(), kRadius, kRadius);
    } else if (!rects.empty()) {
        p.drawPath(roundedBoxes(rects, false));
    }
}

QRect outward(const QRectF& r) {
    return r.toAlignedRect();
}

// Union-find over box indices.
struct Sets {
    std::vector<std::size_t> parent;
    explicit Sets(std::size_t n) : parent(n) {
        for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    }
    std::size_t find(std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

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
        paintedBoxes_ = false;
        // The paths stay as they were, only invisible.
        fadeContent(0, MotionValues::fadeOut);
        return;
    }
    // What was drawn before, to be repainted.
    QRegion dirty;
    if (!currentPath_.isEmpty()) dirty = outward(currentExtent(popScale_));
    const std::vector<QRectF> oldBoxes = std::move(boxes_), oldCurrent = std::move(current_);

    const HighlightStyle before = style_;
    style_ = highlightStyle();
    limitFills();
    const bool restyled = before.dim != style_.dim || before.matchFill != style_.matchFill ||
                          before.matchStroke != style_.matchStroke || before.matchLine != style_.matchLine ||
                          before.currentFill != style_.currentFill ||
                          before.currentStroke != style_.currentStroke ||
                          before.currentLine != style_.currentLine;

    // The paths of the dim and the ordinary boxes, and the groups they are drawn by, are made when
    // first needed: the keystroke that brought these boxes has a list to draw first.
    boxes_ = boxes;
    current_ = current;
    pathsValid_ = false;
    groups_.clear();
    groupsValid_ = false;
    currentPath_ = roundedBoxes(current);
    currentFrame_ = currentPath_.boundingRect();
    if (outlinesOnly_) {
        QPainterPathStroker stroker;
        stroker.setWidth(std::max(style_.currentLine, style_.matchLine) + 2);
        boxesMask_ = QRegion(stroker.createStroke(boxPath()).toFillPolygon().toPolygon(), Qt::WindingFill);
    } else {
        boxesMask_ = QRegion();
    }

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
                requestFrame(outward(currentExtent(1)));
            });
        } else {
            const double settle = springSettlingDuration();
            pop_->setDuration(static_cast<int>(settle * 1000));
            popOpacity_ = 1;
            popScale_ = MotionValues::popScaleFrom;
            connect(pop_, &QVariantAnimation::valueChanged, this, [this, settle](const QVariant& v) {
                const QRect before = outward(currentExtent(popScale_));
                popScale_ = 1 + (MotionValues::popScaleFrom - 1) * springDisplacement(v.toDouble() * settle);
                // The window's shape must follow the growing outline, or only its crossings show.
                if (outlinesOnly_) updateMask();
                requestFrame(QRegion(before) + outward(currentExtent(popScale_)));
            });
        }
        connect(pop_, &QVariantAnimation::finished, this, [this] {
            const QRect before = outward(currentExtent(popScale_));
            popScale_ = 1;
            popOpacity_ = 1;
            if (outlinesOnly_) updateMask();
            requestFrame(QRegion(before) + outward(currentExtent(1)));
        });
        pop_->start();
    }
    updateMask();
    if (restyled) {
        dirty = rect();
    } else {
        dirty += tilesAround({&oldBoxes, &oldCurrent, &boxes_, &current_});
        if (!currentPath_.isEmpty()) dirty += outward(currentExtent(popScale_));
    }
    requestFrame(dirty);
}

void HighlightView::ensurePaths() const {
    if (pathsValid_) return;
    std::vector<QRectF> all = boxes_;
    all.insert(all.end(), current_.begin(), current_.end());
    dimPath_ = QPainterPath();
    dimPath_.setFillRule(Qt::OddEvenFill);
    dimPath_.addRect(QRectF(rect()));
    dimPath_.addPath(roundedBoxes(all));
    boxPath_ = roundedBoxes(boxes_);
    pathsValid_ = true;
}

double HighlightView::reachMargin() const {
    // Outlines, antialiasing included.
    return std::max(style_.matchLine, style_.currentLine) / 2 + 1.5;
}

void HighlightView::buildGroups() {
    if (groupsValid_) return;
    groupsValid_ = true;
    groups_.clear();
    const std::vector<QRectF>& boxes = boxes_;
    const std::vector<QRectF>& current = current_;
    const std::size_t n = boxes.size() + current.size();
    if (n == 0) return;
    // Boxes belong together when their outlines could touch.
    const double margin = reachMargin();
    std::vector<QRectF> reach(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QRectF& r = i < boxes.size() ? boxes[i] : current[i - boxes.size()];
        reach[i] = grown(r).adjusted(-margin, -margin, margin, margin);
    }
    // Only boxes sharing a cell of a coarse grid are compared.
    constexpr double cell = 64;
    Sets sets(n);
    std::vector<std::pair<std::int64_t, std::size_t>> cells;
    cells.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const auto x0 = static_cast<std::int64_t>(std::floor(reach[i].left() / cell));
        const auto x1 = static_cast<std::int64_t>(std::floor(reach[i].right() / cell));
        const auto y0 = static_cast<std::int64_t>(std::floor(reach[i].top() / cell));
        const auto y1 = static_cast<std::int64_t>(std::floor(reach[i].bottom() / cell));
        for (auto y = y0; y <= y1; ++y)
            for (auto x = x0; x <= x1; ++x) cells.emplace_back((y << 32) ^ (x & 0xffffffff), i);
    }
    std::sort(cells.begin(), cells.end());
    for (std::size_t a = 0; a < cells.size();) {
        std::size_t b = a;
        while (b < cells.size() && cells[b].first == cells[a].first) ++b;
        for (std::size_t i = a; i < b; ++i)
            for (std::size_t j = i + 1; j < b; ++j)
                if (reach[cells[i].second].intersects(reach[cells[j].second]))
                    sets.join(cells[i].second, cells[j].second);
        a = b;
    }
    // Groups in the order of their first box, boxes in their order.
    std::vector<std::size_t> groupOf(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t root = sets.find(i);
        if (groupOf[root] == n) {
            groupOf[root] = groups_.size();
            groups_.push_back({});
        }
        Group& g = groups_[groupOf[root]];
        const bool ordinary = i < boxes.size();
        const QRectF r = grown(ordinary ? boxes[i] : current[i - boxes.size()]);
        g.bounds = g.bounds.isNull() ? reach[i] : g.bounds.united(reach[i]);
        g.holes.push_back(r);
        if (ordinary) g.boxes.push_back(r);
    }
}

QRectF HighlightView::currentExtent(double scale) const {
    // The shadow's widest ring reaches 4 points out and 1 down, the outline half its width.
    const double margin = (5 + style_.currentLine / 2 + 2) * std::max(1.0, scale);
    const QPointF c = currentFrame_.center();
    const QRectF scaled(c.x() - currentFrame_.width() * scale / 2, c.y() - currentFrame_.height() * scale / 2,
                        currentFrame_.width() * scale, currentFrame_.height() * scale);
    return scaled.adjusted(-margin, -margin, margin, margin);
}

// The tiles of 32 × 32 pixels that the drawing of the given boxes touches, as few rectangles, so
// that a repaint reaches the display as a handful of copies rather than one per box.
QRegion HighlightView::tilesAround(std::initializer_list<const std::vector<QRectF>*> lists) const {
    constexpr int tile = 32;
    const int columns = std::max(1, (width() + tile - 1) / tile),
              rows = std::max(1, (height() + tile - 1) / tile);
    std::vector<char> marked(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    const double margin = reachMargin();
    bool any = false;
    for (const std::vector<QRectF>* list : lists) {
        for (const QRectF& box : *list) {
            const QRect r = outward(grown(box).adjusted(-margin, -margin, margin, margin));
            const int x0 = std::clamp(r.left() / tile, 0, columns - 1),
                      x1 = std::clamp(r.right() / tile, 0, columns - 1);
            const int y0 = std::clamp(r.top() / tile, 0, rows - 1),
                      y1 = std::clamp(r.bottom() / tile, 0, rows - 1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) marked[static_cast<std::size_t>(y * columns + x)] = 1;
            any = true;
        }
    }
    if (!any) return {};
    // Runs of marked tiles, row by row: bands sorted by y and x, as a region is made of.
    std::vector<QRect> runs;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns;) {
            if (!marked[static_cast<std::size_t>(y * columns + x)]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < columns && marked[static_cast<std::size_t>(y * columns + end)]) ++end;
            runs.emplace_back(x * tile, y * tile, (end - x) * tile, tile);
            x = end;
        }
    }
    QRegion area;
    area.setRects(runs.data(), static_cast<int>(runs.size()));
    return area;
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
        // Unchanged, nothing to draw again here (new boxes repaint where they changed).
        if (contentOpacity_ != target) {
            contentOpacity_ = target;
            requestFrame();
        }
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
    // The current outline as drawn now, scaled about its centre while it pops; the ordinary boxes'
    // part was made with their drawing.
    const QPointF c = currentFrame_.center();
    QTransform scale;
    scale.translate(c.x(), c.y());
    scale.scale(popScale_, popScale_);
    scale.translate(-c.x(), -c.y());
    QRegion region = boxesMask_;
    if (!currentPath_.isEmpty())
        region += QRegion(stroker.createStroke(scale.map(currentPath_)).toFillPolygon().toPolygon(),
                          Qt::WindingFill);
    win->setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

void HighlightView::resizeEvent(QResizeEvent*) {
    // The dim covers the whole view.
    pathsValid_ = false;
}

void HighlightView::requestFrame() {
    QWidget::update();
    if (host_.repaint) host_.repaint();
}

void HighlightView::requestFrame(const QRegion& area) {
    QWidget::update(area);
    if (host_.repaint) host_.repaint();
}

void HighlightView::limitFills() {
    const double limit = env_.fillOpacityLimit;
    for (QColor* c : {&style_.dim, &style_.matchFill, &style_.currentFill})
        if (c->alphaF() > limit) c->setAlphaF(static_cast<float>(limit));
}

void HighlightView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    paint(p, e->region().boundingRect());
    if (debugLogging() && contentOpacity_ > 0 && (!boxes_.empty() || !current_.empty()) && !paintedBoxes_) {
        paintedBoxes_ = true;
        logDebug("Zendrik overlay: first boxes painted at window alpha " +
                 std::to_string(window()->windowOpacity()));
    }
}

void HighlightView::paint(QPainter& p) {
    paint(p, QRectF(rect()));
}

void HighlightView::paint(QPainter& p, const QRectF& area, double opacity) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(area, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double content = contentOpacity_ * opacity;
    if (content <= 0) return;
    p.setRenderHint(QPainter::Antialiasing);

    buildGroups();
    std::vector<const Group*> seen;
    for (const Group& g : groups_)
        if (g.bounds.intersects(area)) seen.push_back(&g);

    if (!outlinesOnly_) {
        // The dim, then a hole cut for every box: the dim's pixels at the content's opacity, the
        // holes whole.
        QColor dim = style_.dim;
        dim.setAlphaF(static_cast<float>(dim.alphaF() * content));
        p.fillRect(area, dim);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const Group* g : seen) drawRounded(p, g->holes);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.setOpacity(content);
    p.setPen(QPen(style_.matchStroke, style_.matchLine));
    p.setBrush(outlinesOnly_ ? QBrush(Qt::NoBrush) : QBrush(style_.matchFill));
    for (const Group* g : seen) drawRounded(p, g->boxes);

    if (currentPath_.isEmpty() || !currentExtent(popScale_).intersects(area)) return;
    p.save();
    const QPointF centre = currentFrame_.center();
    p.translate(centre);
    p.scale(popScale_, popScale_);
    p.translate(-centre);
    p.setOpacity(content * popOpacity_);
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
    const bool had = hasContent_;
    view_->update(b, c, pop);
    applyVisibility();
    if (had || !hasContent_ || !pendingFade_) return;
    // The first boxes of a session are painted now: queued work on the main thread (more results
    // of the scan coming in) would otherwise go first and keep them off the screen for a while.
    // The window's fade-in starts with them, so that they are in its first frames. (Later boxes,
    // those of a keystroke, wait for the list, which is drawn first.)
    if (isVisible()) view_->repaint();
    PendingFade fade = std::move(*pendingFade_);
    pendingFade_.reset();
    fader_.animate(fade.target, fade.seconds, std::move(fade.done), true);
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
    // Ordered out at alpha 0 under a compositor, the window stays mapped: it shows nothing (the
    // compositor draws no window at alpha 0), and the next session's overlay needs no map and no
    // first paint of the whole window before its boxes.
    const bool parked = !ordered_ && !view_->outlinesOnly() && fader_.alpha() == 0;
    if (visible && !isVisible()) {
        logDebug("Zendrik overlay: mapped");
        QWidget::show();
        raise();
        if (env_.overlayMapped) env_.overlayMapped();
    } else if (!visible && !parked && isVisible()) {
        QWidget::hide();
    }
}

void HighlightWindow::animateAlpha(double target, double seconds, std::function<void()> done) {
    // An overlay without boxes shows nothing at any alpha; fading it in then would only have the
    // compositor redraw the whole display at every step while the screen is being captured, and
    // leave the boxes that come later without a fade.
    if (target > fader_.alpha() && !hasContent_) {
        pendingFade_ = PendingFade{target, seconds, std::move(done)};
        return;
    }
    pendingFade_.reset();
    fader_.animate(target, seconds, std::move(done));
}

}  // namespace zendrik::views
