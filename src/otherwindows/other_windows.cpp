/*
 * Reads the text of windows the user cannot see, as inventories that run on an executor. An
 * inventory lists the windows, picks the wanted ones, reuses cached readings that are young enough
 * and reads the rest a few at a time; each finished read starts the next, and the last one leads
 * to the done callback. A read recognises a picture of the window and asks accessibility when that
 * yields few lines. lock_ guards the ports, caches and counters that inventories share, while each
 * inventory has its own mutex; the two are not held together.
 */
#include "otherwindows/other_windows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <future>

namespace zendrik {
namespace {

// A monotonic clock, so that setting the system time does not change the age of cache entries.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool takenBySize(const Rect& r) {
    // Absolute values, because a rectangle may carry a negative width or height.
    return std::abs(r.width) >= OtherWindows::minimumSize.width &&
           std::abs(r.height) >= OtherWindows::minimumSize.height;
}

std::string ownerName(const ListedWindow& w) {
    return w.appName.empty() ? std::string("?") : w.appName;
}

// A hash of the picture's size and pixels, eight bytes at a time.
std::uint64_t pictureHash(const Image& image) {
    // Width in the upper 32 bits, height in the lower: 200x100 and 100x200 start from different
    // values even when their bytes are equal.
    std::uint64_t h =
        0x9E3779B97F4A7C15ull ^ (std::uint64_t(image.width) << 32 | std::uint32_t(image.height));
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        std::size_t x = 0;
        for (; x + 8 <= rowBytes; x += 8) {
            std::uint64_t v;
            // Copied instead of read through a cast pointer, which could be misaligned.
            std::memcpy(&v, row + x, 8);
            h = (h ^ v) * 0x100000001B3ull;
            // Multiplication carries differences towards the high bits only; the shift brings them
            // back down.
            h ^= h >> 29;
        }
        // At four bytes a pixel, an odd width leaves four bytes over.
        for (; x < rowBytes; ++x) h = (h ^ row[x]) * 0x100000001B3ull;
    }
    return h;
}

}  // namespace

// One inventory on its way: what is reused, what is still to read, what is being read.
struct OtherWindows::Inventory {
    bool covered = false;
    double minCovered = 0;
    Done done;
    // Left empty, the inventory counts as wanted to the end.
    StillWanted stillWanted;
    // Receives a copy of everything gathered so far after each read that produced a reading.
    Done progress;
    std::mutex delivery;  // held while handing readings over, so that none comes after `done`

    std::mutex mutex;  // guards the five below
    Readings result;
    std::deque<ListedWindow> toRead;
    int running = 0;
    // Holds a process at most once, since startReads passes over windows whose process is already
    // in it.
    std::multiset<std::int64_t> busy;  // the processes whose windows are being read
    // Set once, under the mutex; from then on no progress is delivered and startReads returns at
    // once.
    bool finished = false;
};

OtherWindows& OtherWindows::shared() {
    static OtherWindows instance;
    return instance;
}

OtherWindows::OtherWindows(WindowListPort* windows, WindowTextPort* text, Executor run, Clock now)
    : now_(now ? std::move(now) : Clock(steadySeconds)), windows_(windows), text_(text) {
    if (run) {
        run_ = std::move(run);
    } else {
        // Both inventories may read three windows each at the same time.
        pool_ = std::make_unique<ThreadPool>("zendrik.windows", 2 * concurrentReads);
        run_ = [pool = pool_.get()](std::function<void()> task) { pool->post(std::move(task)); };
    }
}

OtherWindows::~OtherWindows() {
    // The tasks capture this, so they must end before the members go. With an executor passed in
    // there is no pool to wait for, and its owner has to see that the tasks are over.
    if (pool_) pool_->waitIdle();
}

void OtherWindows::setPorts(WindowListPort* windows, WindowTextPort* text) {
    {
        // Released before the wait below, because the readings waited for take lock_ themselves. A
        // worker thread skips the wait, as it would be waiting for its own task.
        std::lock_guard guard(lock_);
        windows_ = windows;
        text_ = text;
    }
    // Readings that started with the old ports still use them.
    if (pool_ && !pool_->isWorkerThread()) pool_->waitIdle();
}

