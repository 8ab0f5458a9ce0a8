#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "otherwindows/window_ports.h"
#include "platform/x11/application_names.h"

namespace zendrik::x11 {

class Connection;
class DisplayRebuilder;

// The window-list port on X11: the managed clients (_NET_CLIENT_LIST_STACKING, minimised and
// other-desktop ones included) and the unmanaged windows on screen, in the true stacking order of
// the root's children; and one window's content from its off-screen picture (Composite), which
// holds everything even when the window is covered. Windows that are minimised or on another
// desktop are unmapped and have no picture.
//
// Positions are root pixels (a point is a pixel here, as for the accessibility tree), so every
// picture is at 1 pixel per point. X errors of windows that go away mid-way end that one request,
// never the connection.
class X11WindowList final : public WindowListPort {
  public:
    // Connects to `display` (DISPLAY when empty). A failure shows in every call's answer.
    explicit X11WindowList(const std::string& display = {});
    ~X11WindowList() override;

    std::optional<std::vector<ListedWindow>> windows() override;
    std::optional<WindowPicture> picture(std::uint32_t windowID) override;
    std::int64_t ownProcessID() const override;

    // Empty when usable; else why not.
    std::string error() const;

  private:
    struct Atoms;
    std::optional<WindowPicture> pictureLocked(std::uint32_t windowID);
    void dropEvents();

    mutable std::mutex mutex_;  // one request sequence at a time on the connection
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<DisplayRebuilder> rebuilder_;
    std::unique_ptr<Atoms> atoms_;
    std::map<std::uint32_t, std::int64_t> pids_;  // client window -> process, from the last listing
    ApplicationNames names_;
};

}  // namespace zendrik::x11
