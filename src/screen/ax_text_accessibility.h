#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "screen/ax_text.h"
#include "session/ports/accessibility_text.h"

namespace zendrik {

// The search session's accessibility-text port, served by AXText over an accessibility tree
// (the AT-SPI adapter on the desktop, a scripted tree in tests).
class AXTextAccessibility final : public AccessibilityText {
  public:
    explicit AXTextAccessibility(AXTreePtr tree) : tree_(std::move(tree)) {}

    bool isTrusted() const override { return tree_ && AXText::isTrusted(*tree_); }
    std::vector<TextLinePtr> collect(std::int64_t pid, const std::vector<ScreenInfo>& screens,
                                     double primaryHeight) override {
        if (pid <= 0 || pid > INT32_MAX) return {};
        return AXText::collect(tree_, static_cast<int>(pid), screens, primaryHeight);
    }
    void setBoundsBudget(int calls) override { AXText::boundsCallsLeft = calls; }

  private:
    AXTreePtr tree_;
};

}  // namespace zendrik
