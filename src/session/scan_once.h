#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/scheduler.h"
#include "session/ports/accessibility_text.h"
#include "session/ports/applications.h"
#include "session/ports/display_list.h"
#include "session/ports/screen_capture.h"
#include "session/ports/text_recognizer.h"
#include "text/matcher.h"
#include "text/text_index.h"

namespace zendrik {

// What one scan of every display found, without any window of the session.
struct ScanOnceResult {
    std::vector<ScreenInfo> screens;  // every display, numbered from the left as in a session
    double primaryHeight = 0;         // the height global coordinates are flipped with
    std::map<int, ScreenOCR> ocr;
    std::vector<TextLinePtr> accessibility;
    // One entry per display whose capture failed: "Display N: description".
    std::vector<std::string> failures;
    bool refused = false;  // some capture was refused: reading the screen is not allowed
    TextIndexPtr index = TextIndex::empty();
};

struct ScanOncePorts {
    Scheduler& scheduler;
    DisplayList& displays;
    ScreenCapture& capture;
    TextRecognizer& ocr;
    AccessibilityText* ax = nullptr;  // none: no accessibility text
    Applications* apps = nullptr;     // whose front application is read
    bool useAccessibility = true;
};

// Scans every display once as a session's first scan does (capture, quick and detailed
// recognition, the front application's accessibility text) and calls `done` on the main queue
// when every part has arrived. Call on the main thread; the ports must outlive the scan.
void scanOnce(ScanOncePorts ports, std::function<void(ScanOnceResult)> done);

// The matches of `query` in a finished scan, as the session computes them (main thread).
std::vector<Match> findInScan(const ScanOnceResult& scan, AccessibilityText* ax, std::string_view query,
                              bool fuzzy, MatchOptions options);

}  // namespace zendrik
