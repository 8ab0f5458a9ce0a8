#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "text/text_line.h"

namespace zendrik {

// An 8-bit luminance image, row 0 at the top, prepared for recognition (dark text on a light
// background).
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height, no padding

    GrayImage() = default;
    GrayImage(int w, int h, std::uint8_t fill = 255)
        : width(w), height(h), pixels(static_cast<std::size_t>(w > 0 ? w : 0) * (h > 0 ? h : 0), fill) {}
    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// One recognised character of a line: the bytes [start, end) of the line's text, its box and the
// box of the word it belongs to. Boxes are normalised to the recognised image, origin bottom-left.
struct Glyph {
    TextPos start = 0;
    TextPos end = 0;
    Rect box;
    Rect word;
};

// One recognised line: its text, its box (normalised to the recognised image, origin bottom-left)
// and its characters, from which the box of any range of the text is found. Glyphs may be empty;
// then no range of the line has a box of its own.
struct Observation {
    std::string text;
    Rect box;
    std::vector<Glyph> glyphs;
    // How sure the engine is of the line's least certain word, 0 to 100; negative when the engine
    // does not say.
    float confidence = -1;
};

// What an image given to the engine holds: a page to lay out (columns, blocks, pictures), or one
// block of text whose lines the engine only has to find.
enum class TextLayout { page, block };

// Set by a thread for the recognitions it makes: an engine that can stop in the middle of an image
// does so once the flag is true, and reports a failure for that image.
inline thread_local const std::atomic<bool>* recognitionCancel = nullptr;

// The text recognition engine. An implementation must give the same observations in the same order
// for the same image, and may be called from several threads at once.
class RecognitionEngine {
  public:
    virtual ~RecognitionEngine() = default;

    // Recognises an image shown enlarged by `enlarge` (1 or 2; the engine enlarges, and works with
    // the image as it is when that fails). Observation boxes are normalised, so they do not depend
    // on the enlargement. Nothing when the engine failed.
    virtual std::optional<std::vector<Observation>> recognize(const GrayImage& image, int enlarge) = 0;
    // The same for an image laid out as `layout` says; engines that cannot tell treat every image
    // as a page.
    virtual std::optional<std::vector<Observation>> recognize(const GrayImage& image, int enlarge,
                                                              TextLayout /*layout*/) {
        return recognize(image, enlarge);
    }

    // Makes the calling thread ready to recognise (loads models, builds its engine). Called once on
    // every worker at start-up; recognize does it on first use otherwise.
    virtual void prepareThread() {}
    // Lets go of what the calling thread holds to recognise (its engine); the next recognition on
    // it builds that again.
    virtual void releaseThread() {}
    // Gives back what the threads' engines have gathered while recognising (scratch memory grown to
    // the largest images they read), from any thread: every engine that has recognised since it was
    // built is built again, and beyond the first `keepReady` engines let go instead, to be built on
    // its thread's next use. An engine recognising meanwhile keeps what it has.
    virtual void rest(unsigned /*keepReady*/) {}
};

}  // namespace zendrik
