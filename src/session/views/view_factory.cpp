#include "session/views/view_factory.h"

#include "session/views/highlight_window.h"
#include "session/views/search_panel.h"

namespace zendrik::views {

std::unique_ptr<PanelView> QtViewFactory::makePanel() { return std::make_unique<SearchPanel>(bar_, env_); }

std::unique_ptr<OverlayWindow> QtViewFactory::makeOverlay(const Rect& screenFrame) {
    return std::make_unique<HighlightWindow>(screenFrame, env_);
}

}  // namespace zendrik::views