std::pair<WindowListPort*, WindowTextPort*> OtherWindows::ports() const {
    // Both pointers are copied under one lock, so a caller never combines an old port with a new
    // one.
    std::lock_guard guard(lock_);
    return {windows_, text_};
}

std::vector<std::string> OtherWindows::coveredDebug() const {
    std::lock_guard guard(lock_);
    return coveredDebug_;
}

int OtherWindows::readingsInFlight() const {
    std::lock_guard guard(lock_);
    return inFlight_;
}

// ---- Inventories

void OtherWindows::collect(Done done, StillWanted stillWanted) {
    inventory(false, 0, std::move(done), std::move(stillWanted), {});
}

void OtherWindows::collectCovered(double minCovered, Done done, StillWanted stillWanted, Done progress) {
    inventory(true, minCovered, std::move(done), std::move(stillWanted), std::move(progress));
}

OtherWindows::Readings OtherWindows::collectCoveredNow(double minCovered) {
    // Blocks until the inventory is delivered, so the calling thread must not be one that the
    // executor needs for its tasks. The promise can be set once, which relies on done being called
    // once per inventory.
    std::promise<Readings> result;
    collectCovered(minCovered, [&result](Readings r) { result.set_value(std::move(r)); });
    return result.get_future().get();
}

void OtherWindows::inventory(bool covered, double minCovered, Done done, StillWanted stillWanted,
                             Done progress) {
    // Shared by the tasks of the inventory, which keep it alive until the last of them has ended.
    auto inv = std::make_shared<Inventory>();
    inv->covered = covered;
    inv->minCovered = minCovered;
    inv->done = std::move(done);
    inv->stillWanted = std::move(stillWanted);
    inv->progress = std::move(progress);
    run_([this, inv] { drawUp(inv); });
}

// Estimates how much of each window is hidden by testing a grid of points against the windows
// above it. The list must run from front to back, since the entries before a window are the ones
// taken to lie above it. On a grid of 4 by 4, 12 hidden points make 0.75, which passes a
// minCovered of 0.75 or less.
OtherWindows::CoveredTest OtherWindows::coveredTest(const std::vector<Win>& wins, std::int64_t own,
                                                    double minCovered) {
    CoveredTest out;
    const int n = samplingGrid;
    for (std::size_t i = 0; i < wins.size(); ++i) {
        const Win& c = wins[i];
        if (c.layer != 0 || c.pid == own || !takenBySize(c.rect)) continue;
        std::vector<Rect> above;
        for (std::size_t j = 0; j < i; ++j) {
            const Win& w = wins[j];
            // Windows of this process do not count as cover, nor do those on negative layers.
            if (w.pid != own && w.layer >= 0 && w.rect.intersects(c.rect)) above.push_back(w.rect);
        }
        const std::string name = c.owner + " #" + std::to_string(c.id) + ": ";
        // A window with nothing above it is never selected, not even with a minCovered of 0.
        if (above.empty()) {
            out.debug.push_back(name + "not covered");
            continue;
        }
        int hits = 0;
        for (int k = 0; k < n; ++k) {
            for (int r = 0; r < n; ++r) {
                // The points are the centres of the grid cells: a width of 100 on a grid of 4 is
                // sampled at 12.5, 37.5, 62.5 and 87.5, so no point falls on the window's edge.
                const Point p{c.rect.minX() + (k + 0.5) * std::abs(c.rect.width) / n,
                              c.rect.minY() + (r + 0.5) * std::abs(c.rect.height) / n};
                if (std::any_of(above.begin(), above.end(), [&](const Rect& a) { return a.contains(p); }))
                    ++hits;
            }
        }
        // The report cuts off the fraction, 5 of 16 points being "31% covered", while the decision
        // below uses the exact ratio.
        out.debug.push_back(name + std::to_string(hits * 100 / (n * n)) + "% covered");
        if (minCovered <= static_cast<double>(hits) / (n * n)) out.coveredIDs.insert(c.id);
    }
    return out;
}

