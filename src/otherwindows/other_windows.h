#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"
#include "base/thread_pool.h"
#include "otherwindows/offscreen_window.h"
#include "otherwindows/window_ports.h"
#include "text/matcher.h"

namespace zendrik {

// The windows the user cannot see: those on other desktops or minimised, and those on this desktop
// that other windows largely cover. Draws up both inventories, reads each window once (a picture
// recognised, or its accessibility text) into an OffscreenWindow, keeps the readings for reuse, and
// matches queries in them.
//
// The inventories run in the background, at most three readings of one inventory at a time, and
// call back on a background thread. The reading caches are guarded by one short lock.
class OtherWindows {
  public:
    using Readings = std::vector<OffscreenWindowPtr>;
    using Done = std::function<void(Readings)>;
    using Clock = std::function<double()>;                        // seconds, monotonic
    using Executor = std::function<void(std::function<void()>)>;  // runs a task in the background
    // Asked before each reading starts; false once nobody waits for the inventory any more.
    using StillWanted = std::function<bool()>;

    static constexpr std::size_t maxWindows = 40;     // windows of other desktops considered
    static constexpr double cacheLifetime = 60;       // seconds a reading of another desktop is reused
    static constexpr double coveredReuseAge = 10;     // seconds a reading of a covered window is reused
    static constexpr std::size_t coveredCap = 20;     // covered windows read
    static constexpr Size minimumSize{200, 120};      // smaller windows are never taken
    static constexpr double alphaFloor = 0.05;        // at most this: ignored by the covered test
    static constexpr int samplingGrid = 16;           // sample points per side in the covered test
    static constexpr double defaultMinCovered = 0.3;  // least covered fraction that counts as covered
    static constexpr int concurrentReads = 3;         // readings in flight per inventory
    static constexpr double captureScale = 2;         // capture buffer points-to-pixels factor
    static constexpr double maxCaptureSide = 5000;    // pixels
    static constexpr int bandHeight = 700;            // pixels per recognition band
    static constexpr int maxBands = 8;
    static constexpr std::size_t accessibilityBelow = 12;  // fewer recognised lines: read the tree
    static constexpr double accessibilityBudget = 0.8;     // seconds
    static constexpr int accessibilityMaxElements = 8000;
    // Pictures whose recognised text is kept by the hash of their pixels, so that an unchanged window
    // is never recognised twice, however old its reading.
    static constexpr std::size_t recognitionsKept = 2 * coveredCap;

    // The instance of the application; set its ports once at start-up with setPorts().
    static OtherWindows& shared();

    // Over the ports; `run` defaults to a pool of its own, `now` to a steady clock.
    explicit OtherWindows(WindowListPort* windows = nullptr, WindowTextPort* text = nullptr,
                          Executor run = {}, Clock now = {});
    ~OtherWindows();
    OtherWindows(const OtherWindows&) = delete;
    OtherWindows& operator=(const OtherWindows&) = delete;

    // Replaces the ports. With its own pool, waits for the readings in flight to end first, so
    // that the old ports may go once this returns.
    void setPorts(WindowListPort* windows, WindowTextPort* text);

    // ---- Inventories
    // The readings of windows of other applications that are not on screen: reused readings
    // younger than cacheLifetime first, in list order, then fresh ones as they finish. Never fails:
    // any error gives an empty list.
    void collect(Done done, StillWanted stillWanted = {});
    // The readings of windows on this desktop of which at least `minCovered` lies under other
    // windows; reused readings younger than coveredReuseAge first. Never fails. `progress`, when
    // given, receives the readings so far after each fresh one, each time at least as many as the
    // time before and never after `done`.
    void collectCovered(double minCovered, Done done, StillWanted stillWanted = {}, Done progress = {});
    // The covered inventory, waited for (the command line's report).
    Readings collectCoveredNow(double minCovered = defaultMinCovered);

    // The lines describing the last covered inventory: one per candidate ("owner #id: not covered"
    // or "owner #id: N% covered"), then "wanted W, found in the window list F" when any was covered.
    std::vector<std::string> coveredDebug() const;

    // ---- The covered test
    // One window of the list, as the covered test sees it.
    struct Win {
        std::uint32_t id = 0;
        std::int64_t pid = 0;
        Rect rect;  // top-left global coordinates
        int layer = 0;
        std::string owner;  // "?" when the desktop names none
    };
    struct CoveredTest {
        std::vector<std::string> debug;
        std::set<std::uint32_t> coveredIDs;
    };
    // `wins` front to back; `own` is this process.
    static CoveredTest coveredTest(const std::vector<Win>& wins, std::int64_t own, double minCovered);

