#pragma once

#include <string>
#include <vector>

#include "screen/ocr_engine.h"

namespace zendrik {

// What an engine reports about one text line, in pixels of the recognised image (row 0 at the
// top; right and bottom exclusive). The engine adapter fills these; buildObservations turns them
// into observations.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct RawSymbol {
    std::string text;
    PixelBox box;
};

struct RawWord {
    PixelBox box;
    std::vector<RawSymbol> symbols;
    float confidence = -1;  // 0 to 100, negative when not known
};

struct RawLine {
    std::vector<RawWord> words;
};

// Gaps between words wider than this many median word heights of the line split it in two: the
// engine sometimes joins a sidebar to the column beside it.
inline constexpr double kLineSplitGap = 1.5;

// Pieces of one text row, as the engine may report them when it splits a row at the gaps between
// columns, are joined again when they overlap vertically for this share of the lower one, the
// lower is at least this share of the higher, and the gap between them is at most this many
// character widths (the median symbol width of both).
inline constexpr double kRowOverlap = 0.6;
inline constexpr double kRowSimilarHeight = 0.6;
inline constexpr double kRowJoinGap = 2;

// Builds the observations of an image of `width` × `height` pixels from the engine's lines:
//   - words without text (or only white space) are dropped;
//   - pieces of one row split at column gaps are joined (kRowJoinGap);
//   - a line is split where the gap between two words exceeds kLineSplitGap × its median word
//     height;
//   - the words of a line are joined with one space; every symbol becomes a glyph;
//   - lines with no letter or digit at all (icons, borders, bullets) are dropped;
//   - boxes are normalised to the image with the origin at the bottom-left.
std::vector<Observation> buildObservations(const std::vector<RawLine>& lines, int width, int height);

}  // namespace zendrik
