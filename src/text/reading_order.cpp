/*
 * Works out the order in which pieces of text are read, as positions into the caller's vector;
 * readingKey reduces a line to the numbers that readsBefore compares and readingOrder merges by.
 */
#include "text/reading_order.h"

#include <algorithm>
#include <cmath>

namespace zendrik {

bool readsBefore(const ReadingKey& a, const ReadingKey& b) {
    if (a.screen != b.screen) return a.screen < b.screen;
    const double dy = a.midY - b.midY;
    // Centres at 100 and 94 with heights 10 and 20 differ by 6, more than 5, so they are separate
    // rows; at 96 the left edges decide.
    if (std::abs(dy) > 0.5 * std::min(a.height, b.height)) return dy > 0;
    return a.minX < b.minX;
}

std::vector<std::size_t> readingOrder(const std::vector<ReadingKey>& keys) {
    std::vector<std::size_t> order(keys.size()), buffer(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) order[k] = k;
    for (std::size_t width = 1; width < order.size(); width *= 2) {
        for (std::size_t lo = 0; lo < order.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, order.size()),
                              hi = std::min(lo + 2 * width, order.size());
            std::size_t i = lo, j = mid, k = lo;
            // The right run goes first only on a strict "before", which keeps ties in input order.
            while (i < mid && j < hi)
                buffer[k++] = readsBefore(keys[order[j]], keys[order[i]]) ? order[j++] : order[i++];
            while (i < mid) buffer[k++] = order[i++];
            while (j < hi) buffer[k++] = order[j++];
        }
        order.swap(buffer);
    }
    return order;
}

ReadingKey readingKey(const TextLine& line) {
    const Rect& r = line.box();
    return {line.screen(), r.midY(), std::abs(r.height), r.minX()};
}

}  // namespace zendrik
