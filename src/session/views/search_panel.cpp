#include "session/views/search_panel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainterPath>
#include <QRegion>
#include <cmath>

#include "base/log.h"

namespace zendrik::views {

namespace {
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
    setFocusProxy(bar_.field());
}

SearchPanel::~SearchPanel() {
    bar_.setShortcutTarget(nullptr);
    bar_.hide();
    bar_.setParent(nullptr);
}

Rect SearchPanel::frame() const {
    const QRect g = geometry();
    return flipY(Rect(g.x(), g.y(), g.width(), g.height()), env_.primaryHeight());
}

void SearchPanel::setFrame(const Rect& frame, double seconds) {
    const QRect target = toQt(frame, env_.primaryHeight());
    if (resize_) resize_->stop();
    if (env_.panelPlaced) env_.panelPlaced(this, target);
    if (seconds <= 0 || env_.reduceMotion()) {
        setGeometry(target);
        return;
    }
    resize_ = new QPropertyAnimation(this, "geometry", this);
    resize_->setDuration(static_cast<int>(seconds * 1000));
    resize_->setEasingCurve(easeOut());
    resize_->setEndValue(target);
    resize_->start(QAbstractAnimation::DeleteWhenStopped);
}

void SearchPanel::setEventTarget(SessionEvents* target) {
    target_ = target;
    setAttribute(Qt::WA_TransparentForMouseEvents, target == nullptr);
    if (!target && bar_.field()->hasFocus()) bar_.field()->clearFocus();
}

void SearchPanel::makeKeyAndOrderFront() {
    if (!isVisible()) show();
    raise();
    activateWindow();
    if (env_.giveFocus) env_.giveFocus(this);
    bar_.field()->setFocus(Qt::ActiveWindowFocusReason);
}

void SearchPanel::orderOut() {
    hide();
}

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
    fader_.animate(target, seconds, std::move(done));
}

bool SearchPanel::performShortcut(const std::string& key, KeyModifiers modifiers) {
    return target_ && target_->performShortcut(key, modifiers);
}

void SearchPanel::changeEvent(QEvent* e) {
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
}

void SearchPanel::updateShape() {
    // Without a compositing manager the transparent corners would be black: cut them off.
    if (env_.compositing()) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 18, 18);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace zendrik::views
