#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "screen/ax_text_tree.h"
#include "screen/screen_info.h"
#include "text/text_line.h"

namespace zendrik {

// Reads exact text from other applications' accessibility trees within a strict time budget.
// `collect` and `allText` run on background threads; the range-box functions of the lines they
// make, and `boundsCallsLeft`, belong to the main thread.
struct AXText {
    // Whether the process may read accessibility trees.
    static bool isTrusted(AXTree& tree);

    // How many exact range-bounds calls the lines' range-box functions may still make. The search
    // controller sets it before every matching pass; each call takes one.
    static inline int boundsCallsLeft = 0;

    // The visible text elements of the focused (else main) window of `pid`, one line each, with
    // boxes in global coordinates. `tree` is kept alive by the lines' range-box functions.
    static std::vector<TextLinePtr> collect(const AXTreePtr& tree, int pid,
                                            const std::vector<ScreenInfo>& screens, double primaryHeight,
                                            double budget = 0.25, int maxElements = 4000);

    // All text of one window of `pid` (found by title, else by its top-left frame), as trimmed,
    // non-empty lines.
    static std::vector<std::string> allText(AXTree& tree, int pid, const std::string& windowTitle,
                                            const Rect& frame, double budget = 0.8, int maxElements = 8000);

  private:
    static std::vector<std::string> readTree(AXTree& tree, const AXElementPtr& root, double budget,
                                             int maxElements);
    static AXElementPtr element(AXTree& tree, const AXElementPtr& of, const char* attribute);
    static std::optional<Rect> frame(AXTree& tree, const AXElementPtr& of);
    static std::optional<AXRange> visibleRange(AXTree& tree, const AXElementPtr& of);
    static TextLinePtr makeLine(const AXTreePtr& tree, std::string text, long base,
                                const AXElementPtr& element, const Rect& quartzFrame, const Rect& visible,
                                int screen, double primaryHeight);
};

}  // namespace zendrik