// First task of an inventory: chooses the windows, divides them into cached and unread ones and
// hands over to startReads. Each early exit still calls done, with no readings, so that a waiting
// caller is released.
void OtherWindows::drawUp(const std::shared_ptr<Inventory>& inv) {
    // For use before any read has started: no progress call can be under way, so the delivery lock
    // is not needed. The mutex is released before done runs.
    auto finishEmpty = [&] {
        {
            std::lock_guard guard(inv->mutex);
            inv->finished = true;
        }
        inv->done({});
    };
    WindowListPort* list = ports().first;
    if (!list) return finishEmpty();
    const std::int64_t own = list->ownProcessID();
    std::optional<std::vector<ListedWindow>> windows = list->windows();
    if (!windows) return finishEmpty();

    Readings reused;
    std::deque<ListedWindow> toRead;
    if (!inv->covered) {
        std::vector<ListedWindow> kept;
        for (const ListedWindow& w : *windows) {
            if (w.pid < 0 || w.pid == own || w.onScreen || w.layer != 0 || !takenBySize(w.bounds) ||
                w.appName.empty())
                continue;
            kept.push_back(w);
            // The cap counts windows that passed the filter, so skipped ones do not use it up.
            if (kept.size() == maxWindows) break;
        }
        std::lock_guard guard(lock_);
        // Taken once, so that all entries are judged at the same moment.
        const double now = now_();
        for (const ListedWindow& w : kept) {
            auto hit = cache_.find(w.windowID);
            if (hit != cache_.end() && now - hit->second.at < cacheLifetime)
                reused.push_back(hit->second.window);
            else
                toRead.push_back(w);
        }
    } else {
        std::vector<Win> wins;
        for (const ListedWindow& w : *windows) {
            if (!w.onScreen || w.pid < 0) continue;
            // Nearly transparent windows are left out altogether: they neither hide others nor
            // count as hidden.
            if (w.alpha <= alphaFloor) continue;
            wins.push_back(Win{w.windowID, w.pid, w.bounds, w.layer, ownerName(w)});
        }
        CoveredTest test = coveredTest(wins, own, inv->minCovered);
        {
            std::lock_guard guard(lock_);
            coveredDebug_ = std::move(test.debug);
        }
        if (test.coveredIDs.empty()) return finishEmpty();
        // The list again, as it is now: a window that went meanwhile is not read.
        std::optional<std::vector<ListedWindow>> again = list->windows();
        if (!again) return finishEmpty();
        std::vector<ListedWindow> targets;
        for (const ListedWindow& w : *again) {
            if (!w.onScreen || !test.coveredIDs.count(w.windowID)) continue;
            targets.push_back(w);
            if (targets.size() == coveredCap) break;
        }
        std::lock_guard guard(lock_);
        // Added to the lines stored above. The second number is lower when windows have gone since
        // the first list or the cap was reached.
        coveredDebug_.push_back("wanted " + std::to_string(test.coveredIDs.size()) +
                                ", found in the window list " + std::to_string(targets.size()));
        const double now = now_();
        for (const ListedWindow& w : targets) {
            auto hit = coveredCache_.find(w.windowID);
            if (hit != coveredCache_.end() && now - hit->second.at < coveredReuseAge)
                reused.push_back(hit->second.window);
            else
                toRead.push_back(w);
        }
    }
    {
        std::lock_guard guard(inv->mutex);
        inv->result = std::move(reused);
        inv->toRead = std::move(toRead);
    }
    // By now lock_ is released, which matters because startReads takes it again. With nothing to
    // read, this call delivers the reused readings straight away.
    startReads(inv);
}

