/*
 * Paints the status and tab pictures with QPainter calls. StatusIcon::show() stores the state and
 * keeps a timer running only while that state is checking; each tick advances angle_, and both
 * routes end in update(), after which Qt calls paintEvent(). That method reads state_ and angle_
 * without changing them. tabIcon() shares nothing with the widget and returns a finished QIcon.
 */
#include "settingswindow/views/status_icon.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <cmath>
#include <numbers>

namespace zendrik::views {

StatusIcon::StatusIcon(QWidget* parent) : QWidget(parent), spin_(new QTimer(this)) {
    setFixedSize(16, 16);
    // Twelve steps of 30 degrees at 80 ms make one turn in 960 ms. The step equals the spacing of
    // the spokes in paintEvent(), so each tick moves the pattern on by exactly one spoke.
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

// Hides the inherited QWidget::show() for calls made through a StatusIcon, so making the widget
// visible that way needs the base-class name.
void StatusIcon::show(StatusState state, const QString& text) {
    state_ = state;
    setAccessibleName(text);
    setToolTip(text);
    if (state == StatusState::checking)
        spin_->start();
    else
        spin_->stop();
    update();
}

bool StatusIcon::spinning() const {
    return spin_->isActive();
}

void StatusIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves a 13 by 13 box, so the outline of the off circle, which reaches 0.65 beyond
    // it, is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const QColor text = palette().color(QPalette::WindowText);
    switch (state_) {
        case StatusState::good: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(52, 199, 89));
            p.drawEllipse(r);
            QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(tick);
            p.setBrush(Qt::NoBrush);
            QPainterPath path;
            path.moveTo(4.6, 8.3);
            path.lineTo(7.0, 10.6);
            path.lineTo(11.4, 5.6);
            p.drawPath(path);
            break;
        }
        case StatusState::missing: {
            QPainterPath tri;
            tri.moveTo(8, 1.5);
            tri.lineTo(15, 14.5);
            tri.lineTo(1, 14.5);
            tri.closeSubpath();
            p.setPen(QPen(QColor(255, 149, 0), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(QColor(255, 149, 0));
            p.drawPath(tri);
            p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 5.8), QPointF(8, 10));
            p.drawPoint(QPointF(8, 12.4));
            break;
        }
        case StatusState::off: {
            QColor tertiary = text;
            tertiary.setAlphaF(0.3f);
            p.setPen(QPen(tertiary, 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r);
            break;
        }
        case StatusState::checking: {
            // Twelve spokes, the leading one darkest.
            p.translate(8, 8);
            for (int i = 0; i < 12; ++i) {
                QColor c = text;
                // Alpha rises from about 0.21 for i = 0 to 0.85 for i = 11, the spoke furthest
                // along in the clockwise turn.
                c.setAlphaF(static_cast<float>(0.15 + 0.7 * ((i + 1) / 12.0)));
                // Rotations add up, so each spoke has to start from the saved, centred transform.
                p.save();
                p.rotate(angle_ + i * 30);
                p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
                p.restore();
            }
            break;
        }
    }
}

// Any symbol other than "gearshape" gets the magnifying glass.
QIcon tabIcon(std::string_view symbol, const QColor& color) {
    QIcon icon;
    for (int size : {24, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Both sizes are drawn in the same 24-unit coordinates; the 48-pixel pixmap doubles them.
        p.scale(size / 24.0, size / 24.0);
        if (symbol == "gearshape") {
            QPainterPath gear;
            constexpr int teeth = 8;
            for (int i = 0; i < teeth * 2; ++i) {
                // Alternating outer and inner arcs make the teeth.
                const double a0 = i * std::numbers::pi / teeth;
                // Each a1 is the next step's a0, so the line joining two steps runs radially
                // between 10 and 7.8 and forms the side of a tooth.
                const double a1 = (i + 1) * std::numbers::pi / teeth;
                const double radius = i % 2 == 0 ? 10.0 : 7.8;
                const QPointF from(12 + radius * std::cos(a0), 12 + radius * std::sin(a0));
                if (i == 0)
                    gear.moveTo(from);
                else
                    gear.lineTo(from);
                gear.lineTo(12 + radius * std::cos(a1), 12 + radius * std::sin(a1));
            }
            gear.closeSubpath();
            gear.addEllipse(QPointF(12, 12), 3.4, 3.4);
            // Odd-even filling turns the inner circle into a hole.
            gear.setFillRule(Qt::OddEvenFill);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(gear);
        } else {
            p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
            p.drawLine(QPointF(14.8, 14.8), QPointF(20.5, 20.5));
        }
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace zendrik::views
