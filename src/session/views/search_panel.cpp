/*
 * Shows the bar in a frameless top-level window and keeps a second window with its shadow in step
 * with it. Geometry set by setFrame comes back as move and resize events, which fit the bar, cut
 * the window's shape and place the shadow, so an animated resize carries the shadow along. The
 * shadow is created when a visible panel first needs it under a compositing manager, and it
 * follows the panel's opacity, stacking and hiding. Shortcuts from the bar and the loss of the
 * keyboard are passed to the event target while one is set.
 */
#include "session/views/search_panel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <cmath>

#include "base/log.h"

namespace zendrik::views {

namespace {

// Matches the radius SearchBar::drawBackground uses; the two must change together, or the mask and
// the shadow would not follow the painted corners.
constexpr int kCornerRadius = 18;
// The shadow: black, soft over kShadowBlur points, kShadowOffset points lower than the panel.
constexpr int kShadowBlur = 18;
constexpr int kShadowOffset = 6;
constexpr double kShadowOpacity = 0.28;

// A translucent window under the panel that draws its soft shadow; it takes no input and no
// focus, so clicks beside the bar reach the windows below.
class ShadowWindow : public QWidget {
  public:
    ShadowWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowTransparentForInput | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setWindowTitle(QStringLiteral("Zendrik search shadow"));
        // Starts invisible; updateShape copies the panel's opacity before the window is shown.
        setWindowOpacity(0);
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        // Nothing is drawn where the panel covers the shadow: the window's shape leaves that out,
        // so that the compositing manager does not blend a second window under all of the panel
        // each time the panel changes (the rounded corners stay in, the shadow shows there).
        const QRect panel = rect().adjusted(kShadowBlur, kShadowBlur, -kShadowBlur, -kShadowBlur);
        // Two crossing bands are cut out. For a panel of 540 by 52 the window is 576 by 88, and
        // the bands are 504 by 52 and 540 by 16, which leaves the four 18 by 18 corner squares of
        // the panel in the shape.
        QRegion shape(rect());
        shape -= QRegion(panel.adjusted(kCornerRadius, 0, -kCornerRadius, 0));
        shape -= QRegion(panel.adjusted(0, kCornerRadius, 0, -kCornerRadius));
        setMask(shape);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF panel = QRectF(rect()).adjusted(kShadowBlur, kShadowBlur, -kShadowBlur, -kShadowBlur);
        // Nothing under the panel itself (its fill is slightly translucent).
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath inner;
        inner.addRoundedRect(panel, kCornerRadius, kCornerRadius);
        // The mask still contains the corner squares, so this clip keeps the shadow out of the
        // rounded part of the panel inside them.
        p.setClipPath(outside.subtracted(inner));
        // Rings from the offset panel outwards, fading with the square of the distance.
        p.setPen(Qt::NoPen);
        const QRectF base = panel.translated(0, kShadowOffset);
        for (int i = kShadowBlur; i >= 0; --i) {
            // The rings overlap, so darkness adds up towards the panel. The widest, i = 18, has t
            // = 1/19 and is barely visible; the innermost has t = 1 and an opacity of 0.28 / 6,
            // about 0.047.
            const double t = 1.0 - double(i) / (kShadowBlur + 1);
            QPainterPath ring;
            ring.addRoundedRect(base.adjusted(-i, -i, i, i), kCornerRadius + i, kCornerRadius + i);
            p.setBrush(QColor::fromRgbF(0, 0, 0, kShadowOpacity * t * t / 6));
            p.drawPath(ring);
        }
    }
};

// Turns a y-up global rectangle into Qt's y-down coordinates on whole points. frame() applies the
// same flip the other way, so it returns the rounded values, not the fractions given to setFrame.
QRect toQt(const Rect& global, double primaryHeight) {
    const Rect r = flipY(global, primaryHeight);
    return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                 static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}
}  // namespace

SearchPanel::SearchPanel(SearchBar& bar, const ViewEnvironment& env)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      bar_(bar),
      env_(env),
      fader_(this) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Zendrik Search"));
    setWindowOpacity(0);
    resize(540, 52);
    bar_.setParent(this);
    bar_.setGeometry(rect());
    bar_.show();
    bar_.setShortcutTarget(this);
    // Focus given to the panel itself ends up in the query field.
    setFocusProxy(bar_.field());
}

SearchPanel::~SearchPanel() {
    // The fader was built on the raw pointer of the shadow window, so it goes first.
    shadowFader_.reset();
    shadow_.reset();
    bar_.setShortcutTarget(nullptr);
    bar_.hide();
    // The bar is held by reference and belongs to someone else; left as a child, it would be
    // deleted by QWidget's destructor.
    bar_.setParent(nullptr);
}

Rect SearchPanel::frame() const {
    const QRect g = geometry();
    return flipY(Rect(g.x(), g.y(), g.width(), g.height()), env_.primaryHeight());
}

