/*
 * Answers questions about outputs, windows, focus and the pointer from two sources: the Wayland
 * connection gives the outputs, sway's IPC the rest. The outputs are kept as an immutable Layout
 * that is replaced whole on a change, while windows, workspaces and focus are asked of sway afresh
 * at each call. The port classes hold a reference to one SwayDesktop, which must outlive them, and
 * turn its layout coordinates into global points where their port wants those. Without IPC the
 * queries come back empty and the display list falls back on the outputs alone.
 */
#include "platform/wayland/sway_desktop.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <limits>

#include "base/log.h"

namespace zendrik::wayland {

std::uint32_t displayIDOf(const std::string& outputName) {
    // FNV-1a over the name.
    std::uint32_t h = 2166136261u;
    // Read as unsigned, a UTF-8 byte such as 0xC3 is mixed in as 195; a signed char would be
    // sign-extended, flip the upper bits as well and give another ID.
    for (unsigned char c : outputName) {
        h ^= c;
        h *= 16777619u;
    }
    return h ? h : 1;
}

// ---- Layout

Layout Layout::of(std::vector<OutputInfo> outputs) {
    Layout l;
    auto primary = std::find_if(outputs.begin(), outputs.end(),
                                [](const OutputInfo& o) { return o.x == 0 && o.y == 0; });
    // Rotating only up to the primary keeps the order of the others: A, B, P, C becomes P, A, B,
    // C.
    if (primary != outputs.end() && primary != outputs.begin())
        std::rotate(outputs.begin(), primary, primary + 1);
    // This is the bottom edge, not just the height: a first output at y = 200 that is 1080 high
    // gives 1280. With no outputs it stays 0.
    if (!outputs.empty()) l.primaryHeight = outputs.front().y + outputs.front().height;
    l.outputs = std::move(outputs);
    return l;
}

const OutputInfo* Layout::byID(std::uint32_t displayID) const {
    for (const OutputInfo& o : outputs)
        if (displayIDOf(o.name) == displayID) return &o;
    return nullptr;
}

const OutputInfo* Layout::byName(const std::string& name) const {
    for (const OutputInfo& o : outputs)
        if (o.name == name) return &o;
    return nullptr;
}

const OutputInfo* Layout::at(Point p) const {
    const OutputInfo* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const OutputInfo& o : outputs) {
        const Rect r = rectOf(o);
        if (r.contains(p)) return &o;
        // The distance along an axis is 0 while the point lies between the two edges. For an
        // output from x = 0 to 1920, a point at x = 2000 gives max(-2000, 0, 80) = 80. Squares are
        // enough to compare, and on a tie the earlier output stays. The result is null only when
        // no output gave a finite distance, as with an empty list.
        const double dx = std::max({r.minX() - p.x, 0.0, p.x - r.maxX()});
        const double dy = std::max({r.minY() - p.y, 0.0, p.y - r.maxY()});
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = &o;
        }
    }
    return best;
}

Rect Layout::bounds() const {
    Rect r;
    for (const OutputInfo& o : outputs) r = r.united(rectOf(o));
    return r;
}

// ---- SwayDesktop

SwayDesktop::SwayDesktop() : connection_(std::make_unique<Connection>()) {
    if (connection_->ok()) {
        notifier_ = new QSocketNotifier(connection_->fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            if (!connection_->dispatchAvailable()) {
                logLine("Zendrik: lost the connection to the Wayland compositor");
                // A closed socket stays readable, so an enabled notifier would fire again on every
                // turn of the event loop.
                notifier_->setEnabled(false);
            }
        });
        // The new layout is stored before the callback runs, so a listener that calls layout()
        // sees the outputs as changed.
        connection_->setOutputsChanged([this] {
            readOutputs();
            if (onOutputsChanged) onOutputsChanged();
        });
    }
    // Runs even when the connection failed, so that layout_ is set and callers can use layout()
    // without a null check.
    readOutputs();
    const std::string socket = sway::Ipc::socketPath();
    if (!socket.empty()) {
        ipc_ = std::make_unique<sway::Ipc>(socket);
        // A client that could not connect is dropped, so the other methods need only test ipc_ for
        // null. One whose connection breaks later stays, and its requests then return nothing.
        if (!ipc_->ok()) {
            logLine("Zendrik: " + ipc_->error());
            ipc_.reset();
        }
    }
}

