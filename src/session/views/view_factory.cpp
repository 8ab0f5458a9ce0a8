/*
 * Builds the panel and overlays from one environment, whose hook puts the latest visible panel
 * back above a newly mapped overlay.
 */
#include "session/views/view_factory.h"

#include "session/views/highlight_window.h"
#include "session/views/search_panel.h"

namespace zendrik::views {

QtViewFactory::QtViewFactory(SearchBar& bar, ViewEnvironment env) : bar_(bar), env_(std::move(env)) {
    // Replaces any hook passed in; it captures `this`, so the factory must outlive every window
    // that can call it.
    env_.overlayMapped = [this] {
        if (panel_ && panel_->isVisible()) panel_->orderAbove();
    };
}

std::unique_ptr<PanelView> QtViewFactory::makePanel() {
    auto panel = std::make_unique<SearchPanel>(bar_, env_);
    // The caller owns the panel; its destruction nulls this pointer, which the hook checks.
    panel_ = panel.get();
    return panel;
}

std::unique_ptr<OverlayWindow> QtViewFactory::makeOverlay(const Rect& screenFrame) {
    return std::make_unique<HighlightWindow>(screenFrame, env_);
}

}  // namespace zendrik::views
