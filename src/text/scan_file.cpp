/*
 * Loads, checks, converts and saves lines of text kept as JSON. On the way in, read passes the
 * file's bytes to parse, whose Parser throws on the first invalid value, and toTextLines turns the
 * boxes y up and attaches a range callback to each line. On the way out, fromTextLine makes
 * storable lines and write puts the output of serialize in place. Neither parse nor serialize
 * converts boxes, so the origin that parse reports must be handed to toTextLines, and boxes given
 * to serialize must already match the origin passed with them.
 */
#include "text/scan_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "text/recognised_range_box.h"
#include "text/utf.h"

namespace zendrik {
namespace {

using Json = nlohmann::json;

constexpr double kMaxCoordinate = 1e6;
// Spelled out for messages, because std::to_string would print 1000000.000000; it must change
// together with the number above.
constexpr const char* kMaxCoordinateText = "1000000";

class Parser {
  public:
    explicit Parser(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
        throw ScanFileError(name_ + ": " + (where.empty() ? "" : where + ": ") + problem);
    }

    Rect box(const Json& j, const std::string& where) const {
        // The size is settled here, before the loop indexes the four elements.
        if (!j.is_array() || j.size() != 4 ||
            !std::all_of(j.begin(), j.end(), [](const Json& v) { return v.is_number(); }))
            fail(where, "\"box\" must be four numbers [x, y, width, height]");
        static constexpr const char* kFields[] = {"x", "y", "width", "height"};
        double v[4];
        for (std::size_t k = 0; k < 4; ++k) {
            v[k] = j[k].get<double>();
            // Far beyond any desktop, and small enough that sums of coordinates stay exact enough.
            if (!(std::abs(v[k]) <= kMaxCoordinate))
                fail(where, std::string("\"box\" ") + kFields[k] + " " + j[k].dump() + " is out of range (-" +
                                kMaxCoordinateText + " to " + kMaxCoordinateText + ")");
        }
        // Negative widths and heights are accepted; the range box code takes their absolute
        // values.
        return Rect{v[0], v[1], v[2], v[3]};
    }

    std::size_t offset(const Json& j, const char* key, const std::string& where) const {
        auto it = j.find(key);
        if (it == j.end()) fail(where, std::string("missing \"") + key + "\"");
        // The JSON parser stores only non-negative integers as unsigned, so 5 passes while -1 and
        // 5.0 are refused.
        if (!it->is_number_unsigned())
            fail(where, std::string("\"") + key + "\" must be a character offset (an integer from 0)");
        return it->get<std::size_t>();
    }

    ScanLine line(const Json& j, std::size_t n) const {
        // `n` counts from 0, messages from 1.
        std::string where = "line " + std::to_string(n + 1);
        if (!j.is_object()) fail(where, "must be an object");
        ScanLine out;
        auto text = j.find("text");
        if (text == j.end()) fail(where, "missing \"text\"");
        if (!text->is_string()) fail(where, "\"text\" must be a string");
        out.text = text->get<std::string>();
        auto box = j.find("box");
        if (box == j.end()) fail(where, "missing \"box\"");
        out.box = this->box(*box, where);
        if (auto screen = j.find("screen"); screen != j.end()) {
            // The range is compared on the JSON value, before get<int>() could narrow something
            // like 3000000000.
            if (!screen->is_number_integer() || *screen < 0 || *screen > std::numeric_limits<int>::max())
                fail(where, "\"screen\" must be a display number (an integer from 0)");
            out.screen = screen->get<int>();
        }
        if (auto source = j.find("source"); source != j.end()) {
            // A value that is not a string equals neither name and so ends in the error too.
            if (*source == "ocr")
                out.source = TextLine::Source::ocr;
            else if (*source == "accessibility")
                out.source = TextLine::Source::accessibility;
            else
                fail(where, "\"source\" must be \"ocr\" or \"accessibility\"");
        }
        if (auto words = j.find("words"); words != j.end()) {
            if (!words->is_array()) fail(where, "\"words\" must be an array");
            // Word offsets count whole characters, not bytes, so the limit is the number of
            // grapheme starts.
            std::size_t length = utf::graphemeStarts(out.text).size();
            for (std::size_t k = 0; k < words->size(); ++k) {
                const Json& w = (*words)[k];
                std::string wwhere = where + ", word " + std::to_string(k + 1);
                if (!w.is_object()) fail(wwhere, "must be an object");
                ScanWord word;
                word.start = offset(w, "start", wwhere);
                word.end = offset(w, "end", wwhere);
                // The offsets are unsigned, so these two comparisons bound both ends; a word with
                // start equal to end is accepted.
                if (word.start > word.end || word.end > length)
                    fail(wwhere, "characters " + std::to_string(word.start) + " to " +
                                     std::to_string(word.end) + " are not within the line's " +
                                     std::to_string(length) + " characters");
                auto wbox = w.find("box");
                if (wbox == w.end()) fail(wwhere, "missing \"box\"");
                word.box = this->box(*wbox, wwhere);
                out.words.push_back(word);
            }
        }
        return out;
    }

