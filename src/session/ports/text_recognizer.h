#pragma once

#include <vector>

#include "base/image.h"
#include "screen/screen_info.h"
#include "text/text_line.h"

namespace zendrik {

// Text recognition of a captured display. Every call blocks and is made on a worker of the
// "zendrik.ocr" pool (Scheduler::postBackground), never on the main thread; calls for several
// displays and both passes of one display run at the same time, so implementations must be
// thread-safe. The controller posts the results back to the main queue itself. Lines have
// source ocr, the display's index as screen and boxes in global points.
class TextRecognizer {
  public:
    virtual ~TextRecognizer() = default;

    // The quick pass over the whole image. Called at the start of every full scan.
    virtual std::vector<TextLinePtr> recognize(const Image& image, const ScreenInfo& screen) = 0;
    // The detailed pass over `rows` overlapping bands, band by band from the top. Called at the
    // start of every full scan, alongside the quick pass, with rows = 4.
    virtual std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                                       int rows) = 0;
    // One band, top and bottom in fractions of the image height from the top. Called by the
    // band rescan of a display that changed in part.
    virtual std::vector<TextLinePtr> recognizeBand(const Image& image, const ScreenInfo& screen, double top,
                                                   double bottom) = 0;
};

}  // namespace zendrik
