#pragma once

// Boxes of parts of recognised lines.
//
// A recognition engine knows the box of a line and, more or less precisely, of runs of its text
// (Tesseract: the union of the symbol boxes; a scan file: the union of its word boxes). The box of
// an arbitrary range of a recognised line is found in three steps:
//   1. widenToWords: the range grows to whole words (white space delimits words);
//   2. the caller's CandidateBox gives the box of that widened range, in the coordinates of the
//      recognised image, normalised to 0..1 with the origin at the bottom-left;
//   3. recognisedPartBox divides that box by the estimated widths of the characters before and
//      inside the asked range (textWidth), keeping the full height.
// mapTile then maps from the image's coordinates into the display (the tile says which part of the
// display the image shows) and into global coordinates. recognisedRangeBox bundles all steps into
// the RangeBox that a recognised TextLine carries:
//
//     auto line = TextLine::make(text, box, screen.index, TextLine::Source::ocr,
//                                recognisedRangeBox(text, candidate, tile, screen));
//
// All functions are pure; the RangeBox keeps its own copy of the text, the candidate callback, the
// tile and the screen, and may be called from any thread if the callback may.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "screen/screen_info.h"
#include "text/text_line.h"

namespace zendrik {

// The estimated width of `text` in units of an average character, the sum over its characters:
//   0.45  i l j | ! . , : ; ' I
//   0.62  f t r - ( ) [ ] / backslash
//   1.45  m w M W @
//   1.2   any other upper-case character (one that changes when lower-cased and not when
//         upper-cased)
//   1.0   everything else, the space included.
// A character is compared whole: a letter with a combining mark is in one of the last two classes.
double textWidth(std::string_view text);

// The box of the part of a recognised text from `lower` to `upper` (byte offsets), normalised to the
// recognised image with the origin bottom-left; nothing when the engine cannot tell.
using CandidateBox = std::function<std::optional<Rect>(TextPos lower, TextPos upper)>;

struct TextRange {
    TextPos lower = 0;
    TextPos upper = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Moves `lower` left while the character before it is not white space, and, when the character at
// `upper` is not white space, moves `upper` right to the next white space or the end of the text.
TextRange widenToWords(std::string_view text, TextPos lower, TextPos upper);

// Steps 1 to 3 above: the box of [lower, upper) in the image's normalised coordinates, or nothing
// when the candidate gives nothing or a box without positive width and height.
std::optional<Rect> recognisedPartBox(std::string_view text, TextPos lower, TextPos upper,
                                      const CandidateBox& candidate);

// From the image's normalised coordinates into the display (through `tile`, a rectangle in the
// display's normalised coordinates) and then into global coordinates.
Rect mapTile(const Rect& r, const Rect& tile, const ScreenInfo& screen);

// The RangeBox of a recognised line: recognisedPartBox followed by mapTile.
RangeBox recognisedRangeBox(std::string text, CandidateBox candidate, Rect tile = Rect{0, 0, 1, 1},
                            ScreenInfo screen = ScreenInfo::placeholder());

}  // namespace zendrik
