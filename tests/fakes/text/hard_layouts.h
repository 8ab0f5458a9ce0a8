#pragma once

// Line layouts that make a search of the gap window below each line compare most pairs of lines:
// the continuation links must stay near linear on them.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "text/text_line.h"

namespace zendrik::testing {

enum class HardLayout {
    alternatingHeights,  // a dense stack whose every other line is ten thousand times taller
    twoWideRows,         // two rows, every line just too far right of those below it
    random,              // positions and heights spread over many scales
};

inline const char* name(HardLayout layout) {
    switch (layout) {
        case HardLayout::alternatingHeights:
            return "alternating heights";
        case HardLayout::twoWideRows:
            return "two wide rows";
        case HardLayout::random:
            return "random";
    }
    return "";
}

inline std::vector<TextLinePtr> hardLayout(HardLayout layout, int n, unsigned seed = 1) {
    std::vector<TextLinePtr> out;
    out.reserve(static_cast<std::size_t>(n));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < n; ++k) {
        Rect box;
        switch (layout) {
            case HardLayout::alternatingHeights:
                box = {0, static_cast<double>(k), 100, k % 2 ? 2.0 : 20000.0};
                break;
            case HardLayout::twoWideRows:
                // Row tops 100 and 80, each line 20 high: the row below starts 50 (2.5 h) further right.
                box = {100.0 * (k / 2) + (k % 2) * 50, k % 2 ? 60.0 : 80.0, 40, 20};
                break;
            case HardLayout::random:
                box = {unit(rng) * 1e5, unit(rng) * 1e5, 100, std::pow(10.0, unit(rng) * 4)};
                break;
        }
        out.push_back(TextLine::make("x", box, 0, TextLine::Source::ocr, {}));
    }
    return out;
}

}  // namespace zendrik::testing
