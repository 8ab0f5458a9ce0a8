#include <sched.h>

#include <algorithm>
#include <memory>

#include "app/session_glue.h"
#include "screen/ocr.h"
#include "screen/tesseract/tesseract_engine.h"

namespace zendrik::app {

namespace {

// The cores this process may run on (taskset, cgroups' cpusets), which the hardware count ignores:
// an engine per core, not per machine thread.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

OCR::Options recognitionOptions() {
    OCR::Options o;
    // At most four engines (about 25 MB each): more did not make a display's recognition faster.
    if (const unsigned n = usableCores()) o.threads = std::min(4u, std::max(2u, n));
    o.layout = OCR::Layout::regions;
    return o;
}

class RecognizerGlue : public TextRecognizer {
  public:
    RecognizerGlue() : ocr_(std::make_shared<TesseractEngine>(), recognitionOptions()) {}
    std::vector<TextLinePtr> recognize(const Image& image, const ScreenInfo& screen) override {
        return ocr_.recognize(image, screen);
    }
    std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                               int rows) override {
        return ocr_.recognizeDetailed(image, screen, rows);
    }
    std::vector<TextLinePtr> recognizeBand(const Image& image, const ScreenInfo& screen, double top,
                                           double bottom) override {
        return ocr_.recognizeBand(image, screen, top, bottom);
    }
    void warmUp() { ocr_.warmUp(); }

  private:
    OCR ocr_;
};
}  // namespace

std::unique_ptr<TextRecognizer> makeRecognizer() {
    return std::make_unique<RecognizerGlue>();
}

void warmUpRecognizer(TextRecognizer& r) {
    if (auto* g = dynamic_cast<RecognizerGlue*>(&r)) g->warmUp();
}

}  // namespace zendrik::app
