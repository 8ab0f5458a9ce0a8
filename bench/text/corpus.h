#pragma once

// Realistic screen text for the benchmarks: words of English, German, French and Chinese, mixed
// the way menus, documents and chat windows mix them; deterministic.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/text_line.h"

namespace zendrik::bench {

inline std::vector<std::string> corpusLines(std::size_t count, unsigned seed = 7) {
    static const std::vector<std::string> ascii = {"the",
                                                   "file",
                                                   "edit",
                                                   "view",
                                                   "window",
                                                   "help",
                                                   "search",
                                                   "result",
                                                   "settings",
                                                   "document",
                                                   "version",
                                                   "update",
                                                   "download",
                                                   "message",
                                                   "reply",
                                                   "forward",
                                                   "2024",
                                                   "10:45",
                                                   "page",
                                                   "of",
                                                   "and",
                                                   "with",
                                                   "project",
                                                   "build",
                                                   "test",
                                                   "release",
                                                   "notes",
                                                   "-",
                                                   "(draft)",
                                                   "user@example.org",
                                                   "https://example.org/a/b",
                                                   "Open",
                                                   "Save",
                                                   "Close",
                                                   "Tools",
                                                   "Zendrik",
                                                   "report",
                                                   "summary",
                                                   "value",
                                                   "total",
                                                   "Q3",
                                                   "budget"};
    static const std::vector<std::string> accented = {"caf\xC3\xA9",
                                                      "na\xC3\xAFve",
                                                      "\xC3\xA9t\xC3\xA9",
                                                      "Gr\xC3\xB6\xC3\x9F"
                                                      "e",
                                                      "\xC3\x9C"
                                                      "bersicht",
                                                      "M\xC3\xBC"
                                                      "nchen",
                                                      "fran\xC3\xA7"
                                                      "ais",
                                                      "se\xC3\xB1or",
                                                      "d\xC3\xA9j\xC3\xA0",
                                                      "Stra\xC3\x9F"
                                                      "e",
                                                      "co\xC3\xB6"
                                                      "perate",
                                                      "r\xC3\xA9sum\xC3\xA9"};
    static const std::vector<std::string> cjk = {"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x90\x9C\xE7\xB4\xA2",
                                                 "\xE6\x96\x87\xE4\xBB\xB6", "\xE8\xAE\xBE\xE7\xBD\xAE",
                                                 "\xE7\xAA\x97\xE5\x8F\xA3", "\xE5\xB8\xAE\xE5\x8A\xA9",
                                                 "\xE7\xBB\x93\xE6\x9E\x9C"};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> words(2, 10), kind(0, 99);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        std::string line;
        int w = words(rng);
        for (int k = 0; k < w; ++k) {
            int c = kind(rng);
            const auto& pool = c < 80 ? ascii : c < 93 ? accented : cjk;
            if (!line.empty() && (&pool != &cjk || kind(rng) < 50)) line += ' ';
            line += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
        }
        lines.push_back(line);
    }
    return lines;
}

// Lines laid out like dense text on 4K displays (3840 x 2160 points): five columns of rows 18
// points high, 22 points apart, with a little jitter as recognition gives; 490 lines per display.
inline std::vector<TextLinePtr> screenLines(const std::vector<std::string>& texts) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-1.5, 1.5);
    std::vector<TextLinePtr> lines;
    lines.reserve(texts.size());
    const std::size_t rowsPerColumn = 98, columns = 5;
    for (std::size_t n = 0; n < texts.size(); ++n) {
        std::size_t screen = n / (rowsPerColumn * columns);
        std::size_t column = (n / rowsPerColumn) % columns;
        std::size_t row = n % rowsPerColumn;
        Rect box{double(screen) * 3840 + double(column) * 768 + 20 + jitter(rng),
                 2140.0 - double(row) * 22.0 + jitter(rng), std::min(700.0, 7.0 * double(texts[n].size())),
                 18 + jitter(rng)};
        double bytes = std::max<double>(1, double(texts[n].size()));
        RangeBox rangeBox = [box, bytes](TextPos lo, TextPos hi) -> std::optional<Rect> {
            return Rect{box.x + box.width * (double(lo) / bytes), box.y,
                        box.width * (double(hi - lo) / bytes), box.height};
        };
        lines.push_back(TextLine::make(texts[n], box, int(screen), TextLine::Source::ocr, rangeBox));
    }
    return lines;
}

}  // namespace zendrik::bench
