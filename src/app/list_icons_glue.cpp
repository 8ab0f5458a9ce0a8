/*
 * Finds the icons for result rows and returns them as the app's own Image type. For an application
 * it asks the window callback first, then turns the window's class into an icon name and looks
 * that up; a step that yields nothing falls through to the next, and null means no source had an
 * icon. Theme lookups go through themeIcon and, like the drawn clock, end in imageOf, which copies
 * the pixels out of Qt.
 */
#include "app/list_icons_glue.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <cstring>

namespace zendrik::app {

namespace {

constexpr int kIconPixels = 48;  // rows show 24 points: sharp at a scale of 2

ImagePtr imageOf(const QImage& source) {
    if (source.isNull()) return nullptr;
    // The conversion guarantees four bytes a pixel and alpha not premultiplied, whatever the
    // source had. The copy below relies on that, and goes row by row because the two images may
    // pad their rows differently.
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);  // B, G, R, A in memory
    auto out = std::make_shared<Image>(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(out->row(y), img.constScanLine(y), static_cast<std::size_t>(4 * img.width()));
    return out;
}

ImagePtr themeIcon(const QString& name, int pixels) {
    const QIcon icon = name.startsWith('/') ? QIcon(name) : QIcon::fromTheme(name);
    if (icon.isNull()) return nullptr;
    return imageOf(icon.pixmap(pixels, pixels).toImage());
}

}  // namespace

ImagePtr ListIconsGlue::applicationIcon(std::int64_t, std::uint32_t windowID) {
    if (windowIcon_)
        if (ImagePtr own = windowIcon_(windowID, kIconPixels)) return own;
    if (!windowClass_) return nullptr;
    const auto [instance, klass] = windowClass_(windowID);
    const std::string name = names_.iconName(instance, klass);
    if (name.empty()) return nullptr;
    return themeIcon(QString::fromStdString(name), kIconPixels);
}

ImagePtr ListIconsGlue::browserIcon() {
    for (const char* name : {"google-chrome", "chromium"})
        if (ImagePtr icon = themeIcon(QString::fromLatin1(name), kIconPixels)) return icon;
    return nullptr;
}

ImagePtr ListIconsGlue::recentIcon() {
    if (ImagePtr icon = themeIcon(QStringLiteral("document-open-recent"), 32)) return icon;
    // A clock with an arrow around it; the row tints it.
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: the arc starts
    // at 120° and sweeps 300° to 420°, which is 60°, leaving a gap at the top.
    p.drawArc(QRectF(4, 4, 24, 24), 120 * 16, 300 * 16);
    p.drawLine(QPointF(16, 16), QPointF(16, 9.5));
    p.drawLine(QPointF(16, 16), QPointF(20.5, 19));
    p.setBrush(Qt::black);
    const QPointF tip(7.2, 7.6);
    p.drawPolygon(QPolygonF({tip + QPointF(-3.5, -1), tip + QPointF(2.5, -3), tip + QPointF(1.2, 3)}));
    p.end();
    return imageOf(img);
}

}  // namespace zendrik::app
