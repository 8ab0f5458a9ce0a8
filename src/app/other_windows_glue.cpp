/*
 * Passes requests to read other windows on to the two text sources: pictures go to the recognizer,
 * which it only refers to and which must outlive it, and accessibility text comes from a tree it
 * shares and may lack.
 */
#include "app/other_windows_glue.h"

#include <cstdint>

#include "screen/ax_text.h"

namespace zendrik::app {

WindowTextGlue::WindowTextGlue(TextRecognizer& recognizer, std::shared_ptr<AXTree> tree)
    : recognizer_(recognizer), tree_(std::move(tree)) {}

std::vector<TextLinePtr> WindowTextGlue::recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                                           int rows) {
    return recognizer_.recognizeDetailed(image, screen, rows);
}

std::vector<std::string> WindowTextGlue::allText(std::int64_t pid, const std::string& windowTitle,
                                                 const Rect& frame, double budget, int maxElements) {
    // The id is narrowed to int below, so larger values are turned away first: 4294967297 would
    // otherwise become process 1.
    if (!tree_ || pid <= 0 || pid > INT32_MAX) return {};
    return AXText::allText(*tree_, static_cast<int>(pid), windowTitle, frame, budget, maxElements);
}

}  // namespace zendrik::app
