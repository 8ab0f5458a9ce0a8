#pragma once

#include <cstdint>
#include <vector>

#include "screen/screen_info.h"
#include "text/text_line.h"

namespace zendrik {

// The exact text of another application read through the accessibility tree.
class AccessibilityText {
  public:
    virtual ~AccessibilityText() = default;

    // Whether the accessibility tree may be read and synthetic input posted. Called on the main
    // thread at each use: status line, scans, page scrolls, clicks.
    virtual bool isTrusted() const = 0;
    // The visible text elements of the focused window of the process `pid`, as lines with source
    // accessibility, within the default time budget (0.25 s) and element limit (4000). Blocks;
    // called on a "zendrik.ocr" worker after every full and band rescan. Failures give fewer lines.
    virtual std::vector<TextLinePtr> collect(std::int64_t pid, const std::vector<ScreenInfo>& screens,
                                             double primaryHeight) = 0;
    // Sets how many exact range-bounds requests the lines' range boxes may still make. Called on
    // the main thread with 80 before every matching pass.
    virtual void setBoundsBudget(int calls) = 0;
};

}  // namespace zendrik
