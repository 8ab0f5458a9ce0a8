/*
 * Builds one JSON line per match in a single string, with boxes converted by the mapping when one
 * is given, then writes and flushes it and reports the stream's state.
 */
#include "text/match_output.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace zendrik {

bool writeMatchLines(std::ostream& out, const std::vector<Match>& matches, const MatchBoxMapping& mapping) {
    std::string text;
    for (const auto& m : matches) {
        nlohmann::ordered_json j;
        j["screen"] = m.screen;
        j["boxes"] = nlohmann::ordered_json::array();
        for (const auto& box : m.boxes) {
            const Rect b = mapping ? mapping(m, box) : box;
            j["boxes"].push_back({b.x, b.y, b.width, b.height});
        }
        j["text"] = m.line->text();
        j["fuzzy"] = m.fuzzy;
        j["lookalike"] = m.lookalike;
        // The replace handler turns invalid UTF-8 into replacement characters, where the default
        // would throw.
        text += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
    }
    out << text << std::flush;
    return static_cast<bool>(out);
}

}  // namespace zendrik
