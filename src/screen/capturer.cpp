/*
 * Turns a request for a picture of one display into calls on the capture port. A capture builds a
 * filter from a snapshot of the desktop's content, then asks the port for an image at the
 * display's pixel size. Callers share the snapshot, which is fetched again once it is too old or
 * lacks what a filter needs. One lock guards the port pointer and the snapshot, and it is released
 * before the port's blocking calls so that captures can run side by side.
 */
#include "screen/capturer.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace zendrik {
namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const ShareableDisplay* findDisplay(const ShareableContent& content, std::uint32_t displayID) {
    for (const auto& d : content.displays)
        if (d.displayID == displayID) return &d;
    return nullptr;
}

bool listsApplication(const ShareableContent& content, std::int64_t pid) {
    return std::any_of(content.applications.begin(), content.applications.end(),
                       [&](const ShareableApplication& a) { return a.processID == pid; });
}

// The value -1 also marks windows whose owner is not known, so a negative own id never enters the
// exclusion list.
ContentFilter makeFilter(const ShareableDisplay& display, const ShareableContent& content,
                         std::int64_t ownPid, bool excludeOwnApp) {
    ContentFilter f;
    f.display = display;
    (void)content;
    // By process id, not by the snapshot's list: a window of ours that opened after the snapshot
    // is left out as well.
    if (excludeOwnApp && ownPid >= 0) f.excludedProcessIDs.push_back(ownPid);
    return f;
}

}  // namespace

Capturer& Capturer::shared() {
    static Capturer instance;
    return instance;
}

Capturer::Capturer(CapturePort* port, Clock now)
    : port_(port),
      now_(now ? std::move(now) : Clock(steadySeconds)),
      cachedAt_(-std::numeric_limits<double>::infinity()) {}

// The port is not owned and must outlive every call that has already copied its pointer. The
// snapshot goes too, because its displays were reported by the previous port.
void Capturer::setPort(CapturePort* port) {
    std::lock_guard guard(lock_);
    port_ = port;
    cached_.reset();
}

void Capturer::invalidate() {
    std::lock_guard guard(lock_);
    cached_.reset();
}

CaptureExpected<ShareableContentPtr> Capturer::content(bool refresh) {
    CapturePort* port;
    {
        std::lock_guard guard(lock_);
        // With a lifetime of 60, a snapshot aged 59.9 seconds is reused and one aged exactly 60 is
        // fetched again.
        if (!refresh && cached_ && now_() - cachedAt_ < cacheLifetime) return cached_;
        port = port_;
    }
    if (!port)
        return CaptureError{CaptureError::Kind::platform, "screen capture is not available on this desktop"};
    // The desktop is asked outside the lock: captures of other displays go on meanwhile.
    auto fetched = port->shareableContent();
    if (!fetched) return fetched;
    if (!fetched.value())
        return CaptureError{CaptureError::Kind::platform, "the desktop returned no content"};
    std::lock_guard guard(lock_);
    // Reached only with a usable snapshot: a failed fetch returns earlier and leaves the cached
    // one and its time as they were.
    cached_ = fetched.value();
    cachedAt_ = now_();
    return fetched;
}

CaptureExpected<ContentFilter> Capturer::filter(const ScreenInfo& screen, bool requireOwnApp,
                                                bool excludeOwnApp) {
    CapturePort* port;
    {
        std::lock_guard guard(lock_);
        port = port_;
    }
    std::int64_t ownPid = port ? port->ownProcessID() : -1;

    auto content = this->content(false);
    if (!content) return content.error();
    // Points into the snapshot that `content` holds, so it has to be looked up again once
    // `content` is replaced below.
    const ShareableDisplay* display = findDisplay(**content, screen.displayID);
    if (display && (!requireOwnApp || listsApplication(**content, ownPid)))
        return makeFilter(*display, **content, ownPid, excludeOwnApp);

    // The display may be newer than the snapshot, or this application may not have been listed
    // yet. After this one refresh only a missing display is an error; an application still not
    // listed does not fail the call.
    content = this->content(true);
    if (!content) return content.error();
    display = findDisplay(**content, screen.displayID);
    if (!display)
        return CaptureError{
            Failure::displayNotFound,
            "no display with identifier " + std::to_string(screen.displayID) + " on this desktop"};
    return makeFilter(*display, **content, ownPid, excludeOwnApp);
}

CaptureExpected<ImagePtr> Capturer::capture(const ScreenInfo& screen, bool requireOwnApp,
                                            bool excludeOwnApp) {
    auto f = filter(screen, requireOwnApp, excludeOwnApp);
    if (!f) return f.error();
    CaptureConfiguration config{screen.pixelWidth(), screen.pixelHeight(), false};
    if (config.width <= 0 || config.height <= 0)
        return CaptureError{CaptureError::Kind::platform, "the display has no pixels to capture"};
    CapturePort* port;
    {
        std::lock_guard guard(lock_);
        port = port_;
    }
    if (!port)
        return CaptureError{CaptureError::Kind::platform, "screen capture is not available on this desktop"};
    auto image = port->captureImage(*f, config);
    // Port errors pass through unchanged. A success without pixels becomes an error, so callers
    // may use the image of a successful result without a null check.
    if (image && (!image.value() || image.value()->isEmpty()))
        return CaptureError{CaptureError::Kind::platform, "the desktop returned an empty image"};
    return image;
}

void Capturer::prepare(const std::vector<ScreenInfo>& screens) {
    CapturePort* port;
    {
        std::lock_guard guard(lock_);
        port = port_;
    }
    if (!port || screens.size() < 2) return;
    std::vector<std::uint32_t> ids;
    for (const ScreenInfo& s : screens) ids.push_back(s.displayID);
    port->prepareCaptures(ids);
}

// What remains afterwards is the snapshot, which later captures reuse while it is fresh.
void Capturer::warmUp(const ScreenInfo& screen) {
    (void)capture(screen, false, true);
}

}  // namespace zendrik
