#pragma once

#include <functional>
#include <string>

#include "platform/x11/application_names.h"
#include "session/ports/results_view.h"

namespace zendrik::app {

// The icons of the results list: an application's from its window (as the desktop gives it),
// else from its desktop entry through the icon theme; the browser's and the recent-search symbol
// from the theme.
class ListIconsGlue final : public ListIcons {
  public:
    // The window's own icon at about `side` pixels; none when the desktop gives none.
    using WindowIcon = std::function<ImagePtr(std::uint32_t windowID, int side)>;
    // What the window's application is called in desktop entries (WM_CLASS instance and class,
    // or a Wayland application id twice); empty when unknown.
    using WindowClass = std::function<std::pair<std::string, std::string>(std::uint32_t windowID)>;

    ListIconsGlue(WindowIcon windowIcon, WindowClass windowClass)
        : windowIcon_(std::move(windowIcon)), windowClass_(std::move(windowClass)) {}

    ImagePtr applicationIcon(std::int64_t pid, std::uint32_t windowID) override;
    // The theme's "google-chrome", else "chromium", else none.
    ImagePtr browserIcon() override;
    // The theme's "document-open-recent", else a clock drawn here.
    ImagePtr recentIcon() override;

  private:
    WindowIcon windowIcon_;
    WindowClass windowClass_;
    x11::ApplicationNames names_;
};

}  // namespace zendrik::app
