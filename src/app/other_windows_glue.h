#pragma once

#include <memory>

#include "otherwindows/window_ports.h"
#include "screen/ax_text_tree.h"
#include "session/ports/text_recognizer.h"

namespace zendrik::app {

// Reading other windows: their pictures through the app's recognition service (its pool, so that
// a visible screen's quick pass goes first), their accessibility text through AT-SPI.
class WindowTextGlue final : public WindowTextPort {
  public:
    WindowTextGlue(TextRecognizer& recognizer, std::shared_ptr<AXTree> tree);
    std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                               int rows) override;
    std::vector<std::string> allText(std::int64_t pid, const std::string& windowTitle, const Rect& frame,
                                     double budget, int maxElements) override;

  private:
    TextRecognizer& recognizer_;
    std::shared_ptr<AXTree> tree_;
};

}  // namespace zendrik::app
