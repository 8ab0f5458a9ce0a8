/*
 * Reads the text on the displays and keeps the session's index current. A scan captures a display,
 * runs a quick and then a detailed recognition off the main thread, and posts both back, where
 * they land in ocrLines_ and rebuild turns them, with the accessibility lines, into a new index
 * and new matches. Starting a scan raises the display's generation, so results of the one it
 * replaces no longer count. Changes on screen are gathered per display and, after a delay, lead to
 * a rescan of the whole display or of a band of it. A scan that ends goes through scanFinished,
 * which also picks up changes that came meanwhile.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/l10n.h"
#include "base/log.h"
#include "session/pointer_pixel.h"
#include "session/quick_first.h"
#include "session/search_controller.h"

namespace zendrik {

namespace {
// Milliseconds between two scheduler times, for the debug lines of each scan's timings.
std::string ms(double from, double to) {
    // Rounded, not cut off: from 1.25 to 1.4 gives "150 ms" even if the difference falls just
    // below 0.15.
    return std::to_string(static_cast<long>(std::lround((to - from) * 1000))) + " ms";
}
}  // namespace

// One full scan of one display, from capture to the detailed result.
struct SearchController::ScanJob {
    ScreenInfo screen;
    // Session and generation as they were when the scan started; isCurrentScan compares them with
    // the present ones before a result is applied.
    int session = 0;
    int gen = 0;
    // Shared by the displays of one rescan call; onCaptured reports to it once for each job,
    // whether or not the capture succeeded.
    std::shared_ptr<QuickFirst> batch;
    double started = 0;   // when the capture was asked for
    double captured = 0;  // when it came back
    ImagePtr image;
    // Set even for a scan that is no longer current, as it tells of the order of this job's own
    // results, not of their worth.
    bool quickDone = false;
    std::vector<TextLinePtr> partial;  // the quick lines of the regions read so far
    std::vector<TextLinePtr> quick;
    // A detailed result that arrived before the quick one waits for it.
    std::optional<std::vector<TextLinePtr>> earlyDetailed;
};

// Both must match: a new session makes all earlier scans stale, a new scan of a display only the
// earlier ones of that display.
bool SearchController::isCurrentScan(int session, int screen, int gen) const {
    return sessionID_ == session && generation(screen) == gen;
}

void SearchController::rescanAll() {
    std::vector<int> all;
    for (const ScreenInfo& s : screens_) all.push_back(s.index);
    rescan(all);
}

// Starts a scan for each index that names a display and skips the others. A scan already running
// there is not stopped, but its results are dropped when they come back.
void SearchController::rescan(const std::vector<int>& indices) {
    int session = sessionID_;
    int count = 0;
    for (int e : indices)
        if (screenWithIndex(e)) ++count;
    // The count leaves out the indices the loop below skips, so that it equals the number of
    // captures started and of arrivals the batch is told of.
    auto batch = std::make_shared<QuickFirst>(count);
    if (count > 1) {
        std::vector<ScreenInfo> together;
        for (int e : indices)
            if (const ScreenInfo* screen = screenWithIndex(e)) together.push_back(*screen);
        p_.capture.willCaptureTogether(together);
    }
    std::optional<Point> pointerAt;
    for (int e : indices) {
        const ScreenInfo* screen = screenWithIndex(e);
        if (!screen) continue;
        // With generation 3 still running, the new scan becomes 4 and whatever 3 delivers from now
        // on fails isCurrentScan.
        int gen = generation(e) + 1;
        generation_[e] = gen;
        // Stays in the set until scanFinished; meanwhile changes on this display are noted in
        // dirty_ instead of scheduling a rescan.
        scanning_.insert(e);
        ++stats_.scans;
        auto job = std::make_shared<ScanJob>();
        job->screen = *screen;
        job->session = session;
        job->gen = gen;
        job->batch = batch;
        job->started = p_.scheduler.now();
        // A display's first scan of the session shows its lines region by region as they are read,
        // the part under the pointer first; later scans replace the lines it shows when they end.
        const bool stream = !ocrLines_.count(e);
        // Asked for only when some display will stream; the position found then serves the other
        // displays of this call too.
        if (stream && !pointerAt) pointerAt = p_.displays.pointerLocation();
        // Two continuations: the quick pass takes the image straight from the capture, while
        // onCaptured gets the result, failures included, and arranges the detailed pass.
        p_.capture.captureThen(
            *screen, quickPass(job, stream ? pointerAt : std::nullopt),
            guarded([this, job](CaptureResult result) { onCaptured(job, std::move(result)); }));
    }
    collectAccessibilityText();
    refresh();
}

std::function<void(const ImagePtr&)> SearchController::quickPass(const std::shared_ptr<ScanJob>& job,
                                                                 std::optional<Point> streamFrom) {
    // Started where the capture is taken, so that recognition never waits for the main thread; the
    // results come back to it, where a scan that is no longer current drops them.
    Scheduler& scheduler = p_.scheduler;
    // The background work holds the ports and copies of its inputs; the controller's own state is
    // touched only in the guarded callbacks, which are posted to the main thread.
    TextRecognizer& ocr = p_.ocr;
    const ScreenInfo screen = job->screen;
    auto quickDone = guarded([this, job](std::vector<TextLinePtr> lines) { onQuick(job, std::move(lines)); });
    auto part = guarded([this, job](std::vector<TextLinePtr> lines) { onQuickPart(job, std::move(lines)); });
    return [&scheduler, &ocr, screen, streamFrom, quickDone, part](const ImagePtr& image) {
        scheduler.postBackground([&scheduler, &ocr, image, screen, streamFrom, quickDone, part]() mutable {
            std::vector<TextLinePtr> lines;
            // Without a position, as in every scan after a display's first result, the image is
            // read in one go and nothing is shown until onQuick.
            if (streamFrom) {
                const std::optional<PixelPoint> pointer =
                    pixelUnder(screen, *streamFrom, image->width, image->height);
                lines = ocr.recognizeStreamed(
                    *image, screen, pointer, [&scheduler, part](std::vector<TextLinePtr> found) {
                        // Each part is posted as it is found; the complete list follows through
                        // quickDone once the recognizer returns, and replaces the parts.
                        scheduler.postMain(
                            [part, found = std::move(found)]() mutable { part(std::move(found)); });
                    });
            } else {
                lines = ocr.recognize(*image, screen);
            }
            scheduler.postMain(
                [quickDone, lines = std::move(lines)]() mutable { quickDone(std::move(lines)); });
        });
    };
}

// Takes the capture's outcome. A failure ends the display's scan with a message, while a success
// leaves it running until onDetailed.
void SearchController::onCaptured(const std::shared_ptr<ScanJob>& job, CaptureResult result) {
    int e = job->screen.index;
    bool current = isCurrentScan(job->session, e, job->gen);
    // The batch must hear of this display even when there is nothing to read in detail, or its
    // count of arrivals would fall short. The call further down covers the remaining case, so a
    // job reports once.
    if (!result.ok() || !current) job->batch->arrived({});
    if (!result.ok()) {
        if (!current) return;
        std::string why = result.failure ? result.failure->description : "no image";
        logLine("Zendrik scan failed: " + why);
        // A missing permission counts as a refusal too, even if the capture gave another kind of
        // failure or none at all.
        bool refused = (result.failure && result.failure->kind == CaptureFailure::Kind::refused) ||
                       !p_.capture.isPermitted();
        if (refused) {
            errorMessage_ = L("Allow Screen Recording");
            p_.capture.requestPermission();
        } else {
            errorMessage_ = L("Scan failed");
        }
        // Comes after the message is set: the rebuild inside fills in its own text only when there
        // is none, and clears the message if any display has recognized text.
        scanFinished(e);
        return;
    }
    if (!current) return;
    job->captured = p_.scheduler.now();
    logDebug("Zendrik scan: display " + std::to_string(e + 1) + " captured in " +
             ms(job->started, job->captured));
    lastImages_[e] = result.image;
    job->image = result.image;

    // The quick pass started when the image was taken (quickPass).
    Scheduler& scheduler = p_.scheduler;
    TextRecognizer& ocr = p_.ocr;
    ImagePtr image = result.image;
    ScreenInfo screen = job->screen;
    auto detailedDone =
        guarded([this, job](std::vector<TextLinePtr> lines) { onDetailed(job, std::move(lines)); });
    // Handed to the batch instead of being posted here, so that the batch shared by the displays
    // releases the detailed passes.
    job->batch->arrived([&scheduler, &ocr, image, screen, detailedDone]() mutable {
        scheduler.postBackground([&scheduler, &ocr, image, screen, detailedDone]() mutable {
            auto lines = ocr.recognizeDetailed(*image, screen, 4);
            scheduler.postMain(
                [detailedDone, lines = std::move(lines)]() mutable { detailedDone(std::move(lines)); });
        });
    });
}

void SearchController::onQuickPart(const std::shared_ptr<ScanJob>& job, std::vector<TextLinePtr> lines) {
    // Parts of a scan that has ended, or been replaced, are stale.
    const int e = job->screen.index;
    // A part that came after the full quick result would put an incomplete list back in its place.
    if (job->quickDone || !isCurrentScan(job->session, e, job->gen)) return;
    // The display's lines are made anew from all parts so far: parts of 10 and 5 lines show 10
    // lines, then 15.
    job->partial.insert(job->partial.end(), lines.begin(), lines.end());
    ocrLines_[e] = ScreenOCR(job->partial, {});
    rebuild();
}

void SearchController::onQuick(const std::shared_ptr<ScanJob>& job, std::vector<TextLinePtr> lines) {
    job->quickDone = true;
    job->quick = std::move(lines);
    int e = job->screen.index;
    logDebug("Zendrik scan: display " + std::to_string(e + 1) + " quick pass " +
             ms(job->captured, p_.scheduler.now()) + ", " + std::to_string(job->quick.size()) + " lines");
    if (isCurrentScan(job->session, e, job->gen)) {
        // The detailed lines are empty until onDetailed, even where an earlier scan had supplied
        // some.
        ocrLines_[e] = ScreenOCR(job->quick, {});
        scrolledScreens_.erase(e);
        rebuild();
    }
    // The detailed result overtook this one. With quickDone now set, onDetailed goes through
    // instead of storing it again.
    if (job->earlyDetailed) {
        auto detailed = std::move(*job->earlyDetailed);
        job->earlyDetailed.reset();
        onDetailed(job, std::move(detailed));
    }
}

void SearchController::onDetailed(const std::shared_ptr<ScanJob>& job, std::vector<TextLinePtr> lines) {
    if (!job->quickDone) {
        // Kept back because the final lines are made from both passes, and job->quick is not
        // filled yet.
        job->earlyDetailed = std::move(lines);
        return;
    }
    int e = job->screen.index;
    logDebug("Zendrik scan: display " + std::to_string(e + 1) + " detailed pass " +
             ms(job->captured, p_.scheduler.now()) + ", " + std::to_string(lines.size()) + " lines");
    if (!isCurrentScan(job->session, e, job->gen)) return;
    ocrLines_[e] = ScreenOCR(job->quick, std::move(lines));
    scanFinished(e);
}

void SearchController::rebuild() {
    // A new index replaces the old one as a whole; it is const, so anyone still holding the
    // previous one sees no change.
    index_ = std::make_shared<const TextIndex>(ocrLines_, axLines_);
    // True once there is any line, or once nothing is being scanned. With two blank displays it
    // stays false when the first ends and turns true with the second.
    hasScanned_ = !index_->lines().empty() || scanning_.empty();
    // Recognized text on one display is enough to drop the message; accessibility lines are not
    // looked at here.
    for (const auto& [screen, ocr] : ocrLines_) {
        if (!ocr.transcript().empty()) {
            errorMessage_.reset();
            break;
        }
    }
    // Waits for the last running scan, and leaves a message that is already set, such as that of a
    // failed capture.
    if (scanning_.empty() && index_->lines().empty() && !errorMessage_)
        errorMessage_ = p_.capture.isPermitted() ? L("No text found") : L("Allow Screen Recording");
    updateMatches(true);
}

void SearchController::scanFinished(int e) {
    // Must precede rebuild, which reads scanning_ to tell whether the search for text is over.
    scanning_.erase(e);
    lastScanEnd_[e] = p_.scheduler.now();
    scrolledScreens_.erase(e);
    rebuild();
    if (scanning_.empty() && advanceAfterScan_) chooseAfterPageScroll();
    // Changes came in during the scan. As the scan's end was just recorded, the rescan waits the
    // full 1 or 3 seconds.
    if (dirty_.erase(e)) scheduleLiveRescan(e);
}

// Reads the previous application in the background, unless the setting is off, access is not
// granted, or that application is this one.
void SearchController::collectAccessibilityText() {
    if (!settings_.useAccessibility() || !p_.ax.isTrusted() || !previousApp_ ||
        previousApp_->pid == p_.apps.ownPid())
        return;
    // Counted apart from the display generations: of several collections under way, only the one
    // started last may set axLines_.
    int gen = ++axGeneration_;
    int session = sessionID_;
    std::int64_t pid = previousApp_->pid;
    std::vector<ScreenInfo> screens = screens_;
    double primaryHeight = primaryHeight_;
    Scheduler& scheduler = p_.scheduler;
    AccessibilityText& ax = p_.ax;
    auto done = guarded([this, gen, session](std::vector<TextLinePtr> lines) {
        if (session != sessionID_ || gen != axGeneration_) return;
        axLines_ = std::move(lines);
        rebuild();
    });
    scheduler.postSerial(
        Queues::accessibility, [&scheduler, &ax, pid, screens, primaryHeight, done]() mutable {
            auto lines = ax.collect(pid, screens, primaryHeight);
            scheduler.postMain([done, lines = std::move(lines)]() mutable { done(std::move(lines)); });
        });
}

std::set<std::string> SearchController::visibleLineSet() const {
    return visibleLineKeys(*index_);
}

// ---- Live updates

void SearchController::screenChanged(int e, Rect region) {
    ++stats_.changes;
    if (!isActive_) return;
    if (debugLogging()) {
        char where[48];
        std::snprintf(where, sizeof where, "%.2f-%.2f", region.minY(), region.maxY());
        logDebug("Zendrik live: display " + std::to_string(e + 1) + " changed at " + where);
    }
    if (p_.scheduler.now() - lastScrollAt_ <= 0.5) return;
    // Regions are fractions of the display and grow into one: 0.10-0.20 and 0.60-0.70 become
    // 0.10-0.70, which is high enough for a full rescan.
    auto it = changedRegion_.find(e);
    if (it == changedRegion_.end())
        changedRegion_[e] = region;
    else
        it->second = it->second.united(region);
    if (scanning_.count(e))
        dirty_.insert(e);
    else
        scheduleLiveRescan(e);
}

void SearchController::scheduleLiveRescan(int e) {
    // One timer per display is enough; changes that arrive before it fires are added to
    // changedRegion_ and read with it.
    if (pendingLive_.count(e)) return;
    pendingLive_.insert(e);
    double now = p_.scheduler.now();
    std::vector<double>& times = liveScans_[e];
    std::vector<double> recent;
    for (double t : times)
        if (now - t < 8) recent.push_back(t);
    times = recent;
    auto end = lastScanEnd_.find(e);
    double since = end == lastScanEnd_.end() ? std::numeric_limits<double>::infinity() : now - end->second;
    // At least 1 second after the last scan's end, or 3 once five live scans began within 8
    // seconds, but never sooner than 0.3 from now. An end 0.4 seconds ago gives a delay of 0.6, or
    // 2.6 when busy; no earlier scan gives 0.3.
    double delay = std::max((recent.size() < 5 ? 1.0 : 3.0) - since, 0.3);
    int session = sessionID_;
    p_.scheduler.postMainAfter(Scheduler::Seconds(delay), guarded([this, e, session] {
                                   if (sessionID_ != session) return;
                                   pendingLive_.erase(e);
                                   // Another scan began during the delay. Its scanFinished
                                   // schedules again, and the region stays in changedRegion_ until
                                   // then.
                                   if (scanning_.count(e)) {
                                       dirty_.insert(e);
                                       return;
                                   }
                                   liveScans_[e].push_back(p_.scheduler.now());
                                   Rect region(0, 0, 1, 1);
                                   if (auto it = changedRegion_.find(e); it != changedRegion_.end()) {
                                       region = it->second;
                                       // Taken out, so that changes from here on start a region of
                                       // their own.
                                       changedRegion_.erase(it);
                                   }
                                   if (region.height >= 0.5)
                                       rescan({e});
                                   else
                                       rescanBand(e, region);
                               }));
}

// Scans part of a display's height and replaces the lines there, leaving the rest of ocrLines_ as
// it is. It takes a generation like a full scan, so the two replace each other.
void SearchController::rescanBand(int e, Rect region) {
    const ScreenInfo* found = screenWithIndex(e);
    if (!found) return;
    ScreenInfo screen = *found;
    int gen = generation(e) + 1;
    generation_[e] = gen;
    scanning_.insert(e);
    ++stats_.scans;
    int session = sessionID_;

    double top = std::max(region.minY() - 0.03, 0.0);
    double bottom = std::min(region.maxY() + 0.03, 1.0);
    // The part replaced is narrower than the part read: a change at 0.40-0.50 reads 0.37-0.53 and
    // replaces 0.385-0.515. At the display's own edge there is no such margin.
    double insideTop = top > 0 ? top + 0.015 : 0;
    double insideBottom = region.maxY() + 0.03 < 1 ? region.maxY() + 0.03 - 0.015 : 1;

    Scheduler& scheduler = p_.scheduler;
    TextRecognizer& ocr = p_.ocr;
    const double started = scheduler.now();
    // Shared, as the capture callback sets it later and the result callbacks read it for their log
    // lines.
    auto timing = std::make_shared<double>(started);  // when the capture came back
    const Rect frame = screen.frame;
    auto inside = [frame, insideTop, insideBottom](const TextLine& line) {
        // Global y grows upwards, the band's fractions downwards: in a frame of height 1000 with
        // maxY 1000, a line centred at 600 lies at 0.4.
        double r = (frame.maxY() - line.box().midY()) / frame.height;
        return insideTop <= r && r < insideBottom;
    };
    // The band's lines as its regions are first read (those that did not change at once), shown
    // until the whole band's reading replaces them.
    struct Parts {
        std::vector<TextLinePtr> lines;
        bool ended = false;
    };
    auto parts = std::make_shared<Parts>();
    auto applyPart = guarded([this, e, session, gen, inside, parts, timing](ImagePtr image,
                                                                            std::vector<TextLinePtr> lines) {
        if (parts->ended || !isCurrentScan(session, e, gen)) return;
        logDebug("Zendrik scan: display " + std::to_string(e + 1) + " band: " + std::to_string(lines.size()) +
                 " lines read first after " + ms(*timing, p_.scheduler.now()));
        // As in onQuickPart, each call passes everything read so far, not just the newest part.
        parts->lines.insert(parts->lines.end(), lines.begin(), lines.end());
        lastImages_[e] = image;
        ocrLines_[e].replaceBand(parts->lines, inside);
        rebuild();
    });
    auto apply = guarded([this, e, session, gen, inside, top, bottom, started, timing, parts](
                             ImagePtr image, std::vector<TextLinePtr> lines) {
        // Set before the check for a stale scan, so that parts still to come are ignored either
        // way.
        parts->ended = true;
        char band[32];
        std::snprintf(band, sizeof band, "%.2f-%.2f", top, bottom);
        logDebug("Zendrik scan: display " + std::to_string(e + 1) + " band " + band + ": capture " +
                 ms(started, *timing) + ", recognition " + ms(*timing, p_.scheduler.now()) + ", " +
                 std::to_string(lines.size()) + " lines");
        if (!isCurrentScan(session, e, gen)) return;
        lastImages_[e] = image;
        ocrLines_[e].replaceBand(lines, inside);
        scanFinished(e);
    });
    // For a capture that failed: the display's lines stay as they were, but it must leave
    // scanning_, or its later changes would only be marked dirty.
    auto finishIfCurrent = guarded([this, e, session, gen] {
        if (isCurrentScan(session, e, gen)) scanFinished(e);
    });
    // The band is read from where the capture is taken; its results come back to the main thread.
    auto read = [&scheduler, &ocr, screen, top, bottom, apply, applyPart, timing](const ImagePtr& image) {
        *timing = scheduler.now();
        scheduler.postBackground([&scheduler, &ocr, image, screen, top, bottom, apply, applyPart]() mutable {
            auto lines = ocr.recognizeBandStreamed(
                *image, screen, top, bottom, [&scheduler, image, applyPart](std::vector<TextLinePtr> found) {
                    scheduler.postMain([applyPart, image, found = std::move(found)]() mutable {
                        applyPart(image, std::move(found));
                    });
                });
            scheduler.postMain(
                [apply, image, lines = std::move(lines)]() mutable { apply(image, std::move(lines)); });
        });
    };
    p_.capture.captureThen(screen, std::move(read), [finishIfCurrent](CaptureResult result) mutable {
        // A failed capture ends the band's scan; a taken one ends with its reading.
        if (!result.ok()) finishIfCurrent();
    });
    collectAccessibilityText();
}

}  // namespace zendrik
