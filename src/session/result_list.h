#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"
#include "results/list_layout.h"
#include "results/list_model.h"

namespace zendrik {

// The search controller's state of the results list (result_list.cpp).
struct ResultListState {
    std::vector<ListItem> items;  // the list as last built
    ListSession session;          // scope, scopes with results, section order, expanded sections
    std::optional<std::vector<std::string>> signature;  // of the list last laid out; none forces a rebuild

    std::optional<int> selectedRow;
    std::optional<std::string> selectedKey;
    std::vector<SectionTop> sectionTops;
    std::vector<Rect> rowFrames;  // by entry, in the list document

    // Height of the work area of the display the bar opened on; none before the first opening.
    std::optional<double> visibleHeight;

    // The desktop's windows, front to back, for the owners of matches on screen: asked for in the
    // background when a session opens and again when older than windowInfoAge at a layout.
    std::vector<ListedWindow> windowInfo;
    bool windowInfoAsked = false;
    double windowInfoAt = -std::numeric_limits<double>::infinity();

    std::map<std::int64_t, ImagePtr> iconCache;  // application icons by process, for the app's lifetime
    std::set<std::int64_t> withoutIcon;          // processes without one, asked again next session
    bool fixedIconsLoaded = false;
    ImagePtr browserIcon, recentIcon;
};

}  // namespace zendrik