// Starts as many reads as the limits allow, or delivers the result when none is left. It is called
// by drawUp and again at the end of each read. Windows are chosen under the mutex but started
// after its release, because the tasks take the mutex too and an executor may run them at once on
// this thread.
void OtherWindows::startReads(const std::shared_ptr<Inventory>& inv) {
    std::vector<ListedWindow> starting;
    bool finish = false;
    {
        std::lock_guard guard(inv->mutex);
        if (inv->finished) return;
        while (inv->running < concurrentReads && !inv->toRead.empty()) {
            // Dropping the queue does not cancel the inventory: reads already running finish, and
            // done still gets what was gathered.
            if (inv->stillWanted && !inv->stillWanted()) {
                inv->toRead.clear();  // nobody waits for the rest
                break;
            }
            // An application answers its accessibility requests one at a time: two windows of one
            // process read at once time each other out. The next window of another process goes
            // first; the rest wait for their turn.
            auto next = std::find_if(inv->toRead.begin(), inv->toRead.end(),
                                     [&](const ListedWindow& w) { return !inv->busy.count(w.pid); });
            // Only windows of busy processes are left. With processes 7, 7 and 9 queued, the first
            // 7 and the 9 start; the second 7 is picked up when the end of a read calls this
            // method again.
            if (next == inv->toRead.end()) break;
            inv->busy.insert(next->pid);
            starting.push_back(std::move(*next));
            inv->toRead.erase(next);
            ++inv->running;
        }
        // Without running reads busy is empty as well, so no window can be left waiting for its
        // process.
        if (inv->running == 0 && inv->toRead.empty()) {
            inv->finished = true;
            finish = true;
        }
    }
    if (finish) {
        // Waits for a progress call that is under way. Where both locks are needed, delivery is
        // taken before the mutex, and the mutex is free again when a callback runs.
        std::lock_guard deliver(inv->delivery);
        Readings result;
        {
            std::lock_guard guard(inv->mutex);
            result = std::move(inv->result);
        }
        inv->done(std::move(result));
        return;
    }
    for (ListedWindow& w : starting) {
        {
            std::lock_guard guard(lock_);
            // Raised before the task is handed over, so reads still queued in the executor count
            // as in flight.
            ++inFlight_;
        }
        run_([this, inv, w = std::move(w)] {
            OffscreenWindowPtr reading = read(w, inv->covered);
            {
                std::lock_guard guard(lock_);
                --inFlight_;
            }
            // Noted now, because the reading is moved away in the next block.
            const bool fresh = reading != nullptr;
            {
                std::lock_guard guard(inv->mutex);
                if (reading) inv->result.push_back(std::move(reading));
                // Erasing by iterator removes one entry; erasing by value would remove every equal
                // one.
                inv->busy.erase(inv->busy.find(w.pid));
                --inv->running;
            }
            if (fresh && inv->progress) {
                std::lock_guard deliver(inv->delivery);
                std::optional<Readings> sofar;
                {
                    std::lock_guard guard(inv->mutex);
                    // This read no longer counts as running, so another thread may have finished
                    // the inventory and moved the result out meanwhile.
                    if (!inv->finished) sofar = inv->result;
                }
                if (sofar) inv->progress(std::move(*sofar));
            }
            startReads(inv);
        });
    }
}

// ---- Reading one window

std::shared_ptr<std::mutex> OtherWindows::processLock(std::int64_t pid) {
    std::lock_guard guard(lock_);
    // A count of 1 means that the map alone holds the mutex. New holders get their copy under
    // lock_, so nobody can take one while it is being removed.
    std::erase_if(processLocks_, [](const auto& entry) { return entry.second.use_count() == 1; });
    std::shared_ptr<std::mutex>& m = processLocks_[pid];
    if (!m) m = std::make_shared<std::mutex>();
    return m;
}

// The number of bands grows with the height and stays between 1 and maxBands. With a bandHeight of
// 1000, a height of 2500 gives 2, as the remainder adds no band.
int OtherWindows::bandCount(int height) {
    if (height >= bandHeight * maxBands) return maxBands;
    if (height < bandHeight) return 1;
    return height / bandHeight;
}

