#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "text/fold.h"

namespace zendrik {

// A position in a line's text: a byte offset into its UTF-8.
using TextPos = std::size_t;

// Gives the box of the part of a line from `lower` (inclusive) to `upper` (exclusive), in global
// coordinates, or nothing when it cannot tell.
using RangeBox = std::function<std::optional<Rect>(TextPos lower, TextPos upper)>;

// One line of text on screen with its folded forms. Immutable once built; shared by reference.
class TextLine {
  public:
    enum class Source { ocr, accessibility };

    static std::shared_ptr<const TextLine> make(std::string text, Rect box, int screen, Source source,
                                                RangeBox rangeBox);

    const std::string& text() const { return text_; }
    const std::vector<std::uint32_t>& folded() const { return folded_.lookalike; }
    const std::vector<std::uint32_t>& plain() const { return folded_.plain; }
    const std::vector<std::uint32_t>& exactCase() const { return folded_.exactCase; }
    const std::vector<std::uint32_t>& folded(Fold::Form form) const { return folded_[form]; }
    // The byte offset where each character (extended grapheme cluster) begins.
    const std::vector<TextPos>& indices() const { return indices_; }
    std::size_t length() const { return indices_.size(); }
    const Rect& box() const { return box_; }
    int screen() const { return screen_; }
    Source source() const { return source_; }
    const RangeBox& rangeBox() const { return rangeBox_; }

    // The box of characters [start, end); nothing, without asking rangeBox, unless
    // 0 <= start < end <= length().
    std::optional<Rect> box(std::ptrdiff_t startChar, std::ptrdiff_t endChar) const;

    TextLine(std::string text, Rect box, int screen, Source source, RangeBox rangeBox);

  private:
    std::string text_;
    std::vector<TextPos> indices_;  // before folded_, which is built from it
    FoldedText folded_;
    Rect box_;
    int screen_;
    Source source_;
    RangeBox rangeBox_;
};

using TextLinePtr = std::shared_ptr<const TextLine>;

}  // namespace zendrik