  private:
    // Held by reference: the name must outlive the parser, as it does within parse().
    const std::string& name_;
};

Json boxJson(const Rect& r) {
    return Json::array({r.x, r.y, r.width, r.height});
}

// The candidate box of a range of a scan line, in global coordinates.
CandidateBox candidateFor(const ScanLine& line) {
    std::vector<std::size_t> starts = utf::graphemeStarts(line.text);
    // Turns a byte position into a character index, to compare with word offsets. The end of the
    // text gives the number of characters, and a position inside a character gives the next one.
    // The starts are captured by copy because the returned callback outlives this call.
    auto charIndex = [starts](TextPos p) {
        return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), p) - starts.begin());
    };
    if (!line.words.empty()) {
        return [words = line.words, charIndex](TextPos lower, TextPos upper) -> std::optional<Rect> {
            std::size_t a = charIndex(lower), b = charIndex(upper);
            std::optional<Rect> box;
            // Both ranges exclude their end: in "Hello world" with words 0 to 5 and 6 to 11, the
            // range 6 to 11 touches only the second. If no word is touched the result is empty,
            // and recognisedPartBox then gives nothing either.
            for (const auto& w : words)
                if (w.start < b && a < w.end) box = box ? box->united(w.box) : w.box;
            return box;
        };
    }
    // Without words the line's own box is cut: for "ab cd" in a box at x 10, 50 wide, each
    // character counts 1.0, so "cd" starts at 10 + 50 * 3/5 = 40 and is 20 wide.
    return [text = line.text, box = line.box](TextPos lower, TextPos upper) -> std::optional<Rect> {
        upper = std::min(upper, text.size());
        lower = std::min(lower, upper);
        double total = std::max(textWidth(text), 0.1);
        double before = textWidth(std::string_view(text).substr(0, lower));
        double inside = textWidth(std::string_view(text).substr(lower, upper - lower));
        double width = std::abs(box.width);
        return Rect{box.minX() + width * (before / total), box.minY(), width * (inside / total),
                    std::abs(box.height)};
    };
}

}  // namespace

std::vector<ScanLine> ScanFile::parse(std::string_view text, const std::string& name, ScanOrigin* origin) {
    Parser parser(name);
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        // This handler must stay ahead of the one for Json::exception, the base class, which would
        // otherwise take syntax errors as well.
        std::string what = e.what();
        // nlohmann's message starts with its own "[json.exception.parse_error.101] parse error at ...".
        auto pos = what.find("] ");
        parser.fail("", "invalid JSON: " + (pos == std::string::npos ? what : what.substr(pos + 2)));
    } catch (const Json::exception& e) {
        // A number too large for a double ("number overflow parsing '1e400'"): name the number.
        std::string what = e.what();
        // With no quote both positions are npos, and with a single one they are equal, so the
        // comparison also covers a message that names no number.
        auto open = what.find('\''), close = what.rfind('\'');
        parser.fail("", open < close ? "number out of range: " + what.substr(open + 1, close - open - 1)
                                     : "number out of range");
    }
    if (!doc.is_object()) parser.fail("", "must be a JSON object with \"lines\"");
    ScanOrigin found = ScanOrigin::bottomLeft;
    if (auto o = doc.find("origin"); o != doc.end()) {
        if (*o == "top-left")
            found = ScanOrigin::topLeft;
        else if (*o != "bottom-left")
            parser.fail("", "\"origin\" must be \"top-left\" or \"bottom-left\"");
    }
    // Set before the lines are checked, so the caller's variable may already have changed when a
    // later check throws.
    if (origin) *origin = found;
    auto lines = doc.find("lines");
    if (lines == doc.end()) parser.fail("", "missing \"lines\"");
    if (!lines->is_array()) parser.fail("", "\"lines\" must be an array");
    std::vector<ScanLine> out;
    out.reserve(lines->size());
    for (std::size_t n = 0; n < lines->size(); ++n) out.push_back(parser.line((*lines)[n], n));
    return out;
}