    // ---- Reading one window
    struct CaptureSetup {
        int width = 0;  // pixel size of the capture buffer
        int height = 0;
        bool scalesToFit = false;  // the window is scaled into the buffer
        Rect window;               // where the window lies in the buffer, pixels, top-left origin
        friend bool operator==(const CaptureSetup&, const CaptureSetup&) = default;
    };
    // The capture of a window `size` points large on a display of `pixelScale` pixels per point.
    static CaptureSetup captureSetup(Size size, double pixelScale);
    // A recognised line box (fractions of the picture, origin bottom-left) as a fraction of the
    // window (origin top-left), clamped to 0…1; `window` is where the window lies in the picture.
    static Rect normalised(const Rect& box, Size imageSize, const Rect& window);
    struct Deduped {
        std::vector<std::string> lines;
        std::optional<std::vector<Rect>> boxes;
    };
    // The lines without repeats (first occurrence kept), with their boxes when there is one per line.
    static Deduped dedupe(std::vector<std::string> lines, std::optional<std::vector<Rect>> boxes);
    // Recognition bands for a picture `height` pixels high: about 700 pixels each, 1 to 8.
    static int bandCount(int height);
    // An independent copy of the part `cropping` (pixels, top-left origin, rounded outward) of the
    // picture; nothing when it lies outside.
    static ImagePtr copy(const Image& image, const Rect& cropping);
    // The picture scaled to width × height (area averaging).
    static ImagePtr scaled(const Image& image, int width, int height);

    // A fresh picture of just that window (for the preview); nothing when it has none now.
    ImagePtr capture(const OffscreenWindow& window);

    // ---- The desktop's windows
    // Every window as the window list gives them, front to back; nothing when the desktop cannot be
    // asked. Blocks; call off the main thread.
    std::optional<std::vector<ListedWindow>> windowList();
    // How windowList() counts (WindowListPort::countsInRootPixels); true without a window list.
    bool windowsInRootPixels() const;
    // Brings the reading's window to the front (switching desktops and restoring it as needed).
    // True when the desktop was asked to. Blocks; call off the main thread.
    bool bringForward(const OffscreenWindow& window);
    // The window bringForward raises, among `windows` (front to back): the reading's own window
    // while it exists, else the first window of its process with its title (when it has one), else
    // that process's first window; none when the process has no window left.
    static std::optional<std::uint32_t> raiseTarget(const OffscreenWindow& window,
                                                    const std::vector<ListedWindow>& windows);

    // ---- Matching
    // One match per reading that contains the query, most occurrences first (ties in input order).
    // Lines whose key (visibleLineKey) is in `visible` are not counted.
    static std::vector<OffscreenMatch> find(std::string_view query, const Readings& windows,
                                            const std::set<std::string>& visible, MatchOptions options);
    // The rectangle of characters `range` of line `line` as a fraction of the window (origin top
    // left, like lineBoxes); nothing without line boxes or outside the line.
    static std::optional<Rect> box(const OffscreenWindow& window, int line, CharRange range);

    // How many readings of either inventory are running or waiting to start (for tests).
    int readingsInFlight() const;

  private:
    struct Shot {
        ImagePtr image;
        Rect window;       // pixels, top-left origin
        Rect frame;        // where the window was, top-left global
        double scale = 1;  // pixels of the picture per point of the window
    };
    struct Inventory;
    struct CacheEntry {
        double at = 0;
        OffscreenWindowPtr window;
    };
    // What a picture of a window was recognised as.
    struct Recognised {
        std::uint64_t hash = 0;  // of the picture's pixels and size
        double at = 0;           // when last used
        std::vector<std::string> lines;
        std::optional<std::vector<Rect>> boxes;
    };

    OffscreenWindowPtr read(const ListedWindow& window, bool covered);
    std::optional<Shot> shoot(const ListedWindow& window);
    // The lines (and boxes) recognised in the shot, from the kept recognitions when its pixels are
    // known.
    Deduped recognise(std::uint32_t windowID, const Shot& shot, WindowTextPort& text);
    void inventory(bool covered, double minCovered, Done done, StillWanted stillWanted, Done progress);
    void drawUp(const std::shared_ptr<Inventory>& inv);
    void startReads(const std::shared_ptr<Inventory>& inv);
    std::pair<WindowListPort*, WindowTextPort*> ports() const;
    // Held while a window of `pid` is read through accessibility.
    std::shared_ptr<std::mutex> processLock(std::int64_t pid);

    Clock now_;
    Executor run_;

    mutable std::mutex lock_;  // guards the ports, both caches and coveredDebug_
    WindowListPort* windows_ = nullptr;
    WindowTextPort* text_ = nullptr;
    std::map<std::uint32_t, CacheEntry> cache_;
    std::map<std::uint32_t, CacheEntry> coveredCache_;
    std::map<std::uint32_t, Recognised> recognised_;  // by window, at most recognitionsKept
    std::vector<std::string> coveredDebug_;
    int inFlight_ = 0;
    std::map<std::int64_t, std::shared_ptr<std::mutex>> processLocks_;

    std::unique_ptr<ThreadPool> pool_;  // last: its workers end before the members above go
};

}  // namespace zendrik
