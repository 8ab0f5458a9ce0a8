/*
 * Reads text out of other applications through their accessibility tree. collect walks a process's
 * focused window and returns lines with a place on screen; makeLine gives them a range box that
 * asks for exact bounds when a range is looked up. allText finds a window by title or frame and
 * has readTree return its plain text without places. Both walks go breadth first and stop at a
 * time budget or an element limit. Bounds requests draw on the shared counter
 * AXText::boundsCallsLeft. Frames count from the top left until flipped, and accessibility ranges
 * count UTF-16 units, while text is held as UTF-8.
 */
#include "screen/ax_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "text/utf.h"

namespace zendrik {
namespace {

// A role in neither this set nor titledRoles contributes no text, though its children are still
// read.
const std::unordered_set<std::string>& textRoles() {
    static const std::unordered_set<std::string> roles{"AXStaticText", "AXTextField", "AXTextArea",
                                                       "AXComboBox"};
    return roles;
}

const std::unordered_set<std::string>& titledRoles() {
    static const std::unordered_set<std::string> roles{"AXButton",   "AXMenuButton",        "AXPopUpButton",
                                                       "AXCheckBox", "AXRadioButton",       "AXTab",
                                                       "AXLink",     "AXDisclosureTriangle"};
    return roles;
}

// The six attributes every element is read with, in this order.
const std::vector<std::string>& attributeNames() {
    static const std::vector<std::string> names{"AXRole",     "AXValue", "AXTitle",
                                                "AXPosition", "AXSize",  "AXChildren"};
    return names;
}
// Indices into an answer, in the order of attributeNames. A new attribute has to go to the same
// place in both. Callers check the answer's size before they index it.
enum { kRole, kValue, kTitle, kPosition, kSize, kChildren };

// Needs at to be below text.size(), as U8_NEXT reads the first byte without a check. Malformed
// UTF-8 gives a negative value, which the tests below have to allow for.
UChar32 firstScalar(std::string_view text, std::size_t at) {
    int32_t i = static_cast<int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    return c;
}

// 10 to 13 are line feed, vertical tab, form feed and carriage return; the others are next line,
// line separator and paragraph separator.
bool isLineBreak(UChar32 c) {
    return (c >= 10 && c <= 13) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isSpaceOrBreak(UChar32 c) {
    return c >= 0 && (isLineBreak(c) || u_isUWhiteSpace(c));
}
// Tab is named separately because Unicode classes it as a control character, not a space
// separator.
bool isSpaceNotBreak(UChar32 c) {
    return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

// Byte range of `text` without leading and trailing characters for which `trim` holds.
template <typename Pred>
std::pair<std::size_t, std::size_t> trimmedRange(std::string_view text,
                                                 const std::vector<std::size_t>& starts, Pred trim) {
    // For "  ab " the loops stop at i = 2 and j = 4, giving bytes 2 to 4. If every character is
    // trimmed, i and j both reach the end and the range is empty.
    std::size_t i = 0;
    while (i < starts.size() && trim(firstScalar(text, starts[i]))) ++i;
    std::size_t j = starts.size();
    while (j > i && trim(firstScalar(text, starts[j - 1]))) --j;
    auto at = [&](std::size_t k) { return k < starts.size() ? starts[k] : text.size(); };
    return {at(i), at(j)};
}

std::size_t utf16Length(std::string_view text) {
    return utf::utf16Offset(text, text.size());
}

template <typename T>
const T* valueOf(const AXValue& v) {
    // The pointer leads into v and is null for any other type, so v has to be a variable that
    // outlives it, not a temporary.
    return std::get_if<T>(&v);
}

const std::vector<AXElementPtr>* childList(const AXValue& v) {
    return valueOf<std::vector<AXElementPtr>>(v);
}

// The text an element contributes: its value for text roles, its title for titled roles.
const std::string* elementText(const std::vector<AXValue>& answer) {
    // Expects an answer of full length. The returned pointer leads into that answer and is gone
    // with it.
    const std::string* role = valueOf<std::string>(answer[kRole]);
    if (!role) return nullptr;
    const std::string* text = nullptr;
    if (textRoles().count(*role))
        text = valueOf<std::string>(answer[kValue]);
    else if (titledRoles().count(*role))
        text = valueOf<std::string>(answer[kTitle]);
    if (!text || text->empty()) return nullptr;
    return text;
}

// The range-box state of one accessibility line.
struct LineBoxes {
    AXTreePtr tree;
    std::string text;
    std::vector<std::size_t> starts;
    // Keyed by UTF-16 start and length. Ranges without a box are stored too, so looking them up
    // again costs no further request.
    std::unordered_map<std::string, std::optional<Rect>> cache;
    AXElementPtr element;
    // UTF-16 offset of the text's first character within the element's full value, which differs
    // from 0 when leading text was trimmed or cut off.
    long base = 0;
    double primaryHeight = 0;
    Rect visible;
    bool singleLine = false;
    Rect elementFrame;  // top-left coordinates
    // Kept at 1 or more because the estimate divides by it.
    std::size_t count = 1;

    // Turns a byte position into a character index. With characters starting at bytes 0, 1 and 3,
    // position 3 gives 2, and the end of the text gives 3.
    std::size_t charOffset(std::size_t pos) const {
        return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), pos) - starts.begin());
    }