SwayDesktop::~SwayDesktop() = default;

void SwayDesktop::readOutputs() {
    // The layout is built before the lock is taken, which then covers just the pointer swap.
    // Threads still holding the previous layout keep it alive through their shared_ptr.
    auto l = std::make_shared<const Layout>(Layout::of(connection_->outputs()));
    std::lock_guard lock(mutex_);
    layout_ = std::move(l);
}

std::shared_ptr<const Layout> SwayDesktop::layout() const {
    std::lock_guard lock(mutex_);
    return layout_;
}

std::vector<sway::Window> SwayDesktop::windows() const {
    if (!ipc_) return {};
    const auto tree = ipc_->request(sway::Message::getTree);
    return tree ? sway::windowsOf(*tree) : std::vector<sway::Window>{};
}

std::vector<sway::Workspace> SwayDesktop::workspaces() const {
    if (!ipc_) return {};
    const auto reply = ipc_->request(sway::Message::getWorkspaces);
    return reply ? sway::workspacesOf(*reply) : std::vector<sway::Workspace>{};
}

std::string SwayDesktop::focusedOutput() const {
    if (!ipc_) return {};
    const auto reply = ipc_->request(sway::Message::getOutputs);
    if (!reply) return {};
    for (const sway::Output& o : sway::outputsOf(*reply))
        if (o.focused) return o.name;
    return {};
}

std::optional<Point> SwayDesktop::contentOrigin(std::int64_t pid, const std::string& title) const {
    std::vector<sway::Window> mine;
    for (sway::Window& w : windows())
        if (w.pid == pid && w.visible) mine.push_back(std::move(w));
    const sway::Window* pick = nullptr;
    int titled = 0;
    // The increment sits in the condition to count the matches; it is never 0 there, so it does
    // not affect the test. `pick` points into `mine`, which must not change from here on.
    for (const sway::Window& w : mine)
        if (!title.empty() && w.title == title && ++titled) pick = &w;
    if (titled > 1) pick = nullptr;  // two of that title: the focused one, if it is one of them
    // With no title match, the focused window of the process will do; with two or more, it must
    // also bear the title. Two windows called "Notes", neither focused, therefore give nothing.
    if (!pick)
        for (const sway::Window& w : mine)
            if (w.focused && (titled <= 1 || w.title == title)) pick = &w;
    if (!pick && mine.size() == 1) pick = &mine.front();
    if (!pick) return std::nullopt;
    return Point{pick->content.x, pick->content.y};
}

bool SwayDesktop::command(const std::string& commands) const {
    if (!ipc_) return false;
    const auto results = ipc_->command(commands);
    // An empty result list means that no usable reply came, which counts as failure just as a
    // refused command does.
    bool ok = !results.empty();
    for (const sway::CommandResult& r : results) {
        if (r.success) continue;
        ok = false;
        logLine("Zendrik: sway refused '" + commands + "': " + r.error);
    }
    return ok;
}

// ---- Displays

std::vector<Display> WaylandDisplayList::displays() const {
    const auto layout = desktop_.layout();
    const auto workspaces = desktop_.workspaces();
    std::vector<Display> out;
    for (const OutputInfo& o : layout->outputs) {
        const Rect frame = Layout::rectOf(o);
        // The whole output stands in when no workspace fits. Layout and workspaces come over
        // separate connections and can disagree for a moment during a change, so a workspace
        // rectangle reaching outside the frame is passed over.
        Rect visible = frame;
        for (const sway::Workspace& w : workspaces)
            if (w.visible && w.output == o.name && frame.contains(w.rect) && !w.rect.isEmpty())
                visible = w.rect;
        out.push_back(
            Display{layout->toGlobal(frame), layout->toGlobal(visible), o.pixelScale(), displayIDOf(o.name)});
    }
    return out;
}

void WaylandDisplayList::pointerMoved(Point layout) {
    std::lock_guard lock(mutex_);
    moved_ = layout;
}