std::vector<ScanLine> ScanFile::read(const std::string& path, ScanOrigin* origin) {
    std::error_code ec;
    // The error code overload does not throw; if the path cannot be examined, the open below
    // reports the problem.
    if (std::filesystem::is_directory(path, ec)) throw ScanFileError(path + ": is a folder, not a scan file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScanFileError(path + ": cannot open: " + std::strerror(errno));
    std::ostringstream content;
    // An empty file sets the failbit of `content` only, so parse() receives an empty string and
    // reports invalid JSON.
    content << in.rdbuf();
    if (in.bad()) throw ScanFileError(path + ": cannot read: " + std::strerror(errno));
    return parse(content.str(), path, origin);
}

std::string ScanFile::serialize(const std::vector<ScanLine>& lines, ScanOrigin origin) {
    // The ordered variant keeps keys in the order of insertion, which puts "origin" ahead of the
    // lines.
    nlohmann::ordered_json doc;
    // Bottom-left is left out because parse() assumes it when the key is absent.
    if (origin == ScanOrigin::topLeft) doc["origin"] = "top-left";
    doc["lines"] = nlohmann::ordered_json::array();
    for (const auto& line : lines) {
        nlohmann::ordered_json j;
        j["text"] = line.text;
        j["box"] = boxJson(line.box);
        j["screen"] = line.screen;
        j["source"] = line.source == TextLine::Source::ocr ? "ocr" : "accessibility";
        // parse() reads a missing "words" as an empty list, so leaving it out loses nothing.
        if (!line.words.empty()) {
            j["words"] = nlohmann::ordered_json::array();
            for (const auto& w : line.words) {
                nlohmann::ordered_json word;
                word["start"] = w.start;
                word["end"] = w.end;
                word["box"] = boxJson(w.box);
                j["words"].push_back(word);
            }
        }
        doc["lines"].push_back(j);
    }
    // Invalid UTF-8 in a line's text is written as the replacement character; the default handler
    // would throw instead. Other non-ASCII text stays unescaped.
    return doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void ScanFile::write(const std::string& path, const std::vector<ScanLine>& lines, ScanOrigin origin) {
    std::string content = serialize(lines, origin);
    // Sharing the target's folder keeps the rename within one file system, and the process id
    // keeps two running programs from using the same name.
    std::string temp = path + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw ScanFileError(path + ": cannot write: " + std::strerror(errno));
        out << content;
        // Flushing here makes a full disk show in the check below; the destructor would discard
        // the error.
        out.flush();
        if (!out) {
            // Saved first, since std::remove may overwrite errno.
            int err = errno;
            std::remove(temp.c_str());
            throw ScanFileError(path + ": cannot write: " + std::strerror(err));
        }
    }
    // The stream's block has ended by now, so the file is closed before it takes the final name.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        std::remove(temp.c_str());
        throw ScanFileError(path + ": cannot write: " + std::strerror(err));
    }
}

// With a top-left origin, a box at y 100 of height 20 goes to y -120, and a second call brings it
// back to 100.
Rect ScanFile::fileBox(const Rect& box, ScanOrigin origin) {
    // Flipping about y = 0 turns either way: it is its own inverse.
    return origin == ScanOrigin::topLeft ? flipY(box, 0) : box;
}

std::vector<TextLinePtr> ScanFile::toTextLines(const std::vector<ScanLine>& lines, ScanOrigin origin) {
    std::vector<TextLinePtr> out;
    out.reserve(lines.size());
    for (const auto& stored : lines) {
        ScanLine line = stored;
        // The line's box and its word boxes must both be turned before candidateFor() copies them
        // into the callback.
        line.box = fileBox(line.box, origin);
        for (ScanWord& w : line.words) w.box = fileBox(w.box, origin);
        // The candidates here are in global coordinates already, and the default tile {0, 0, 1, 1}
        // neither scales nor shifts them.
        out.push_back(TextLine::make(line.text, line.box, line.screen, line.source,
                                     recognisedRangeBox(line.text, candidateFor(line))));
    }
    return out;
}

// The box is copied as it stands, y up, so saving with a top-left origin takes a fileBox() call on
// it first.
ScanLine ScanFile::fromTextLine(const TextLine& line) {
    return ScanLine{line.text(), line.box(), line.screen(), line.source(), {}};
}

}  // namespace zendrik
