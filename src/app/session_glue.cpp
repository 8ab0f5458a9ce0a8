/*
 * Connects the ports a session works with to Qt, the capturer, the accessibility bus and the
 * browser bridge. Most methods only convert between the two sides' types and coordinates. Captures
 * are the exception: they run on the scheduler's capture queue and their results are posted to the
 * main thread. Sources that fail give an empty list, null or a failed result. The capturer and the
 * bridge are shared by the process, not owned here, and the ports and scheduler held by reference
 * must outlive these objects.
 */
#include "app/session_glue.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "bridge/chrome_bridge.h"
#include "platform/atspi/atspi_tree.h"
#include "platform/input/work_area.h"
#include "platform/input/x11_connection.h"
#include "screen/ax_text.h"
#include "screen/capturer.h"
#include "screen/change_watcher.h"
#include "screen/display_list.h"

namespace zendrik::app {

// ---- Displays

std::vector<Display> QtDisplayList::displays() const {
    // The capture adapter's list, so that display ids are the ones capture looks up.
    std::vector<Display> out;
    const auto main = port_.mainScreen();
    const auto all = port_.screens();
    const auto geometry = port_.geometry();
    // The work area of each monitor from the panels' struts, where the desktop declares them.
    xcb_connection_t* c = input::qtConnection();
    const auto struts = input::readStruts(c);
    // These stay zero without an X connection, and the platform's visible frame is then kept as it
    // is.
    double rootW = 0, rootH = 0;
    if (c) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        rootW = screen->width_in_pixels;
        rootH = screen->height_in_pixels;
    }
    auto add = [&](const PlatformScreen& s) {
        // Struts are in root pixels while frames are in global points, so the frame is turned to
        // pixels, cut there, and turned back.
        Rect visible = s.visibleFrame;
        if (!struts.empty() && rootH > 0)
            visible = geometry->globalFromPixels(
                input::monitorWorkArea(geometry->pixelsFromGlobal(s.frame), rootW, rootH, struts));
        out.push_back(Display{s.frame, visible, s.scale, Displays::displayID(s)});
    };
    // The main screen goes first, and the loop skips its equal in the full list so that it does
    // not appear twice.
    if (main) add(*main);
    for (const PlatformScreen& s : all)
        if (!main || !(s == *main)) add(s);
    return out;
}

Point QtDisplayList::pointerLocation() const {
    return port_.mouseLocation();
}

double QtDisplayList::primaryHeight() const {
    return port_.primaryHeight();
}

// ---- Capture

CaptureResult CaptureGlue::captureNow(const ScreenInfo& screen) {
    auto r = Capturer::shared().capture(screen, false, true);
    if (r.ok()) return CaptureResult::of(r.value());
    return CaptureResult::failed(r.error().description);
}

void CaptureGlue::capture(const ScreenInfo& screen, std::function<void(CaptureResult)> done) {
    captureThen(screen, {}, std::move(done));
}

