#include "platform/x11/qt_display_list.h"

#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <memory>

namespace zendrik::x11 {
namespace {

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::optional<std::int64_t> nameAtom(const QString& name) {
    xcb_connection_t* c = qtConnection();
    if (!c || name.isEmpty()) return std::nullopt;
    QByteArray bytes = name.toUtf8();
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 1, static_cast<uint16_t>(bytes.size()), bytes.constData()), nullptr),
        &std::free);
    if (!r || r->atom == XCB_ATOM_NONE) return std::nullopt;
    return r->atom;
}

// The height of the screen at the top-left origin (0, 0), else the primary screen's.
double originHeight() {
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().topLeft() == QPoint(0, 0)) return s->geometry().height();
    QScreen* p = QGuiApplication::primaryScreen();
    return p ? p->geometry().height() : 0;
}

Rect global(const QRect& r, double primaryHeight) {
    return flipY(Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())}, primaryHeight);
}

PlatformScreen describe(QScreen* s, double primaryHeight) {
    PlatformScreen p;
    p.frame = global(s->geometry(), primaryHeight);
    p.visibleFrame = global(s->availableGeometry(), primaryHeight);
    p.scale = s->devicePixelRatio();
    p.screenNumber = nameAtom(s->name());
    p.name = s->name().toStdString();
    return p;
}

}  // namespace

std::vector<PlatformScreen> QtDisplayList::screens() const {
    std::vector<PlatformScreen> out;
    double h = originHeight();
    for (QScreen* s : QGuiApplication::screens()) out.push_back(describe(s, h));
    return out;
}

std::optional<PlatformScreen> QtDisplayList::mainScreen() const {
    QScreen* p = QGuiApplication::primaryScreen();
    if (!p) return std::nullopt;
    return describe(p, originHeight());
}

Point QtDisplayList::mouseLocation() const {
    QPoint p = QCursor::pos();
    return flipY(Point{double(p.x()), double(p.y())}, originHeight());
}

}  // namespace zendrik::x11
