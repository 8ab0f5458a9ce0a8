#pragma once

#include <atomic>
#include <functional>
#include <optional>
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
    // The lines of one part of an image, handed over while the rest is still being read.
    using PartialLines = std::function<void(std::vector<TextLinePtr> lines)>;
    // The quick pass, handing the lines of each part of the image to `part` (on the worker that read
    // it) as soon as that part is read: the part under `pointer` (pixels of the image) and the
    // window it is in first. Returns every line, as recognize does; the result replaces what was
    // handed over (a part's lines may be a first reading). Implementations that cannot read by
    // parts hand over nothing and just return the lines.
    virtual std::vector<TextLinePtr> recognizeStreamed(const Image& image, const ScreenInfo& screen,
                                                       std::optional<PixelPoint> /*pointer*/,
                                                       const PartialLines& /*part*/) {
        return recognize(image, screen);
    }
    // The detailed pass over `rows` overlapping bands, band by band from the top. Called at the
    // start of every full scan, alongside the quick pass, with rows = 4.
    virtual std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                                       int rows) = 0;
    // One band, top and bottom in fractions of the image height from the top. Called by the
    // band rescan of a display that changed in part.
    virtual std::vector<TextLinePtr> recognizeBand(const Image& image, const ScreenInfo& screen, double top,
                                                   double bottom) = 0;
    // The same, handing the lines of each part of the band to `part` (on the worker that read it) as
    // soon as it is first read, parts that did not change first; the result replaces what was
    // handed over. Implementations that cannot read by parts hand over nothing.
    virtual std::vector<TextLinePtr> recognizeBandStreamed(const Image& image, const ScreenInfo& screen,
                                                           double top, double bottom,
                                                           const PartialLines& /*part*/) {
        return recognizeBand(image, screen, top, bottom);
    }
    // Preparation while the bar is closed, on the idle queue (Queues::idle) and one at a time:
    // reads the parts of `image` whose text is not known yet, as both passes of a scan would read
    // them, so that a later scan of the same pixels finds them known: the part under `pointer`
    // (pixels of the image) and the window it is in first. `account` is called before
    // each part is read with the CPU seconds the calling thread spent since the call began or since
    // the previous account and the size of the part (megapixels), and once more at the end with
    // size 0 (its answer then unused); reading stops when it answers false. A scan never waits for
    // a part being prepared. `stop` turns true when the reading is to end at once (the bar
    // opened): implementations that can stop in the middle of a part do. Returns true when every
    // part is known. Implementations that keep nothing between calls return true at once.
    using Account = std::function<bool(double spent, double megapixels)>;
    virtual bool prepare(const Image& /*image*/, const ScreenInfo& /*screen*/,
                         std::optional<PixelPoint> /*pointer*/, const Account& /*account*/,
                         const std::atomic<bool>& /*stop*/) {
        return true;
    }
    // Lets go of what preparation holds on the idle queue's thread; called there after a while
    // without preparation.
    virtual void endPreparation() {}
};

}  // namespace zendrik