    std::optional<Rect> box(TextPos a, TextPos b) {
        // A reversed range becomes an empty one at a, which keeps the unsigned length below from
        // wrapping around.
        if (b < a) b = a;
        const std::size_t a16 = utf::utf16Offset(text, a);
        const std::size_t len16 = utf::utf16Offset(text, b) - a16;
        std::string key = std::to_string(a16) + ":" + std::to_string(len16);
        if (auto hit = cache.find(key); hit != cache.end()) return hit->second;

        std::optional<Rect> result;
        if (AXText::boundsCallsLeft > 0) {
            // Counted before the answer is known, so failed requests use up the allowance as well.
            --AXText::boundsCallsLeft;
            AXValue answer = tree->parameterizedAttribute(
                element, "AXBoundsForRange",
                AXRange{static_cast<long>(a16) + base, static_cast<long>(len16)});
            // An answer without area, or one outside the visible part, is not accepted; a single
            // line then still gets the estimate below.
            if (const Rect* r = valueOf<Rect>(answer); r && r->width > 0 && r->height > 0) {
                Rect global = flipY(*r, primaryHeight);
                if (global.intersects(visible)) result = global;
            }
        }
        // Estimates the box as if all characters were equally wide. In a frame 200 wide with 20
        // characters, characters 5 to 10 start 50 from the left and are 50 wide. The result is
        // clipped to the visible part. Text over several lines gets no estimate, as a share of the
        // width says nothing about the row.
        if (!result && singleLine) {
            const double f = static_cast<double>(charOffset(a));
            const double g = static_cast<double>(charOffset(b));
            const double n = static_cast<double>(count);
            Rect F = flipY(elementFrame, primaryHeight);
            Rect estimate{F.minX() + F.width * f / n, F.minY(), F.width * (g - f) / n, F.height};
            if (estimate.intersects(visible)) result = estimate.intersection(visible);
        }
        cache.emplace(std::move(key), result);
        return result;
    }
};

}  // namespace

bool AXText::isTrusted(AXTree& tree) {
    return tree.isTrusted();
}

AXElementPtr AXText::element(AXTree& tree, const AXElementPtr& of, const char* attribute) {
    AXValue v = tree.attribute(of, attribute);
    if (const AXElementPtr* e = valueOf<AXElementPtr>(v); e && *e) return *e;
    return nullptr;
}

std::optional<Rect> AXText::frame(AXTree& tree, const AXElementPtr& of) {
    // Both answers are kept in variables because p and s point into them.
    AXValue position = tree.attribute(of, "AXPosition");
    AXValue size = tree.attribute(of, "AXSize");
    const Point* p = valueOf<Point>(position);
    const Size* s = valueOf<Size>(size);
    if (!p || !s) return std::nullopt;
    return Rect{*p, *s};
}

// The range is returned as reported; collect clamps it to the text before use.
std::optional<AXRange> AXText::visibleRange(AXTree& tree, const AXElementPtr& of) {
    AXValue v = tree.attribute(of, "AXVisibleCharacterRange");
    if (const AXRange* r = valueOf<AXRange>(v)) return *r;
    return std::nullopt;
}

TextLinePtr AXText::makeLine(const AXTreePtr& tree, std::string text, long base, const AXElementPtr& element,
                             const Rect& quartzFrame, const Rect& visible, int screen, double primaryHeight) {
    auto state = std::make_shared<LineBoxes>();
    state->tree = tree;
    state->starts = utf::graphemeStarts(text);
    state->element = element;
    state->base = base;
    state->primaryHeight = primaryHeight;
    state->visible = visible;
    // Decides whether box may fall back on its estimate, which is valid for a single row of text.
    state->singleLine = quartzFrame.height < 34 && text.find('\n') == std::string::npos;
    state->elementFrame = quartzFrame;
    state->count = std::max<std::size_t>(1, state->starts.size());
    // Copied, because the text itself is moved into the TextLine below.
    state->text = text;
    // The closure shares ownership of the state, so the tree, the element and the cache live as
    // long as the line's range box does.
    RangeBox rangeBox = [state](TextPos a, TextPos b) { return state->box(a, b); };
    return TextLine::make(std::move(text), visible, screen, TextLine::Source::accessibility,
                          std::move(rangeBox));
}

