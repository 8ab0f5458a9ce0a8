#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "text/fold.h"
#include "text/text_index.h"
#include "text/text_line.h"

namespace zendrik {

// The search options the user sets.
struct MatchOptions {
    bool wordStart = false;
    bool caseSensitive = false;
    friend bool operator==(const MatchOptions&, const MatchOptions&) = default;
};

// A query trimmed and folded once for all the lines it is compared with.
struct PreparedQuery {
    MatchOptions options;
    // The exactCase form when case-sensitive, else the plain form.
    std::vector<std::uint32_t> main;
    // `main` through the lookalike table; only for queries that are not case-sensitive and have at
    // least Matcher::lookalikeMinLength codes.
    std::optional<std::vector<std::uint32_t>> lookalike;

    // Nothing when the query is empty once white space and line breaks are trimmed from both ends.
    static std::optional<PreparedQuery> make(std::string_view query, MatchOptions options);

    std::size_t count() const { return main.size(); }
    // The form to compare with: recognised text is compared in the lookalike form when there is one.
    Fold::Form form(bool recognised) const;
    const std::vector<std::uint32_t>& folded(Fold::Form form) const;
};

// One occurrence of the query: one box inside a line, or two for a match that runs from the end of
// a line into the start of the next one.
struct Match {
    std::vector<Rect> boxes;
    TextLinePtr line;  // the line where the match begins
    int screen = 0;
    bool fuzzy = false;      // from the one-character-difference pass
    bool lookalike = false;  // only matches because of lookalike folding
};

// A half-open range of character offsets.
struct CharRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const CharRange&, const CharRange&) = default;
};

struct Matcher {
    static constexpr std::size_t maxMatches = 1500;
    static constexpr std::size_t lookalikeMinLength = 4;

    // Every match of `query` in the index and its alternate index, near-duplicates removed, at most
    // maxMatches, in reading order (screen, then rows from the top, then left to right). `fuzzy`
    // allows the one-character-difference pass when nothing matched exactly. Asks lines for boxes,
    // so call it where their range boxes may be called (the main thread).
    static std::vector<Match> find(std::string_view query, const TextIndex& index, bool fuzzy,
                                   MatchOptions options);

    // The matching ranges of `query` in `text`, left to right; `lookalikes` when the text was
    // recognised from an image.
    static std::vector<CharRange> ranges(std::string_view query, std::string_view text, bool lookalikes,
                                         MatchOptions options);

    // Calls `hit` with the offset of every occurrence of `query` in `text`, left to right, never
    // overlapping. With `wordStart`, only occurrences at a word start of `words` (same length as
    // `text`) count.
    static void scan(std::span<const std::uint32_t> text, std::span<const std::uint32_t> query,
                     std::span<const std::uint32_t> words, bool wordStart,
                     const std::function<void(std::size_t)>& hit);

    // True when `at` is 0 or the code before it is not a word character.
    static bool startsWord(std::span<const std::uint32_t> codes, std::size_t at);
};

}  // namespace zendrik
