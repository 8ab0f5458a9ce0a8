#pragma once

#include <string>

#include "text/text_line.h"

namespace zendrik::testing {

// A line whose characters (ASCII in these tests) are each 10 points wide, starting at its box's x.
inline TextLinePtr line(const std::string& text, Rect box = {0, 0, 100, 20},
                        TextLine::Source source = TextLine::Source::ocr, int screen = 0) {
    RangeBox rangeBox = [box](TextPos lo, TextPos hi) -> std::optional<Rect> {
        return Rect{box.x + 10.0 * double(lo), box.y, 10.0 * double(hi - lo), box.height};
    };
    return TextLine::make(text, box, screen, source, rangeBox);
}

// The box that `line` gives characters [start, end) of a line at `box`.
inline Rect chars(std::size_t start, std::size_t end, Rect box = {0, 0, 100, 20}) {
    return {box.x + 10.0 * double(start), box.y, 10.0 * double(end - start), box.height};
}

}  // namespace zendrik::testing
