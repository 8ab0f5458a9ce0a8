/*
 * Builds the reading of a window and turns readings into comparison keys and printable text. The
 * constructor repairs malformed UTF-8 and folds each line once, so the three folded vectors stay
 * parallel to the lines and share their indices. The key functions normalise recognised lines for
 * comparison, and the two report functions format readings and matches as text.
 */
#include "otherwindows/offscreen_window.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "text/utf.h"

namespace zendrik {

OffscreenWindow::OffscreenWindow(std::uint32_t windowID_, std::int64_t pid_, std::string appName_,
                                 std::string title_, Rect frame_, std::vector<std::string> lines_, Via via_,
                                 std::optional<std::vector<Rect>> lineBoxes_)
    : windowID(windowID_),
      pid(pid_),
      appName(std::move(appName_)),
      title(std::move(title_)),
      frame(frame_),
      lines(std::move(lines_)),
      via(via_) {
    // Compared with the member, because the parameter lines_ has been moved from by now.
    if (lineBoxes_ && lineBoxes_->size() == lines.size()) lineBoxes = std::move(lineBoxes_);
    folded_.reserve(lines.size());
    plain_.reserve(lines.size());
    exactCase_.reserve(lines.size());
    for (std::string& line : lines) {
        // Text of other applications: never let a malformed sequence reach the folding.
        if (!utf::isValid(line)) line = utf::sanitize(line);
        // Folded after the repair, so that offsets in the folded forms refer to the text as it is
        // stored.
        FoldedText f(line);
        folded_.push_back(std::move(f.lookalike));
        plain_.push_back(std::move(f.plain));
        exactCase_.push_back(std::move(f.exactCase));
    }
}

const std::vector<std::vector<std::uint32_t>>& OffscreenWindow::folded(Fold::Form form) const {
    switch (form) {
        case Fold::Form::exactCase:
            return exactCase_;
        case Fold::Form::plain:
            return plain_;
        case Fold::Form::lookalike:
            break;
    }
    return folded_;
}

std::string_view OffscreenWindow::viaName() const {
    return via == Via::screen ? "screen" : "accessibility";
}

std::string visibleLineKey(std::string_view text) {
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(lower);
    const std::size_t b = lower.find_first_not_of(" \t");
    // A line of nothing but spaces and tabs has the empty key.
    if (b == std::string::npos) return {};
    const std::size_t e = lower.find_last_not_of(" \t");
    // "  Save As" followed by a tab becomes "save as"; spaces inside the line stay.
    return lower.substr(b, e - b + 1);
}

std::set<std::string> visibleLineKeys(const TextIndex& index) {
    std::set<std::string> out;
    auto add = [&out](const TextIndex& i) {
        for (const TextLinePtr& line : i.lines())
            if (line->source() == TextLine::Source::ocr) out.insert(visibleLineKey(line->text()));
    };
    add(index);
    if (index.alternateOCR()) add(*index.alternateOCR());
    return out;
}

std::string coveredReport(const std::vector<std::string>& debug,
                          const std::vector<OffscreenWindowPtr>& readings) {
    std::string out;
    for (const std::string& line : debug) out += line + "\n";
    for (const OffscreenWindowPtr& w : readings) {
        out += "== " + w->appName;
        if (!w->title.empty()) out += " \xE2\x80\x94 " + w->title;  // —
        out += "\n";
        const std::size_t n = std::min<std::size_t>(w->lines.size(), 25);
        for (std::size_t i = 0; i < n; ++i) out += w->lines[i] + "\n";
    }
    return out;
}

std::string offscreenMatchLines(const std::vector<OffscreenMatch>& matches, bool covered) {
    std::string out;
    for (const OffscreenMatch& m : matches) {
        const OffscreenWindow& w = *m.window;
        nlohmann::ordered_json j;
        j["window"] = {{"id", w.windowID}, {"pid", w.pid},       {"app", w.appName},
                       {"title", w.title}, {"via", w.viaName()}, {"covered", covered}};
        // at() throws for an index outside the lines, and for a negative one too, which the cast
        // turns into a huge value.
        j["text"] = w.lines.at(static_cast<std::size_t>(m.firstLine));
        j["range"] = {m.firstRange.start, m.firstRange.end};
        j["count"] = m.count;
        j["snippet"] = m.snippet;
        // The replace handler substitutes invalid UTF-8, where the default handler would throw.
        // Without indentation, and with line breaks in strings escaped, each object stays on one
        // line.
        out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += '\n';
    }
    return out;
}

}  // namespace zendrik