// Returns null when neither recognition nor accessibility yields a line. No lock is held during
// the slow picture and recognition steps; lock_ is taken at the end to store the reading.
OffscreenWindowPtr OtherWindows::read(const ListedWindow& window, bool covered) {
    if (window.pid < 0) return nullptr;
    auto [list, text] = ports();
    if (!list) return nullptr;
    const std::string& title = window.title;

    std::optional<Shot> shot = shoot(window);
    std::vector<std::string> lines;
    std::optional<std::vector<Rect>> boxes;
    if (shot && text) {
        Deduped d = recognise(window.windowID, *shot, *text);
        lines = std::move(d.lines);
        boxes = std::move(d.boxes);
    }

    OffscreenWindow::Via via = OffscreenWindow::Via::screen;
    // Without a picture the frame from the window list has to do, and accessibility is the one
    // source of text left.
    const Rect frame = shot ? shot->frame : window.frame;
    if (lines.size() < accessibilityBelow && text) {
        // The other inventory may be reading another window of the same application.
        std::shared_ptr<std::mutex> application = processLock(window.pid);
        std::lock_guard one(*application);
        std::vector<std::string> ax =
            text->allText(window.pid, title, frame, accessibilityBudget, accessibilityMaxElements);
        // Accessibility replaces the recognised text when it has more lines; on a tie the
        // recognised lines stay, along with their boxes.
        if (ax.size() > lines.size()) {
            lines = std::move(ax);
            // These boxes belong to the recognised lines that have just been replaced.
            boxes.reset();
            via = OffscreenWindow::Via::accessibility;
        }
    }
    if (lines.empty()) return nullptr;  // the cache keeps any older reading

    auto made = std::make_shared<OffscreenWindow>(window.windowID, window.pid, ownerName(window), title,
                                                  frame, std::move(lines), via, std::move(boxes));
    // Set while the object is still modifiable; from the next line on it is shared as const.
    made->windowClass = window.windowClass;
    OffscreenWindowPtr reading = std::move(made);
    std::lock_guard guard(lock_);
    (covered ? coveredCache_ : cache_)[window.windowID] = CacheEntry{now_(), reading};
    return reading;
}

