#pragma once

#include <functional>
#include <iosfwd>
#include <vector>

#include "text/matcher.h"

namespace zendrik {

// Turns a match's box (global coordinates) into the coordinates printed.
using MatchBoxMapping = std::function<Rect(const Match& match, const Rect& box)>;

// Writes matches the way the command line prints them: one JSON object per line, in the given
// order, {"screen", "boxes": [[x, y, w, h], ...], "text", "fuzzy", "lookalike"}, each box through
// `mapping` (as they are without one). The whole text is built before anything is written, so a
// failure never leaves half a result behind. Returns false when the stream could not take it.
bool writeMatchLines(std::ostream& out, const std::vector<Match>& matches,
                     const MatchBoxMapping& mapping = {});

}  // namespace zendrik
