#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "text/fold.h"
#include "text/matcher.h"
#include "text/text_index.h"

namespace zendrik {

// The reading of one window the user cannot see (covered, minimised or on another desktop): who
// owns it, where it is, and its text with the folded forms of every line, so that queries are
// matched without touching the window again. Immutable once made; shared by reference.
class OffscreenWindow {
  public:
    // How the text was read.
    enum class Via {
        screen,         // recognised from a picture of the window
        accessibility,  // read from the accessibility tree
    };

    std::uint32_t windowID = 0;
    std::int64_t pid = -1;
    std::string appName;
    std::string title;  // empty when the window has none
    Rect frame;         // top-left global coordinates
    std::vector<std::string> lines;
    // One rectangle per line as a fraction of the window (0…1, origin at the window's top left);
    // only for text read from a picture, and only when there is one per line.
    std::optional<std::vector<Rect>> lineBoxes;
    Via via = Via::screen;

    // Folds every line; `lineBoxes` is kept only when it has one entry per line.
    OffscreenWindow(std::uint32_t windowID, std::int64_t pid, std::string appName, std::string title,
                    Rect frame, std::vector<std::string> lines, Via via,
                    std::optional<std::vector<Rect>> lineBoxes = std::nullopt);

    // The lookalike, plain and exactCase forms of every line, one code per character, so that a
    // character offset is valid in all three and in the line's text.
    const std::vector<std::vector<std::uint32_t>>& folded() const { return folded_; }
    const std::vector<std::vector<std::uint32_t>>& plain() const { return plain_; }
    const std::vector<std::vector<std::uint32_t>>& exactCase() const { return exactCase_; }
    const std::vector<std::vector<std::uint32_t>>& folded(Fold::Form form) const;

    bool recognised() const { return via == Via::screen; }
    // "screen" or "accessibility".
    std::string_view viaName() const;

  private:
    std::vector<std::vector<std::uint32_t>> folded_;
    std::vector<std::vector<std::uint32_t>> plain_;
    std::vector<std::vector<std::uint32_t>> exactCase_;
};

using OffscreenWindowPtr = std::shared_ptr<const OffscreenWindow>;

// A match of the query in one reading: how often it occurs in the counted lines, an excerpt around
// the first occurrence, and where that occurrence is.
struct OffscreenMatch {
    OffscreenWindowPtr window;
    int count = 0;
    std::string snippet;
    int firstLine = 0;     // index into window->lines
    CharRange firstRange;  // character offsets of the first occurrence in that line
};

// A line's text lower-cased, with spaces and tabs trimmed at both ends: how lines that are visible
// on screen are compared with the lines of covered windows.
std::string visibleLineKey(std::string_view text);
// The keys of the recognised lines of the index and of its alternate recognition.
std::set<std::string> visibleLineKeys(const TextIndex& index);

// The covered-windows report: the debug lines of the covered inventory, then one block per reading
// headed "== " with its application and title, with at most its first 25 lines.
std::string coveredReport(const std::vector<std::string>& debug,
                          const std::vector<OffscreenWindowPtr>& readings);

// The matches as the command line prints them, one JSON object per line: {"window": {"id", "pid",
// "app", "title", "via", "covered"}, "text" (the first counted line), "range" ([start, end) in
// characters), "count", "snippet"}.
std::string offscreenMatchLines(const std::vector<OffscreenMatch>& matches, bool covered);

}  // namespace zendrik
