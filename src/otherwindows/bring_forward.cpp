/*
 * Finds the listed window that corresponds to an earlier reading and asks the window list to
 * activate it. The list is fetched anew for each request, because the window may have closed or
 * been replaced since it was read.
 */
#include "otherwindows/other_windows.h"

namespace zendrik {

namespace {
// Pop-ups, menus and tooltips of a process are never what the user wants to see.
constexpr int kPopupLayer = 101;
}  // namespace

std::optional<std::vector<ListedWindow>> OtherWindows::windowList() {
    WindowListPort* list = ports().first;
    if (!list) return std::nullopt;
    return list->windows();
}

bool OtherWindows::windowsInRootPixels() const {
    WindowListPort* list = ports().first;
    return !list || list->countsInRootPixels();
}

std::optional<std::uint32_t> OtherWindows::raiseTarget(const OffscreenWindow& window,
                                                       const std::vector<ListedWindow>& windows) {
    for (const ListedWindow& w : windows)
        if (w.windowID == window.windowID) return w.windowID;
    // The id is gone, so the search falls back to the same process: an equal, non-empty title
    // wins, otherwise the first window below the pop-up layer in list order.
    const ListedWindow* first = nullptr;
    for (const ListedWindow& w : windows) {
        if (w.pid != window.pid || w.layer >= kPopupLayer) continue;
        if (!window.title.empty() && w.title == window.title) return w.windowID;
        if (!first) first = &w;
    }
    if (first) return first->windowID;
    return std::nullopt;
}

bool OtherWindows::bringForward(const OffscreenWindow& window) {
    WindowListPort* list = ports().first;
    if (!list) return false;
    const std::optional<std::vector<ListedWindow>> windows = list->windows();
    if (!windows) return false;
    const std::optional<std::uint32_t> target = raiseTarget(window, *windows);
    return target && list->activate(*target);
}

}  // namespace zendrik