std::vector<TextLinePtr> AXText::collect(const AXTreePtr& tree, int pid,
                                         const std::vector<ScreenInfo>& screens, double primaryHeight,
                                         double budget, int maxElements) {
    std::vector<TextLinePtr> lines;
    if (!tree || !tree->isTrusted()) return lines;
    // The budget starts here, so finding the application and its window is paid from it too.
    const double deadline = tree->now() + budget;
    AXElementPtr app = tree->application(pid);
    if (!app) return lines;
    // Set before the first attribute is requested, so that a slow application cannot hold up the
    // walk for long.
    tree->setMessagingTimeout(app, 0.05);

    AXElementPtr window = element(*tree, app, "AXFocusedWindow");
    if (!window) window = element(*tree, app, "AXMainWindow");
    if (!window) return lines;
    std::optional<Rect> windowFrame = frame(*tree, window);
    if (!windowFrame || !(windowFrame->width > 0)) return lines;

    // A negative limit would turn into a huge unsigned number, so it is raised to 0, which reads
    // nothing.
    const std::size_t limit = static_cast<std::size_t>(std::max(0, maxElements));
    std::vector<AXElementPtr> queue{window};
    for (std::size_t i = 0; i < queue.size() && i < limit && tree->now() < deadline;) {
        // The element is copied because pushing children may move the queue's storage. The index
        // advances first, so elements skipped by continue count towards the limit and are not read
        // again.
        AXElementPtr e = queue[i++];
        std::optional<std::vector<AXValue>> answer = tree->attributes(e, attributeNames());
        if (!answer || answer->size() != attributeNames().size()) continue;

        std::optional<Rect> r;
        const Point* p = valueOf<Point>((*answer)[kPosition]);
        const Size* s = valueOf<Size>((*answer)[kSize]);
        if (p && s) {
            r = Rect{*p, *s};
            // An element with an area outside the window is dropped together with its children.
            // One without area goes on, since its children may still be visible.
            if (r->width > 0 && r->height > 0 && !r->intersects(*windowFrame)) continue;
        }
        // Children are queued before the element's own text is judged, so containers without text
        // are still descended into.
        if (const auto* children = childList((*answer)[kChildren]))
            for (const AXElementPtr& c : *children)
                if (c) queue.push_back(c);

        if (!valueOf<std::string>((*answer)[kRole])) continue;
        if (!r || !(r->width > 1 && r->height > 1)) continue;
        const std::string* found = elementText(*answer);
        if (!found) continue;
        // A copy, because it is cut below while the full text is still needed to work out offsets.
        std::string text = *found;

        long visibleOffset = 0;
        // Long texts are narrowed to the characters the element reports as visible. If it reports
        // none, the whole text is kept and the offset stays 0.
        if (utf16Length(text) >= 4001) {
            if (std::optional<AXRange> range = visibleRange(*tree, e)) {
                const long total = static_cast<long>(utf16Length(text));
                // Clamped to the text: with a total of 5000, a location of 4900 and a length of
                // 300 give 4900 to 5000.
                const long start = std::min(std::max(range->location, 0L), total);
                const long end = std::min(total, start + std::max(range->length, 0L));
                const std::size_t from = utf::byteOffsetFromUtf16(text, static_cast<std::size_t>(start));
                const std::size_t to = utf::byteOffsetFromUtf16(text, static_cast<std::size_t>(end));
                text = text.substr(from, to - from);
                // The offset of what was kept, so that later bounds requests address the right
                // characters even when the reported location lay outside the text.
                visibleOffset = static_cast<long>(utf::utf16Offset(*found, from));
            }
        }

        const std::vector<std::size_t> starts = utf::graphemeStarts(text);
        auto [from, to] = trimmedRange(text, starts, isSpaceOrBreak);
        // Has to be worked out before the text is trimmed, as from refers to the untrimmed text.
        // If the kept part began at 4900 and has two leading spaces, base is 4902.
        const long base = static_cast<long>(utf::utf16Offset(text, from)) + visibleOffset;
        text = text.substr(from, to - from);
        if (text.empty()) continue;

        // Clipped while both frames still count from the top left, then flipped.
        const Rect visible = flipY(r->intersection(*windowFrame), primaryHeight);
        const Point centre{visible.midX(), visible.midY()};
        // A line belongs to the screen that holds the centre of its visible part; if none does,
        // the line is left out.
        auto screen = std::find_if(screens.begin(), screens.end(),
                                   [&](const ScreenInfo& si) { return si.frame.contains(centre); });
        if (screen == screens.end()) continue;

        // The element's unclipped frame goes along with the visible part, because the estimate
        // spreads the characters over the full width.
        lines.push_back(makeLine(tree, std::move(text), base, e, *r, visible, screen->index, primaryHeight));
    }
    return lines;
}

