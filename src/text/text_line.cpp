#include "text/text_line.h"

#include "text/utf.h"

namespace zendrik {

std::shared_ptr<const TextLine> TextLine::make(std::string text, Rect box, int screen, Source source,
                                               RangeBox rangeBox) {
    return std::make_shared<const TextLine>(std::move(text), box, screen, source, std::move(rangeBox));
}

// Invalid UTF-8 is replaced so that folding, splitting and every offset conversion see the same
// well-formed text; valid text (all text from recognition, the accessibility bus and scan files) is
// kept byte for byte, so the positions handed to `rangeBox` are positions in the creator's text.
TextLine::TextLine(std::string text, Rect box, int screen, Source source, RangeBox rangeBox)
    : text_(utf::isValid(text) ? std::move(text) : utf::sanitize(text)),
      indices_(utf::graphemeStarts(text_)),
      folded_(text_, indices_),
      box_(box),
      screen_(screen),
      source_(source),
      rangeBox_(std::move(rangeBox)) {}

std::optional<Rect> TextLine::box(std::ptrdiff_t startChar, std::ptrdiff_t endChar) const {
    auto n = static_cast<std::ptrdiff_t>(indices_.size());
    if (startChar < 0 || startChar >= endChar || endChar > n || !rangeBox_) return std::nullopt;
    TextPos lower = indices_[static_cast<std::size_t>(startChar)];
    TextPos upper = endChar == n ? text_.size() : indices_[static_cast<std::size_t>(endChar)];
    return rangeBox_(lower, upper);
}

}  // namespace zendrik
