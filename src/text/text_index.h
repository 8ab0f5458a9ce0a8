#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "text/text_line.h"

namespace zendrik {

// The quick and the detailed recognition of one display.
struct ScreenOCR {
    std::vector<TextLinePtr> quick;
    std::vector<TextLinePtr> detailed;

    ScreenOCR() = default;
    ScreenOCR(std::vector<TextLinePtr> quick_, std::vector<TextLinePtr> detailed_)
        : quick(std::move(quick_)), detailed(std::move(detailed_)) {}

    // The detailed lines when there are at least as many of them as quick lines, else the quick ones.
    const std::vector<TextLinePtr>& transcript() const {
        return detailed.size() >= quick.size() ? detailed : quick;
    }
    // The other one.
    const std::vector<TextLinePtr>& alternate() const {
        return detailed.size() >= quick.size() ? quick : detailed;
    }

    // Replaces the lines inside one band by those of a fresh recognition of it: the fresh lines
    // outside the band are discarded; a display whose detailed pass has not finished has only its
    // quick lines updated, and a display with no result yet gets the band's lines as detailed.
    void replaceBand(const std::vector<TextLinePtr>& fresh,
                     const std::function<bool(const TextLine&)>& inside);
};

class TextIndex;
using TextIndexPtr = std::shared_ptr<const TextIndex>;

// What the matcher searches: lines, for each line the line that continues it below, and an
// alternate index of the recognition results that were not chosen. Immutable.
class TextIndex {
  public:
    explicit TextIndex(std::vector<TextLinePtr> lines, std::vector<TextLinePtr> alternate = {});
    // The transcripts of the displays in ascending order of their index, then the accessibility lines;
    // the alternates of the displays make the alternate index.
    TextIndex(const std::map<int, ScreenOCR>& ocr, const std::vector<TextLinePtr>& accessibility);

    // The one shared index without lines.
    static const TextIndexPtr& empty();

    const std::vector<TextLinePtr>& lines() const { return lines_; }
    // For each line, the position in lines() of the line that continues it on the next line down.
    const std::vector<std::optional<std::size_t>>& next() const { return next_; }
    // Present exactly when the alternate lines were not empty; never has an alternate of its own.
    const TextIndexPtr& alternateOCR() const { return alternateOCR_; }

    // The continuation rule, by comparing every pair of lines. The index computes the same result
    // faster; kept as the reference for tests.
    static std::vector<std::optional<std::size_t>> nextByAllPairs(const std::vector<TextLinePtr>& lines);
    // Near linear for any layout: a window of candidates below a line that holds more than
    // `directWindow` lines is searched through a tree of ranks instead of line by line (tests pass 0
    // to take the tree for every line).
    static std::vector<std::optional<std::size_t>> computeNext(const std::vector<TextLinePtr>& lines,
                                                               std::size_t directWindow = 512);

  private:
    std::vector<TextLinePtr> lines_;
    std::vector<std::optional<std::size_t>> next_;
    TextIndexPtr alternateOCR_;
};

}  // namespace zendrik
