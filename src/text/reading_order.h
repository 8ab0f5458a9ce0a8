#pragma once

#include <cstddef>
#include <vector>

#include "text/text_line.h"

namespace zendrik {

// Where a piece of text sits, for reading order: its display, the vertical centre of its box
// (global points, y up), the box's height and its left edge.
struct ReadingKey {
    int screen = 0;
    double midY = 0;
    double height = 0;
    double minX = 0;
};

// Reading order: display, then rows from the top, then left to right. Two boxes are on the same
// row when their vertical centres differ by at most half the smaller height. "Same row" is not
// transitive, so this is not a strict weak ordering and the standard sorts must not be given it.
bool readsBefore(const ReadingKey& a, const ReadingKey& b);

// The positions 0 … n − 1 of `keys` in reading order: a stable bottom-up merge sort, which only ever
// compares neighbours of its runs and so stays within bounds and terminates whatever the order.
std::vector<std::size_t> readingOrder(const std::vector<ReadingKey>& keys);

ReadingKey readingKey(const TextLine& line);

}  // namespace zendrik
