#pragma once

#include "platform/x11/application_names.h"
#include "platform/x11/window_icon.h"
#include "session/ports/results_view.h"

namespace zendrik::app {

// The icons of the results list: an application's from its window (_NET_WM_ICON), else from its
// desktop entry through the icon theme; the browser's and the recent-search symbol from the theme.
class ListIconsGlue final : public ListIcons {
  public:
    ImagePtr applicationIcon(std::int64_t pid, std::uint32_t windowID) override;
    // The theme's "google-chrome", else "chromium", else none.
    ImagePtr browserIcon() override;
    // The theme's "document-open-recent", else a clock drawn here.
    ImagePtr recentIcon() override;

  private:
    x11::ApplicationNames names_;
    x11::WindowIcons windowIcons_;
};

}  // namespace zendrik::app
