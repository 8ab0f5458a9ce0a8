#include <memory>

#include "app/session_glue.h"
#include "screen/ocr.h"
#include "screen/tesseract/tesseract_engine.h"

namespace zendrik::app {

namespace {

// An engine per core the process may use (OCR's default, at most four), not per machine thread;
// each display cut into regions.
OCR::Options recognitionOptions() {
    OCR::Options o;
    o.layout = OCR::Layout::regions;
    return o;
}

class RecognizerGlue : public TextRecognizer {
  public:
    RecognizerGlue() : ocr_(std::make_shared<TesseractEngine>(), recognitionOptions()) {}
    std::vector<TextLinePtr> recognize(const Image& image, const ScreenInfo& screen) override {
        return ocr_.recognize(image, screen);
    }
    std::vector<TextLinePtr> recognizeStreamed(const Image& image, const ScreenInfo& screen,
                                               std::optional<PixelPoint> pointer,
                                               const PartialLines& part) override {
        return ocr_.recognizeStreamed(image, screen, pointer, part);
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