void CaptureGlue::captureThen(const ScreenInfo& screen, std::function<void(const ImagePtr&)> taken,
                              std::function<void(CaptureResult)> done) {
    // The task keeps the scheduler's address and not `this`, so it does not need this object to
    // live until it runs. The scheduler must.
    Scheduler* s = &scheduler_;
    scheduler_.postSerial(
        Queues::capture, [s, screen, taken = std::move(taken), done = std::move(done)]() mutable {
            const double started = s->now();
            CaptureResult result = captureNow(screen);
            if (debugLogging())
                logDebug("Zendrik capture: display " + std::to_string(screen.index + 1) + " took " +
                         std::to_string(std::lround((s->now() - started) * 1000)) + " ms");
            // Kept apart because the result is moved into the posted task below, and `taken` still
            // needs the picture after that.
            ImagePtr image = result.ok() ? result.image : nullptr;
            // Posted before `taken` runs, so work done there does not hold up the result. The main
            // thread may therefore run `done` before `taken` has finished, or even begun. A failed
            // capture reaches `done` only.
            s->postMain(
                [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
            if (image && taken) taken(image);
        });
}

void CaptureGlue::willCaptureTogether(const std::vector<ScreenInfo>& screens) {
    Capturer::shared().prepare(screens);
}

// X11 and wlroots compositors let every client read the screen; only a session without a display
// server cannot.
bool CaptureGlue::isPermitted() const {
    // These are the names of Qt's platform plugins; another one, such as "offscreen", counts as
    // not permitted.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("wayland");
}

// ---- Accessibility

struct AccessibilityGlue::Impl {
    std::shared_ptr<AXTree> tree;
    std::shared_ptr<AXTree> pixels;  // connects to the bus when first used
};

// Both trees read the same bus, but only the first is given the conversions; the second keeps
// positions as reported.
AccessibilityGlue::AccessibilityGlue(std::function<Rect(const Rect&)> toPoints, AXWindowOrigin windowOrigin)
    : impl_(std::make_shared<Impl>(
          Impl{makeAtspiTree(std::move(toPoints), std::move(windowOrigin)), makeAtspiTree()})) {}

bool AccessibilityGlue::isTrusted() const {
    return impl_->tree && AXText::isTrusted(*impl_->tree);
}

std::vector<TextLinePtr> AccessibilityGlue::collect(std::int64_t pid, const std::vector<ScreenInfo>& screens,
                                                    double primaryHeight) {
    if (!impl_->tree) return {};
    return AXText::collect(impl_->tree, static_cast<int>(pid), screens, primaryHeight);
}

std::shared_ptr<AXTree> AccessibilityGlue::tree() const {
    return impl_->tree;
}

std::shared_ptr<AXTree> AccessibilityGlue::pixelTree() const {
    return impl_->pixels;
}

void AccessibilityGlue::setBoundsBudget(int calls) {
    // The count lives in AXText and not in this object, so it is not tied to one of the trees.
    AXText::boundsCallsLeft = calls;
}

// ---- Windows

std::vector<WindowInfo> WindowListGlue::windows() {
    std::vector<WindowInfo> out;
    auto content = port_.shareableContent();
    // A failed snapshot looks the same to the caller as a desktop without windows.
    if (!content.ok()) return out;
    const std::int64_t own = port_.ownProcessID();
    for (const ShareableWindow& w : content.value()->windows) {
        // Our own windows are left out, and so are frames without an area; the rest keep the
        // snapshot's order.
        if (w.processID == own || w.frame.width <= 0 || w.frame.height <= 0) continue;
        out.push_back(WindowInfo{w.windowID, toGlobal_(w.frame), w.processID});
    }
    return out;
}

std::string WindowListGlue::windowClass(std::uint32_t id) {
    return input::windowClass(input::qtConnection(), id);
}

// ---- Change watchers

namespace {
// Fits the screen module's watcher to the port's interface of the same name, which is why the
// member's type spells out its namespace.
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

namespace {
// The values are matched to fields by position, so their order must follow ChromeTabMatch's
// declaration. BrowserGlue::open repeats this list and BrowserGlue::search does the reverse; a new
// field has to be added in all three.
ChromeTabMatch chromeTab(const BrowserTab& t) {
    return ChromeTabMatch{t.tabId,   t.windowId, t.title, t.url,      t.active,       t.count,
                          t.snippet, t.socket,   t.index, t.tabCount, t.windowNumber, t.sleeping};
}
}  // namespace

ImagePtr iconFromBytes(const std::vector<std::uint8_t>& bytes, int maxSide) {
    if (bytes.empty()) return nullptr;
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    // Asks for the size without decoding the picture. Some formats cannot tell it in advance; the
    // size is then invalid and the limit below does not apply.
    const QSize size = reader.size();
    // An icon never needs more; a huge one is refused before it is decoded.
    if (size.isValid() && (size.width() > 4096 || size.height() > 4096)) return nullptr;
    QImage image = reader.read();
    if (image.isNull()) return nullptr;
    // Only shrinks, and keeps the proportions: with a `maxSide` of 64, 128 by 32 becomes 64 by 16,
    // while 32 by 32 stays as it is.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Brings each pixel to four bytes, which the row copy below counts on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    auto out = std::make_shared<Image>(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out->row(y), image.constScanLine(y), static_cast<std::size_t>(4 * image.width()));
    return out;
}

std::optional<BrowserTabDetails> BrowserGlue::details(const BrowserTab& tab, const std::string& query,
                                                      bool wordStart, bool caseSensitive) {
    ImagePtr favicon;
    // Answers whether the bytes decode and, on the way, keeps the decoded icon in `favicon`, so it
    // need not be decoded again for the result. It refers to a local and must not be kept beyond
    // this call.
    const auto isImage = [&favicon](const std::vector<std::uint8_t>& bytes) {
        favicon = iconFromBytes(bytes);
        return favicon != nullptr;
    };
    const auto d = ChromeBridge::details(chromeTab(tab), query, wordStart, caseSensitive, isImage);
    if (!d) return std::nullopt;
    // The decoded icon is handed on only if the bridge's answer includes one; otherwise the field
    // is null.
    return BrowserTabDetails{d->context, d->positions, d->count, d->favicon ? favicon : nullptr};
}

BrowserTabsResult BrowserGlue::search(const std::string& query, bool wordStart, bool caseSensitive) {
    const auto r = ChromeBridge::search(query, wordStart, caseSensitive);
    BrowserTabsResult out;
    // Passed on separately because an empty list alone cannot tell a missing connection from a
    // search without matches.
    out.connected = r.connected;
    for (const ChromeTabMatch& t : r.tabs)
        out.tabs.push_back(BrowserTab{t.tabId, t.windowId, t.title, t.url, t.active, t.count, t.snippet,
                                      t.socket, t.index, t.tabCount, t.windowNumber, t.sleeping});
    return out;
}

void BrowserGlue::open(const BrowserTab& t, const std::string& query) {
    ChromeBridge::open(ChromeTabMatch{t.tabId, t.windowId, t.title, t.url, t.active, t.count, t.snippet,
                                      t.socket, t.index, t.tabCount, t.windowNumber, t.sleeping},
                       query);
}

}  // namespace zendrik::app
