#pragma once

#include <QPointer>
#include <QWidget>

#include "session/ports/views.h"
#include "session/views/search_bar.h"
#include "session/views/search_panel.h"
#include "session/views/view_style.h"

namespace zendrik::views {

// Makes the Qt panel (around the given bar) and the per-display overlays.
class QtViewFactory : public ViewFactory {
  public:
    QtViewFactory(SearchBar& bar, ViewEnvironment env);
    std::unique_ptr<PanelView> makePanel() override;
    std::unique_ptr<OverlayWindow> makeOverlay(const Rect& screenFrame) override;

  private:
    SearchBar& bar_;
    ViewEnvironment env_;
    QPointer<SearchPanel> panel_;  // the panel made here; overlays keep it above them
};

}  // namespace zendrik::views