// Checks no positions, unlike collect, so text scrolled out of view is returned as well if the
// tree reports it.
std::vector<std::string> AXText::readTree(AXTree& tree, const AXElementPtr& root, double budget,
                                          int maxElements) {
    std::vector<std::string> lines;
    const double deadline = tree.now() + budget;
    const std::size_t limit = static_cast<std::size_t>(std::max(0, maxElements));
    std::vector<AXElementPtr> queue{root};
    for (std::size_t i = 0; i < queue.size() && i < limit && tree.now() < deadline;) {
        AXElementPtr e = queue[i++];
        std::optional<std::vector<AXValue>> answer = tree.attributes(e, attributeNames());
        if (!answer || answer->size() != attributeNames().size()) continue;
        if (const auto* children = childList((*answer)[kChildren]))
            for (const AXElementPtr& c : *children)
                if (c) queue.push_back(c);

        const std::string* text = elementText(*answer);
        if (!text) continue;
        const std::vector<std::size_t> starts = utf::graphemeStarts(*text);
        std::size_t pieceStart = 0;
        // Adds the text from pieceStart up to end as one line, without the blanks around it.
        // Pieces that are blank add nothing, so "ab", two line feeds and " cd" give "ab" and "cd".
        auto emit = [&](std::size_t end) {
            std::string_view piece = std::string_view(*text).substr(pieceStart, end - pieceStart);
            const std::vector<std::size_t> pieceStarts = utf::graphemeStarts(piece);
            auto [from, to] = trimmedRange(piece, pieceStarts, isSpaceNotBreak);
            if (to > from) lines.emplace_back(piece.substr(from, to - from));
        };
        for (std::size_t k = 0; k < starts.size(); ++k) {
            if (!isLineBreak(firstScalar(*text, starts[k]))) continue;
            emit(starts[k]);
            // Continues at the next character, not the next byte: a carriage return with its line
            // feed is one grapheme and ends one line.
            pieceStart = k + 1 < starts.size() ? starts[k + 1] : text->size();
        }
        // The text after the last break has no break of its own to trigger it.
        emit(text->size());
        // Tested between elements, so the result can exceed 3000 lines by what the last element
        // added.
        if (lines.size() > 3000) return lines;
    }
    return lines;
}

std::vector<std::string> AXText::allText(AXTree& tree, int pid, const std::string& windowTitle,
                                         const Rect& frameTL, double budget, int maxElements) {
    std::vector<std::string> lines;
    if (!tree.isTrusted()) return lines;
    AXElementPtr app = tree.application(pid);
    if (!app) return lines;
    tree.setMessagingTimeout(app, 0.1);

    // Remembers whether the attribute was changed here, so that an application that already had it
    // on is not switched off at the end.
    bool switchedOn = false;
    AXValue manual = tree.attribute(app, "AXManualAccessibility");
    const bool* on = valueOf<bool>(manual);
    if (!(on && *on) && tree.setAttribute(app, "AXManualAccessibility", AXValue{true})) {
        // Gives the application time to act on the switch before its windows are requested.
        tree.sleep(0.25);
        switchedOn = true;
    }

    // Runs in a lambda called on the spot, so that its early returns still reach the line that
    // switches the attribute back off. A return from allText itself would skip that.
    [&] {
        AXValue windowsValue = tree.attribute(app, "AXWindows");
        const auto* windows = childList(windowsValue);
        if (!windows || windows->empty()) return;
        AXElementPtr window;
        if (!windowTitle.empty()) {
            for (const AXElementPtr& w : *windows) {
                if (!w) continue;
                AXValue title = tree.attribute(w, "AXTitle");
                // The title has to match exactly, and the first window that has it wins.
                if (const std::string* t = valueOf<std::string>(title); t && *t == windowTitle) {
                    window = w;
                    break;
                }
            }
        }
        // Without a title match the window is found by its frame: left, top and width may each
        // differ by less than 4. The height is not compared.
        if (!window) {
            for (const AXElementPtr& w : *windows) {
                if (!w) continue;
                std::optional<Rect> f = frame(tree, w);
                if (f && std::abs(f->x - frameTL.x) < 4 && std::abs(f->y - frameTL.y) < 4 &&
                    std::abs(f->width - frameTL.width) < 4) {
                    window = w;
                    break;
                }
            }
        }
        if (!window) return;
        lines = readTree(tree, window, budget, maxElements);
        // So few lines suggest that the tree was not filled in yet. The second reading replaces
        // the first and gets the full budget again, so a call can take twice the budget plus both
        // pauses.
        if (switchedOn && lines.size() <= 4) {
            tree.sleep(0.6);
            lines = readTree(tree, window, budget, maxElements);
        }
    }();

    if (switchedOn) tree.setAttribute(app, "AXManualAccessibility", AXValue{false});
    return lines;
}

}  // namespace zendrik