void SearchPanel::setFrame(const Rect& frame, double seconds) {
    const QRect target = toQt(frame, env_.primaryHeight());
    // A running resize must stop first, or two animations would write the geometry in turn.
    if (resize_) resize_->stop();
    if (env_.panelPlaced) env_.panelPlaced(this, target);
    if (seconds <= 0 || env_.reduceMotion()) {
        setGeometry(target);
        return;
    }
    resize_ = new QPropertyAnimation(this, "geometry", this);
    resize_->setDuration(static_cast<int>(seconds * 1000));
    resize_->setEasingCurve(easeOut());
    // No start value is set, so Qt starts from the current geometry, and a resize interrupted
    // halfway continues from where it stands.
    resize_->setEndValue(target);
    resize_->start(QAbstractAnimation::DeleteWhenStopped);
}

// Without a target the panel ignores the mouse and gives up the field's focus, so nothing is typed
// into a bar nobody listens to.
void SearchPanel::setEventTarget(SessionEvents* target) {
    target_ = target;
    setAttribute(Qt::WA_TransparentForMouseEvents, target == nullptr);
    if (!target && bar_.field()->hasFocus()) bar_.field()->clearFocus();
}

// The order matters: the window has to be shown before it can be raised and activated, and the
// field takes the focus last. A window that bypasses the window manager is not given the keyboard
// by it, hence the explicit requests.
void SearchPanel::makeKeyAndOrderFront() {
    if (!isVisible()) show();
    orderAbove();
    activateWindow();
    if (env_.giveFocus) env_.giveFocus(this);
    bar_.field()->setFocus(Qt::ActiveWindowFocusReason);
}

void SearchPanel::orderOut() {
    hide();
}

// True means the field had the focus and was given the action, even if nothing changed, as with
// undo on an empty history.
bool SearchPanel::sendStandardAction(StandardAction action) {
    QLineEdit* f = bar_.field();
    if (!f->hasFocus()) return false;
    switch (action) {
        case StandardAction::copy:
            f->copy();
            break;
        case StandardAction::cut:
            f->cut();
            break;
        case StandardAction::paste:
            f->paste();
            break;
        case StandardAction::selectAll:
            f->selectAll();
            break;
        case StandardAction::undo:
            f->undo();
            break;
        case StandardAction::redo:
            f->redo();
            break;
    }
    return true;
}

void SearchPanel::animateAlpha(double target, double seconds, std::function<void()> done) {
    // `done` goes to the panel's fader alone; handing it to both would run it twice.
    fader_.animate(target, seconds, std::move(done));
    if (shadowFader_) shadowFader_->animate(target, seconds, nullptr);
}

void SearchPanel::orderAbove() {
    // The shadow is raised first so that the panel ends up above it.
    if (shadow_ && shadow_->isVisible()) shadow_->raise();
    raise();
}

QWidget* SearchPanel::shadowWindow() const {
    return shadow_.get();
}

bool SearchPanel::performShortcut(const std::string& key, KeyModifiers modifiers) {
    return target_ && target_->performShortcut(key, modifiers);
}

void SearchPanel::changeEvent(QEvent* e) {
    // ActivationChange also arrives when the panel gains the keyboard, so the current state is
    // checked.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && target_) {
        // The options menu takes the keyboard while it runs; that is not a click elsewhere.
        if (!QApplication::activePopupWidget()) {
            logDebug("Zendrik search bar: lost the keyboard");
            target_->panelDidResignKey();
        }
    }
    QWidget::changeEvent(e);
}

void SearchPanel::resizeEvent(QResizeEvent*) {
    bar_.setGeometry(rect());
    updateShape();
    // updateShape returns early for a hidden panel, so an existing shadow is placed here in that
    // case too.
    placeShadow();
}

void SearchPanel::moveEvent(QMoveEvent*) {
    placeShadow();
}

void SearchPanel::showEvent(QShowEvent*) {
    updateShape();
}

void SearchPanel::hideEvent(QHideEvent*) {
    // The shadow is a top-level window of its own and would stay on screen without this.
    if (shadow_) shadow_->hide();
}

void SearchPanel::updateShape() {
    if (!env_.compositing()) {
        // The transparent corners would be black: cut them off. No shadow can be drawn.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
        if (shadow_) shadow_->hide();
        return;
    }
    // Removes the mask left from a time without compositing, which would cut the smooth corners
    // hard.
    clearMask();
    if (!isVisible() || !env_.shadowWindow) return;
    if (!shadow_) {
        shadow_ = std::make_unique<ShadowWindow>();
        shadowFader_ = std::make_unique<WindowFader>(shadow_.get());
    }
    // A shadow shown in the middle of a fade starts at the panel's present opacity.
    shadow_->setWindowOpacity(windowOpacity());
    placeShadow();
    if (!shadow_->isVisible()) shadow_->show();
    orderAbove();
}

void SearchPanel::placeShadow() {
    if (!shadow_) return;
    // Widens the panel's rectangle by the margin ShadowWindow takes off again when it draws: 540
    // by 52 at (100, 200) gives 576 by 88 at (82, 182).
    shadow_->setGeometry(geometry().adjusted(-kShadowBlur, -kShadowBlur, kShadowBlur, kShadowBlur));
}

}  // namespace zendrik::views
