#include "platform/x11/qt_display_list.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

namespace zendrik::x11 {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::optional<std::int64_t> nameAtom(const QString& name) {
    xcb_connection_t* c = qtConnection();
    if (!c || name.isEmpty()) return std::nullopt;
    QByteArray bytes = name.toUtf8();
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 1, static_cast<uint16_t>(bytes.size()), bytes.constData()), nullptr),
        &std::free);
    if (!r || r->atom == XCB_ATOM_NONE) return std::nullopt;
    return r->atom;
}

// The root rectangles of the RandR monitors, by name.
std::map<QString, Rect> monitorPixels() {
    std::map<QString, Rect> out;
    xcb_connection_t* c = qtConnection();
    if (!c) return out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr), &std::free);
    if (!monitors) return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        Reply<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr), &std::free);
        if (!name) continue;
        const QString n =
            QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        out[n] = Rect(it.data->x, it.data->y, it.data->width, it.data->height);
    }
    return out;
}

Rect rectOf(const QRect& r) {
    return Rect(r.x(), r.y(), r.width(), r.height());
}

// The screens as Qt places them and where the server has them; the primary's index.
DesktopGeometry readGeometry() {
    const auto pixels = monitorPixels();
    const QList<QScreen*> list = QGuiApplication::screens();
    std::vector<ScreenPlacement> screens;
    std::size_t primary = 0;
    for (QScreen* s : list) {
        if (s == QGuiApplication::primaryScreen()) primary = screens.size();
        const Rect points = rectOf(s->geometry());
        const auto it = pixels.find(s->name());
        // Without a monitor of that name (older servers), Qt's own rule: the corner where it is,
        // the size times the ratio.
        const double dpr = s->devicePixelRatio();
        screens.push_back({it != pixels.end() ? it->second
                                              : Rect(points.x, points.y, std::round(points.width * dpr),
                                                     std::round(points.height * dpr)),
                           points});
    }
    return DesktopGeometry(std::move(screens), primary);
}

PlatformScreen describe(QScreen* s, double primaryHeight) {
    PlatformScreen p;
    p.frame = flipY(rectOf(s->geometry()), primaryHeight);
    p.visibleFrame = flipY(rectOf(s->availableGeometry()), primaryHeight);
    p.scale = s->devicePixelRatio();
    p.screenNumber = nameAtom(s->name());
    p.name = s->name().toStdString();
    return p;
}

bool onGuiThread() {
    return qGuiApp && QThread::currentThread() == qGuiApp->thread();
}

}  // namespace

std::shared_ptr<const DesktopGeometry> QtDisplayList::geometry() const {
    std::lock_guard lock(mutex_);
    if (!onGuiThread()) return last_;
    // Qt follows the server's RandR changes: while its screens stay as they are, so do the monitors.
    std::vector<double> key;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        key.insert(key.end(), {double(g.x()), double(g.y()), double(g.width()), double(g.height()),
                               s->devicePixelRatio(), s == QGuiApplication::primaryScreen() ? 1.0 : 0.0,
                               double(qHash(s->name()))});
    }
    if (key != lastKey_ || !read_) {
        last_ = std::make_shared<const DesktopGeometry>(readGeometry());
        lastKey_ = std::move(key);
        read_ = true;
    }
    return last_;
}

double QtDisplayList::primaryHeight() const {
    return geometry()->primaryHeight();
}

std::vector<PlatformScreen> QtDisplayList::screens() const {
    std::vector<PlatformScreen> out;
    const double h = primaryHeight();
    for (QScreen* s : QGuiApplication::screens()) out.push_back(describe(s, h));
    return out;
}

std::optional<PlatformScreen> QtDisplayList::mainScreen() const {
    QScreen* p = QGuiApplication::primaryScreen();
    if (!p) return std::nullopt;
    return describe(p, primaryHeight());
}

Point QtDisplayList::mouseLocation() const {
    QPoint p = QCursor::pos();
    return flipY(Point{double(p.x()), double(p.y())}, primaryHeight());
}

}  // namespace zendrik::x11