Point WaylandDisplayList::pointerLocation() const {
    const auto layout = desktop_.layout();
    const std::string focused = desktop_.focusedOutput();
    const OutputInfo* output = layout->byName(focused);
    // Without a known focus the first output serves, which Layout::of() made the primary.
    if (!output && !layout->outputs.empty()) output = &layout->outputs.front();
    if (!output) return {};
    const Rect area = Layout::rectOf(*output);
    {
        // The lock ends with this block, so pointerMoved() on another thread does not have to wait
        // for the request to sway that follows.
        std::lock_guard lock(mutex_);
        if (moved_ && area.contains(*moved_)) return layout->toGlobal(*moved_);
    }
    for (const sway::Window& w : desktop_.windows())
        if (w.focused && area.contains(Point{w.rect.midX(), w.rect.midY()}))
            return layout->toGlobal(Point{w.rect.midX(), w.rect.midY()});
    return layout->toGlobal(Point{area.midX(), area.midY()});
}

// ---- Windows

std::vector<WindowInfo> SwayWindowList::windows() {
    const auto layout = desktop_.layout();
    const std::int64_t own = getpid();
    std::vector<WindowInfo> out;
    for (const sway::Window& w : desktop_.windows()) {
        if (!w.visible || w.pid == own || w.rect.isEmpty()) continue;
        out.push_back(WindowInfo{static_cast<std::uint32_t>(w.id), layout->toGlobal(w.rect), w.pid});
    }
    return out;
}

std::string SwayWindowList::windowClass(std::uint32_t id) {
    for (const sway::Window& w : desktop_.windows())
        if (static_cast<std::uint32_t>(w.id) == id) return w.kind();
    return {};
}

// ---- Applications

std::optional<RunningApp> SwayApplications::frontmost() const {
    const std::int64_t own = getpid();
    const auto windows = desktop_.windows();
    const auto focused = sway::focusedWindow(windows);
    // Taken only after sway has answered. It guards the remembered window, which this const method
    // updates and activate() reads.
    std::lock_guard lock(mutex_);
    if (focused && focused->pid != own && focused->pid > 0) {
        frontWindow_ = focused->id;
        frontPid_ = focused->pid;
        return RunningApp{focused->pid, focused->kind()};
    }
    // Our own window has the focus (the settings window): the one before it, while it is there.
    for (const sway::Window& w : windows)
        if (w.id == frontWindow_ && w.pid == frontPid_) return RunningApp{w.pid, w.kind()};
    return std::nullopt;
}

std::int64_t SwayApplications::ownPid() const {
    return getpid();
}

void SwayApplications::activate(const RunningApp& app) {
    std::int64_t window = 0;
    {
        std::lock_guard lock(mutex_);
        // Prefers the window that frontmost() last saw in front, so an application with several
        // windows gets that one back.
        if (frontPid_ == app.pid) window = frontWindow_;
    }
    const auto windows = desktop_.windows();
    const bool there = std::any_of(windows.begin(), windows.end(),
                                   [&](const sway::Window& w) { return w.id == window && w.pid == app.pid; });
    // The remembered window is gone or belongs to another process. The list runs bottom to top and
    // the loop keeps the last match, so the uppermost window of the process is chosen; 0 means it
    // has none and no command is sent.
    if (!there) {
        window = 0;
        for (const sway::Window& w : windows)
            if (w.pid == app.pid) window = w.id;
    }
    if (window) desktop_.command("[con_id=" + std::to_string(window) + "] focus");
}

// ---- Other windows

std::optional<std::vector<ListedWindow>> SwayWindowListPort::windows() {
    // No value tells the caller that the windows could not be read, while an empty list means that
    // there are none.
    if (!desktop_.ipc()) return std::nullopt;
    const auto tree = desktop_.ipc()->request(sway::Message::getTree);
    if (!tree) return std::nullopt;
    std::vector<ListedWindow> out;
    const auto all = sway::windowsOf(*tree);
    // Front to back: the focused window first, then the floating ones, then the rest.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const sway::Window& w = *it;
        ListedWindow l;
        l.windowID = static_cast<std::uint32_t>(w.id);
        l.pid = w.pid;
        l.appName = w.kind();
        l.title = w.title;
        l.bounds = w.rect;
        l.frame = w.content;
        l.layer = 0;
        l.onScreen = w.visible;
        out.push_back(std::move(l));
    }
    return out;
}

std::int64_t SwayWindowListPort::ownProcessID() const {
    return getpid();
}

}  // namespace zendrik::wayland
