/*
 * Paints a magnifier with a chevron and reports a left press through onPress. Three flags,
 * hovering_, highlighted_ and accented_, hold the state: the event handlers and setAccented change
 * them and ask for a redraw, and paintEvent draws from them and the palette. A press does its
 * whole work in mousePressEvent, without the base class's handling of presses and clicks.
 */
#include "session/views/menu_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "base/l10n.h"

namespace zendrik::views {

MenuButton::MenuButton(QWidget* parent) : QAbstractButton(parent) {
    setAccessibleName(QString::fromStdString(L("Search options")));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
}

void MenuButton::setAccented(bool on) {
    if (accented_ == on) return;
    accented_ = on;
    update();
}

void MenuButton::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void MenuButton::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

void MenuButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    highlighted_ = true;
    // Draws the pressed look at once: update() would wait for the event loop, and onPress may not
    // return until a menu has closed.
    repaint();
    if (onPress) onPress();
    highlighted_ = false;
    // The pointer may have moved away while onPress ran, so hovering is taken from where it is
    // now.
    hovering_ = rect().contains(mapFromGlobal(QCursor::pos()));
    update();
}

void MenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor label = palette().color(QPalette::WindowText);
    if (highlighted_ || hovering_) {
        QColor fill = label;
        fill.setAlphaF(highlighted_ ? 0.16f : 0.08f);
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(bg, fill);
    }
    QColor tint = accented_ ? palette().color(QPalette::Highlight) : label;
    if (!accented_) tint.setAlphaF(0.55f);  // secondary label colour

    // A 17-point magnifier, then 2 points to its right an 8-point chevron, 1 point lower.
    const double magnifier = 17, chevron = 8, gap = 2;
    const double glyphWidth = magnifier + gap + chevron;
    // At the hinted 40 × 28 the glyph is 27 wide, so x0 is 6.5, cy is 14 and the chevron starts at
    // 25.5.
    const double x0 = (width() - glyphWidth) / 2, cy = height() / 2.0;
    QPen pen(tint, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double r = 5.5;
    const QPointF c(x0 + 1 + r, cy - 1.5);
    p.drawEllipse(c, r, r);
    // The handle leaves the lens at 45 degrees: 5.5 × 0.7071 is about 3.9 right of and below its
    // centre.
    const double d = r * 0.7071;
    p.drawLine(QPointF(c.x() + d + 0.5, c.y() + d + 0.5), QPointF(x0 + magnifier - 1.5, cy + 6.5));
    pen.setWidthF(1.8);
    p.setPen(pen);
    const double chevronX = x0 + magnifier + gap, chevronY = cy + 1;
    QPainterPath v;
    v.moveTo(chevronX + 0.5, chevronY - 2);
    v.lineTo(chevronX + chevron / 2, chevronY + 2);
    v.lineTo(chevronX + chevron - 0.5, chevronY - 2);
    p.drawPath(v);
}

}  // namespace zendrik::views
