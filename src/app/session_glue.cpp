#include "app/session_glue.h"

#include <cmath>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "bridge/chrome_bridge.h"
#include "platform/atspi/atspi_tree.h"
#include "screen/ax_text.h"
#include "screen/capturer.h"
#include "screen/change_watcher.h"

namespace zendrik::app {

namespace {

Rect fromQt(const QRect& r) { return Rect(r.x(), r.y(), r.width(), r.height()); }

double qtPrimaryHeight() {
    const auto screens = QGuiApplication::screens();
    for (QScreen* s : screens)
        if (s->geometry().topLeft() == QPoint(0, 0)) return s->geometry().height();
    return screens.isEmpty() ? 0 : screens.front()->geometry().height();
}

}  // namespace

// ---- Displays

std::vector<Display> QtDisplayList::displays() const {
    std::vector<Display> out;
    const double ph = qtPrimaryHeight();
    QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&](QScreen* s) {
        Display d;
        d.frame = flipY(fromQt(s->geometry()), ph);
        d.visibleFrame = flipY(fromQt(s->availableGeometry()), ph);
        d.scale = s->devicePixelRatio();
        d.displayID = static_cast<std::uint32_t>(qHash(s->name()));
        out.push_back(d);
    };
    if (primary) add(primary);
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) add(s);
    return out;
}

Point QtDisplayList::pointerLocation() const {
    const QPoint p = QCursor::pos();
    return flipY(Point{static_cast<double>(p.x()), static_cast<double>(p.y())}, qtPrimaryHeight());
}

double QtDisplayList::primaryHeight() const { return qtPrimaryHeight(); }

// ---- Capture

CaptureResult CaptureGlue::captureNow(const ScreenInfo& screen) {
    auto r = Capturer::shared().capture(screen, false, true);
    if (r.ok()) return CaptureResult::of(r.value());
    return CaptureResult::failed(r.error().description);
}

void CaptureGlue::capture(const ScreenInfo& screen, std::function<void(CaptureResult)> done) {
    Scheduler* s = &scheduler_;
    scheduler_.postBackground([s, screen, done = std::move(done)]() mutable {
        CaptureResult result = captureNow(screen);
        s->postMain([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

// X11 lets every client read the screen; only a session without a display server cannot.
bool CaptureGlue::isPermitted() const { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// ---- Accessibility

struct AccessibilityGlue::Impl {
    std::shared_ptr<AXTree> tree = makeAtspiTree();
};

AccessibilityGlue::AccessibilityGlue() : impl_(std::make_shared<Impl>()) {}

bool AccessibilityGlue::isTrusted() const { return impl_->tree && AXText::isTrusted(*impl_->tree); }

std::vector<TextLinePtr> AccessibilityGlue::collect(std::int64_t pid, const std::vector<ScreenInfo>& screens,
                                                    double primaryHeight) {
    if (!impl_->tree) return {};
    return AXText::collect(impl_->tree, static_cast<int>(pid), screens, primaryHeight);
}

void AccessibilityGlue::setBoundsBudget(int calls) { AXText::boundsCallsLeft = calls; }

// ---- Change watchers

namespace {
class WatcherGlue : public ChangeWatcher {
public:
    WatcherGlue(const ScreenInfo& screen, ChangeCallback cb) : w_(screen, std::move(cb)) {}
    void start() override { w_.start(); }
    void stop() override { w_.stop(); }

private:
    screen::ChangeWatcher w_;
};
}  // namespace

std::unique_ptr<ChangeWatcher> WatchersGlue::make(const ScreenInfo& screen, ChangeCallback onChange) {
    return std::make_unique<WatcherGlue>(screen, std::move(onChange));
}

// ---- Browser tabs

BrowserTabsResult BrowserGlue::search(const std::string& query, bool wordStart, bool caseSensitive) {
    const auto r = ChromeBridge::search(query, wordStart, caseSensitive);
    BrowserTabsResult out;
    out.connected = r.connected;
    for (const ChromeTabMatch& t : r.tabs)
        out.tabs.push_back(BrowserTab{t.tabId, t.windowId, t.title, t.url, t.active, t.count, t.snippet, t.socket,
                                      t.index, t.tabCount, t.windowNumber, t.sleeping});
    return out;
}

}  // namespace zendrik::app
