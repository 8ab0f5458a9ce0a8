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

constexpr const char* kOcrUsage = "usage: zendrik --ocr IMAGE [--scale S] [--detailed]\n";

struct OcrArgs {
    std::string image;
    double scale = 1;
    bool detailed = false;
};

std::optional<OcrArgs> parseArgs(const Args& args) {
    OcrArgs out;
    bool haveImage = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "--scale") {
            if (k + 1 >= args.size()) {
                std::cerr << "zendrik: --scale needs a number; " << kOcrUsage;
                return std::nullopt;
            }
            const std::string& value = args[++k];
            char* end = nullptr;
            const double s = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !std::isfinite(s) || s < 0.25 || s > 8) {
                std::cerr << "zendrik: --scale must be a number from 0.25 to 8, not " << value << "; "
                          << kOcrUsage;
                return std::nullopt;
            }
            out.scale = s;
        } else if (a == "--detailed") {
            out.detailed = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::cerr << "zendrik: unknown option for --ocr: " << a << "; " << kOcrUsage;
            return std::nullopt;
        } else if (haveImage) {
            std::cerr << "zendrik: --ocr takes one image, not also " << a << "; " << kOcrUsage;
            return std::nullopt;
        } else {
            out.image = a;
            haveImage = true;
        }
    }
    if (!haveImage) {
        std::cerr << "zendrik: --ocr needs an image file; " << kOcrUsage;
        return std::nullopt;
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
    const auto& starts = line.indices();
    std::size_t c = 0;
    while (c < starts.size()) {
        while (c < starts.size() && isSpace(text[starts[c]])) ++c;
        const std::size_t first = c;
        while (c < starts.size() && !isSpace(text[starts[c]])) ++c;
        if (c == first) break;
        if (auto box = line.box(static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(c))) {
            out.words.push_back({first, c, *box});
        }
    }
    return out;
}

}  // namespace

int ocr(const Args& args) {
    const auto parsed = parseArgs(args);
    if (!parsed) return 2;

    std::string error;
    const auto image = readImageFile(parsed->image, &error);
    if (!image) {
        std::cerr << "zendrik: cannot read " << parsed->image << ": " << error << "\n";
        return 2;
    }

    const ScreenInfo screen{0, Rect{0, 0, image->width / parsed->scale, image->height / parsed->scale},
                            parsed->scale, 0};
    OCR::Options options;
    options.layout = OCR::Layout::regions;
    OCR ocr(std::make_shared<TesseractEngine>(), options);
    const auto lines =
        parsed->detailed ? ocr.recognizeDetailed(*image, screen) : ocr.recognize(*image, screen);

    std::vector<ScanLine> scan;
    scan.reserve(lines.size());
    for (const auto& line : lines) scan.push_back(scanLine(*line));
    std::cout << ScanFile::serialize(scan) << "\n";
    return std::cout.good() ? 0 : 1;
}

}  // namespace zendrik::cli
