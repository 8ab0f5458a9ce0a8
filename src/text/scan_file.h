#pragma once

// Scan files: saved text of the screens, to be searched later.
//
//   {"origin": "top-left",
//    "lines": [{"text": "Hello world", "box": [x, y, w, h], "screen": 0, "source": "ocr",
//               "words": [{"start": 0, "end": 5, "box": [x, y, w, h]}, ...]}, ...]}
//
// "origin": "top-left" says that boxes are pixels with the origin at the top left and y down (of
// the image for `zendrik --ocr`, of the root window for a scan of the screen); that is what this
// program writes. A file without "origin" (or with "bottom-left") has global coordinates in
// points with the origin at the bottom left of the primary display and y up, as files of earlier
// versions do. "source" is "ocr" or "accessibility" (default "ocr"), "screen" defaults to 0,
// "words" is optional; a word's "start" and "end" are character offsets into the line's text,
// end excluded.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "text/text_line.h"

namespace zendrik {

struct ScanWord {
    std::size_t start = 0;
    std::size_t end = 0;
    Rect box;
    friend bool operator==(const ScanWord&, const ScanWord&) = default;
};

struct ScanLine {
    std::string text;
    Rect box;
    int screen = 0;
    TextLine::Source source = TextLine::Source::ocr;
    std::vector<ScanWord> words;
    friend bool operator==(const ScanLine&, const ScanLine&) = default;
};

// A scan file that cannot be read or does not hold valid lines; what() names the file and the
// problem, ready to be shown as it stands.
class ScanFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Which way a scan file's boxes go.
enum class ScanOrigin {
    bottomLeft,  // global points, y up (no "origin" in the file)
    topLeft,     // pixels, y down ("origin": "top-left")
};

struct ScanFile {
    // Parses the JSON text of a scan file; `name` is used in error messages. The boxes are as the
    // file has them; `origin`, when given, receives which way they go. Throws ScanFileError.
    static std::vector<ScanLine> parse(std::string_view json, const std::string& name,
                                       ScanOrigin* origin = nullptr);
    // Reads and parses a file. Throws ScanFileError.
    static std::vector<ScanLine> read(const std::string& path, ScanOrigin* origin = nullptr);

    static std::string serialize(const std::vector<ScanLine>& lines,
                                 ScanOrigin origin = ScanOrigin::bottomLeft);
    // Writes through a temporary file next to `path` and renames it, so an existing file is either
    // kept or replaced whole. Throws ScanFileError.
    static void write(const std::string& path, const std::vector<ScanLine>& lines,
                      ScanOrigin origin = ScanOrigin::bottomLeft);

    // The lines, with the range box of recognised lines: the candidate box of a range is the union
    // of the boxes of the words it touches when the line has words, else the line's box cut in
    // proportion to the estimated widths of the text before and inside the range. Boxes of a
    // top-left file are turned upwards (y' = -(y + height)), as the index wants them; fileBox()
    // turns a box of those lines back.
    static std::vector<TextLinePtr> toTextLines(const std::vector<ScanLine>& lines,
                                                ScanOrigin origin = ScanOrigin::bottomLeft);
    static Rect fileBox(const Rect& box, ScanOrigin origin);
    // A line to save (its word boxes are not known).
    static ScanLine fromTextLine(const TextLine& line);
};

}  // namespace zendrik
