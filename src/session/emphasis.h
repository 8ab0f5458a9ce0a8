#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/matcher.h"

namespace zendrik {

// One run of a snippet: plain or emphasised (an occurrence of the query).
struct EmphasisPiece {
    std::string text;
    bool emphasised = false;
    friend bool operator==(const EmphasisPiece&, const EmphasisPiece&) = default;
};

namespace Emphasis {

// `text` cut into runs so that every occurrence of `query` (the matcher's rules, `lookalikes`
// when the text was recognised from an image) stands out. Ranges that overlap an earlier one or
// run past the end are skipped; empty runs are left out. The view applies fonts and colours.
std::vector<EmphasisPiece> text(std::string_view text, std::string_view query, bool lookalikes,
                                MatchOptions options);

}  // namespace Emphasis

}  // namespace zendrik
