/*
 * Recognises the text of an image file and prints its lines as a scan file with a top-left origin.
 * The arguments are checked before the image is read. The image is then treated as a screen of its
 * own, so the boxes that come back are in that screen's coordinates and are turned into image
 * pixels before they are written.
 */
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "diagnostics/commands.h"
#include "screen/ocr.h"
#include "screen/tesseract/image_file.h"
#include "screen/tesseract/tesseract_engine.h"
#include "text/scan_file.h"

namespace zendrik::cli {
namespace {

struct OcrArgs {
    std::string image;
    double scale = 1;
    bool detailed = false;
};

std::optional<OcrArgs> parseArgs(const Invocation& invocation) {
    OcrArgs out;
    out.image = invocation.values.empty() ? std::string() : invocation.values.front();
    out.detailed = invocation.has("--detailed");
    if (auto value = invocation.value("--scale")) {
        char* end = nullptr;
        const double s = std::strtod(value->c_str(), &end);
        // NaN passes both range comparisons, hence the separate isfinite test. The end pointer
        // rejects trailing text such as "2x".
        if (value->empty() || *end != '\0' || !std::isfinite(s) || s < 0.25 || s > 8) {
            printError("--scale must be a number from 0.25 to 8, not '" + *value + "'");
            return std::nullopt;
        }
        out.scale = s;
    }
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A line with the boxes of its words (runs between spaces), as the engine placed them.
ScanLine scanLine(const TextLine& line) {
    ScanLine out = ScanFile::fromTextLine(line);
    const std::string& text = line.text();
    // Byte offset of each character: c counts characters while the text is indexed in bytes. "ab
    // cd" gives the words [0, 2) and [3, 5).
    const auto& starts = line.indices();
    std::size_t c = 0;
    while (c < starts.size()) {
        while (c < starts.size() && isSpace(text[starts[c]])) ++c;
        const std::size_t first = c;
        while (c < starts.size() && !isSpace(text[starts[c]])) ++c;
        // Only spaces were left, so there is no further word.
        if (c == first) break;
        if (auto box = line.box(static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(c))) {
            out.words.push_back({first, c, *box});
        }
    }
    return out;
}

}  // namespace

int ocr(const Invocation& invocation) {
    const auto parsed = parseArgs(invocation);
    if (!parsed) return 2;

    std::string error;
    const auto image = readImageFile(parsed->image, &error);
    if (!image) {
        std::cerr << "zendrik: cannot read " << parsed->image << ": " << error << "\n";
        return 2;
    }

    // The frame is the pixel size divided by the scale: 3000 pixels at scale 2 make 1500 units,
    // which toRootPixels later turns back.
    const ScreenInfo screen{0, Rect{0, 0, image->width / parsed->scale, image->height / parsed->scale},
                            parsed->scale, 0};
    OCR::Options options;
    options.layout = OCR::Layout::regions;
    OCR ocr(std::make_shared<TesseractEngine>(), options);
    const auto lines =
        parsed->detailed ? ocr.recognizeDetailed(*image, screen) : ocr.recognize(*image, screen);

    // Boxes in the image's pixels from its top left corner.
    std::vector<ScanLine> scan;
    scan.reserve(lines.size());
    const auto pixels = [&screen](const Rect& box) {
        return rounded(screen.toRootPixels(box, screen.frame.height), 1e-3);
    };
    for (const auto& line : lines) {
        ScanLine l = scanLine(*line);
        l.box = pixels(l.box);
        for (ScanWord& w : l.words) w.box = pixels(w.box);
        scan.push_back(std::move(l));
    }
    std::cout << ScanFile::serialize(scan, ScanOrigin::topLeft) << "\n";
    // Status 1 means that the output could not be written; bad arguments and unreadable images
    // give 2.
    return std::cout.good() ? 0 : 1;
}

}  // namespace zendrik::cli
