/*
 * Runs a single scan of all displays outside a session and delivers one result. The state is
 * shared by the callbacks of every part: one part per display, one for the accessibility text if
 * it is read, and one for the set-up. Recognition and accessibility reading run in the background
 * and post their results to the main queue, where a counter is taken down; the part that brings it
 * to zero builds the index and calls the caller's function.
 */
#include "session/scan_once.h"

#include <memory>

#include "base/log.h"
#include "session/quick_first.h"

namespace zendrik {

namespace {

// Owned by the callbacks that hold it, so it lives until the last of them is gone; scanOnce itself
// does not wait.
struct OneScan {
    ScanOncePorts ports;
    std::function<void(ScanOnceResult)> done;
    ScanOnceResult result;
    // Raised before a part is started and lowered in partDone. Two displays and accessibility text
    // make 4 with the set-up's own count.
    int outstanding = 0;

    // Called on the main queue as each part arrives.
    void partDone() {
        // The index is built by the last part alone, when ocr and accessibility are complete, and
        // before the result is moved out to the caller.
        if (--outstanding > 0) return;
        result.index = std::make_shared<const TextIndex>(result.ocr, result.accessibility);
        auto finish = std::move(done);
        finish(std::move(result));
    }
};

}  // namespace

void scanOnce(ScanOncePorts ports, std::function<void(ScanOnceResult)> done) {
    auto scan = std::make_shared<OneScan>(OneScan{ports, std::move(done), {}, 0});
    std::vector<Display> displays = ports.displays.displays();
    int i = 0;
    // The index follows the order of the displays and is the key of result.ocr; failure texts show
    // it plus one.
    for (const Display& d : Screens::ordered(displays)) scan->result.screens.push_back(Screens::info(i++, d));
    double primaryHeight = ports.displays.primaryHeight();
    scan->result.primaryHeight = primaryHeight;
    Scheduler& scheduler = ports.scheduler;

    // One count for the set-up itself, so that nothing finishes before every part has started.
    scan->outstanding = 1;

    // Expects one arrival per display, which both the failed and the successful branch of the
    // capture callback below supply.
    auto batch = std::make_shared<QuickFirst>(static_cast<int>(scan->result.screens.size()));
    for (const ScreenInfo& screen : scan->result.screens) {
        ++scan->outstanding;
        ports.capture.capture(screen, [scan, screen, batch, &scheduler](CaptureResult captured) {
            if (!captured.ok()) {
                batch->arrived({});
                std::string why = captured.failure ? captured.failure->description : "no image";
                logLine("Zendrik scan failed: " + why);
                // One failed display does not end the scan: it is noted, its part is counted as
                // done, and the others go on.
                scan->result.failures.push_back("Display " + std::to_string(screen.index + 1) + ": " + why);
                if ((captured.failure && captured.failure->kind == CaptureFailure::Kind::refused) ||
                    !scan->ports.capture.isPermitted())
                    scan->result.refused = true;
                scan->partDone();
                return;
            }
            // Both passes run at once; the display's part is done when both are back.
            auto passes = std::make_shared<std::pair<std::vector<TextLinePtr>, std::vector<TextLinePtr>>>();
            // A plain int will do, since arrive runs only in callbacks posted to the main queue.
            // Whichever pass comes second stores the display's lines.
            auto left = std::make_shared<int>(2);
            auto arrive = [scan, screen, passes, left] {
                if (--*left > 0) return;
                scan->result.ocr[screen.index] = ScreenOCR(passes->first, passes->second);
                scan->partDone();
            };
            ImagePtr image = captured.image;
            TextRecognizer& ocr = scan->ports.ocr;
            scheduler.postBackground([&scheduler, &ocr, image, screen, passes, arrive] {
                auto lines = ocr.recognize(*image, screen);
                scheduler.postMain([passes, arrive, lines = std::move(lines)]() mutable {
                    passes->first = std::move(lines);
                    arrive();
                });
            });
            // Only the detailed pass goes through the batch; the quick one above is posted at
            // once.
            batch->arrived([&scheduler, &ocr, image, screen, passes, arrive] {
                scheduler.postBackground([&scheduler, &ocr, image, screen, passes, arrive] {
                    auto lines = ocr.recognizeDetailed(*image, screen, 4);
                    scheduler.postMain([passes, arrive, lines = std::move(lines)]() mutable {
                        passes->second = std::move(lines);
                        arrive();
                    });
                });
            });
        });
    }

    // Both pointers may be null, which leaves the accessibility text out, as does a missing
    // permission.
    if (ports.useAccessibility && ports.ax && ports.apps && ports.ax->isTrusted()) {
        std::optional<RunningApp> front = ports.apps->frontmost();
        // The application running the scan is not read when it is itself in front.
        if (front && front->pid != ports.apps->ownPid()) {
            ++scan->outstanding;
            AccessibilityText& ax = *ports.ax;
            std::vector<ScreenInfo> screens = scan->result.screens;
            std::int64_t pid = front->pid;
            scheduler.postSerial(Queues::accessibility, [&scheduler, &ax, scan, screens, pid, primaryHeight] {
                auto lines = ax.collect(pid, screens, primaryHeight);
                scheduler.postMain([scan, lines = std::move(lines)]() mutable {
                    scan->result.accessibility = std::move(lines);
                    scan->partDone();
                });
            });
        }
    }

    // The set-up's own count is released on the main queue, never inside this call.
    scheduler.postMain([scan] { scan->partDone(); });
}

// Needs a finished scan, as the index is filled only when the last part is done.
std::vector<Match> findInScan(const ScanOnceResult& scan, AccessibilityText* ax, std::string_view query,
                              bool fuzzy, MatchOptions options) {
    // Set again for every search, before matching starts; with no accessibility port the step is
    // skipped.
    if (ax) ax->setBoundsBudget(80);
    return Matcher::find(query, *scan.index, fuzzy, options);
}

}  // namespace zendrik