// Recognises a picture unless the last one of the same window had the same hash, in which case the
// stored lines are returned. lock_ is released during recognition, so other readings can go on.
OtherWindows::Deduped OtherWindows::recognise(std::uint32_t windowID, const Shot& shot,
                                              WindowTextPort& text) {
    const Image& picture = *shot.image;
    // The window's size within the picture is part of the key, because the stored boxes are
    // relative to it. The shift keeps equal width and height from cancelling each other out in the
    // XOR.
    const std::uint64_t hash = pictureHash(picture) ^ std::hash<double>{}(shot.window.width) ^
                               (std::hash<double>{}(shot.window.height) << 1);
    {
        std::lock_guard guard(lock_);
        auto known = recognised_.find(windowID);
        if (known != recognised_.end() && known->second.hash == hash) {
            // Marks the entry as used, so that the removal below drops the one unused for longest.
            known->second.at = now_();
            return Deduped{known->second.lines, known->second.boxes};
        }
    }
    const Size size{double(picture.width), double(picture.height)};
    // With the unit square as the display, line boxes are fractions of the picture. The scale is the
    // picture's own, so that recognition cuts it into regions and enlarges its small text as it does
    // on a display of that scale.
    const ScreenInfo unit{0, Rect{0, 0, 1, 1}, shot.scale, 0};
    std::vector<std::string> texts;
    std::vector<Rect> lineBoxes;
    for (const TextLinePtr& line : text.recognizeDetailed(picture, unit, bandCount(picture.height))) {
        if (!line) continue;
        texts.push_back(line->text());
        lineBoxes.push_back(normalised(line->box(), size, shot.window));
    }
    Deduped d = dedupe(std::move(texts), std::move(lineBoxes));
    // Nothing recognised may be a failure of the moment: it is asked again next time.
    if (d.lines.empty()) return d;
    std::lock_guard guard(lock_);
    recognised_[windowID] = Recognised{hash, now_(), d.lines, d.boxes};
    while (recognised_.size() > recognitionsKept) {
        auto oldest =
            std::min_element(recognised_.begin(), recognised_.end(),
                             [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
        recognised_.erase(oldest);
    }
    return d;
}

std::optional<OtherWindows::Shot> OtherWindows::shoot(const ListedWindow& window) {
    WindowListPort* list = ports().first;
    if (!list) return std::nullopt;
    std::optional<WindowPicture> picture = list->picture(window.windowID);
    if (!picture || !picture->image || picture->image->isEmpty()) return std::nullopt;
    // A scale of 2 is assumed when the port reports none.
    const double scale = picture->pixelScale > 0 ? picture->pixelScale : 2;
    const CaptureSetup setup = captureSetup(picture->frame.size(), scale);
    // The desktop hands over the window's own pixels, so the buffer is only the window: no empty
    // margin is recognised. Pictures larger than the buffer are scaled into it.
    ImagePtr image = picture->image;
    if (setup.scalesToFit && (image->width != setup.width || image->height != setup.height))
        image = scaled(*image, setup.width, setup.height);
    const Rect rect = setup.window.intersection(Rect{0, 0, double(image->width), double(image->height)});
    if (rect.width < 1 || rect.height < 1) return std::nullopt;
    const double width = picture->frame.width;
    // The scale after any reduction: a frame 1000 wide whose image came out 1500 wide has 1.5,
    // whatever the display's scale is.
    return Shot{image, rect, picture->frame, width > 0 ? double(image->width) / width : scale};
}

OtherWindows::CaptureSetup OtherWindows::captureSetup(Size size, double s) {
    const double w = size.width, h = size.height;
    const double W = std::min(w * captureScale, maxCaptureSide);
    const double H = std::min(h * captureScale, maxCaptureSide);
    const double pw = w * s, ph = h * s;
    CaptureSetup out;
    // Half a pixel of tolerance keeps fractional window sizes from being resampled. In this case
    // the window may fill just part of the buffer, which the window rectangle records.
    if (pw <= W + 0.5 && ph <= H + 0.5) {
        out.width = static_cast<int>(W);
        out.height = static_cast<int>(H);
        out.scalesToFit = false;
        out.window = Rect{0, 0, std::min(pw, double(out.width)), std::min(ph, double(out.height))};
        return out;
    }
    // One factor for both sides keeps the proportions, and the 1.0 prevents enlarging. A picture
    // twice maxCaptureSide in width, with a height within the limit, is halved both ways.
    const double f = std::min({maxCaptureSide / pw, maxCaptureSide / ph, 1.0});
    out.width = std::max(1, static_cast<int>(std::lround(pw * f)));
    out.height = std::max(1, static_cast<int>(std::lround(ph * f)));
    out.scalesToFit = true;
    out.window = Rect{0, 0, double(out.width), double(out.height)};
    return out;
}

// Turns a box in the unit square with its origin at the bottom into fractions of the window R
// counted from the top. If the window fills the picture, a box from y 0.75 to 1 becomes 0 to 0.25.
// Parts outside the window are clamped to its edge.
Rect OtherWindows::normalised(const Rect& b, Size imageSize, const Rect& R) {
    if (R.width <= 0 || R.height <= 0) return Rect{};
    const double W = imageSize.width, H = imageSize.height;
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    const double x0 = clamp((W * b.minX() - R.minX()) / R.width);
    const double x1 = clamp((W * b.maxX() - R.minX()) / R.width);
    const double y0 = clamp((H * (1 - b.maxY()) - R.minY()) / R.height);
    const double y1 = clamp((H * (1 - b.minY()) - R.minY()) / R.height);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

OtherWindows::Deduped OtherWindows::dedupe(std::vector<std::string> lines,
                                           std::optional<std::vector<Rect>> boxes) {
    // Boxes that do not match the lines one to one are dropped.
    const bool withBoxes = boxes && boxes->size() == lines.size();
    Deduped out;
    std::vector<Rect> keptBoxes;
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!seen.insert(lines[i]).second) continue;
        // Copied, not moved: the set holds views into these strings, and they must stay intact
        // until the loop ends.
        out.lines.push_back(lines[i]);
        if (withBoxes) keptBoxes.push_back((*boxes)[i]);
    }
    if (withBoxes) out.boxes = std::move(keptBoxes);
    return out;
}

ImagePtr OtherWindows::copy(const Image& image, const Rect& cropping) {
    // Outward to whole pixels, then what lies inside the picture.
    const double x0 = std::max(0.0, std::floor(cropping.minX()));
    const double y0 = std::max(0.0, std::floor(cropping.minY()));
    // Columns 1.2 to 3.5 widen to 1 to 4, giving a copy three pixels wide.
    const double x1 = std::min(double(image.width), std::ceil(cropping.maxX()));
    const double y1 = std::min(double(image.height), std::ceil(cropping.maxY()));
    if (!(x1 > x0) || !(y1 > y0)) return nullptr;
    const int left = static_cast<int>(x0), top = static_cast<int>(y0);
    auto out = std::make_shared<Image>(static_cast<int>(x1) - left, static_cast<int>(y1) - top);
    for (int y = 0; y < out->height; ++y)
        std::memcpy(out->row(y), image.row(top + y) + 4 * left, static_cast<std::size_t>(4 * out->width));
    return out;
}

// Each target pixel is the average of the source block it covers. From 5 columns to 2, the first
// averages columns 0 and 1, the second 2 to 4. When enlarging, source pixels are repeated.
ImagePtr OtherWindows::scaled(const Image& image, int width, int height) {
    auto out = std::make_shared<Image>(std::max(1, width), std::max(1, height));
    if (image.isEmpty()) return out;
    const double fx = double(image.width) / out->width, fy = double(image.height) / out->height;
    for (int y = 0; y < out->height; ++y) {
        const int sy0 = static_cast<int>(y * fy);
        // At least one source row, as an empty block would make the count below zero and the
        // division fail.
        const int sy1 = std::min(image.height, std::max(sy0 + 1, static_cast<int>((y + 1) * fy)));
        std::uint8_t* dst = out->row(y);
        for (int x = 0; x < out->width; ++x) {
            const int sx0 = static_cast<int>(x * fx);
            const int sx1 = std::min(image.width, std::max(sx0 + 1, static_cast<int>((x + 1) * fx)));
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = sy0; sy < sy1; ++sy) {
                const std::uint8_t* src = image.row(sy) + 4 * sx0;
                for (int sx = sx0; sx < sx1; ++sx, src += 4)
                    for (int k = 0; k < 4; ++k) sum[k] += src[k];
            }
            const unsigned count = static_cast<unsigned>((sy1 - sy0) * (sx1 - sx0));
            for (int k = 0; k < 4; ++k) dst[4 * x + k] = static_cast<std::uint8_t>(sum[k] / count);
        }
    }
    return out;
}

// Takes a new picture of the window a reading came from, or returns null if it is no longer
// listed.
ImagePtr OtherWindows::capture(const OffscreenWindow& reading) {
    WindowListPort* list = ports().first;
    if (!list) return nullptr;
    std::optional<std::vector<ListedWindow>> windows = list->windows();
    if (!windows) return nullptr;
    auto it = std::find_if(windows->begin(), windows->end(),
                           [&](const ListedWindow& w) { return w.windowID == reading.windowID; });
    if (it == windows->end()) return nullptr;
    std::optional<Shot> shot = shoot(*it);
    if (!shot) return nullptr;
    const Image& picture = *shot->image;
    // A window that fills the whole picture is returned without copying; otherwise the margin is
    // cut off.
    if (shot->window == Rect{0, 0, double(picture.width), double(picture.height)}) return shot->image;
    return copy(picture, shot->window);
}

}  // namespace zendrik
