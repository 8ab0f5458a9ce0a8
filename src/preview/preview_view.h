#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"
#include "text/matcher.h"

namespace zendrik {

// The preview strip under the bar: a location line (icon and text) over either a magnified picture
// of the spot where a match is, with the match outlined, or a card with the text around it.
// Main thread only.
class PreviewView {
  public:
    static constexpr double height = 96;  // points

    // What the location line shows. Icons carry alpha in their fourth byte, not premultiplied.
    struct Location {
        ImagePtr icon;  // none: no icon
        std::string text;
        friend bool operator==(const Location&, const Location&) = default;
    };
    // A captured picture, the rectangle it shows (y-up points: a display's global frame, or a
    // window's own rectangle from (0, 0)), its pixels per point, and the rectangles to outline in
    // the same coordinates as `frame`.
    struct Picture {
        ImagePtr image;
        Rect frame;
        double scale = 1;
        std::vector<Rect> boxes;
        friend bool operator==(const Picture&, const Picture&) = default;
    };
    // Text around a match: `query` is emphasised in it (lookalike characters count when the text
    // was `recognised` from pixels); `positions` are the matches' places in the whole document,
    // 0 at its top and 1 at its bottom.
    struct Text {
        std::string text;
        std::string query;
        bool recognised = false;
        MatchOptions options;
        std::vector<double> positions;
        friend bool operator==(const Text&, const Text&) = default;
    };
    using Body = std::variant<Picture, Text>;

    virtual ~PreviewView() = default;
    // Shows the body under the location (none: no location line; the body takes the whole strip).
    virtual void show(const std::optional<Location>& location, const Body& body) = 0;
    // Fades everything out and drops the location.
    virtual void clear() = 0;
};

}  // namespace zendrik
