#include "app/session_glue.h"

namespace zendrik::app {

// This build has no recognition engine: scans find no recognised text.
namespace {
class NoRecognizer : public TextRecognizer {
  public:
    std::vector<TextLinePtr> recognize(const Image&, const ScreenInfo&) override { return {}; }
    std::vector<TextLinePtr> recognizeDetailed(const Image&, const ScreenInfo&, int) override { return {}; }
    std::vector<TextLinePtr> recognizeBand(const Image&, const ScreenInfo&, double, double) override {
        return {};
    }
};
}  // namespace

std::unique_ptr<TextRecognizer> makeRecognizer(Scheduler&) {
    return std::make_unique<NoRecognizer>();
}
void warmUpRecognizer(TextRecognizer&) {}

}  // namespace zendrik::app
