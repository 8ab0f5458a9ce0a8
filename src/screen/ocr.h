#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/image.h"
#include "base/thread_pool.h"
#include "screen/ocr_engine.h"
#include "screen/ocr_regions.h"
#include "screen/screen_info.h"
#include "text/recognised_range_box.h"
#include "text/text_line.h"

namespace zendrik {

// Rows [top, bottom) of an image, counted from the top.
struct RowRange {
    int top = 0;
    int bottom = 0;
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// The bands of the detailed pass over an image of `height` rows (already enlarged when the display's
// scale is below 2): band = height / rows, overlap 80 rows below scale 2 and 40 from 2, each band
// widened by the overlap on both sides and the last one reaching the bottom.
std::vector<RowRange> detailedBands(int height, int rows, double scale);

// The rows of a band given as fractions of the height from the top: at least one row.
RowRange bandRows(int height, double top, double bottom);

// Where rows [top, bottom) of an image `height` rows high lie in the image, in normalised
// coordinates with the origin at the bottom-left.
Rect rowsTile(RowRange rows, int height);

// The candidate box of a range of a recognised line: the union of the boxes of the glyphs the range
// touches, each clipped horizontally to its word, with the line's top and bottom. Nothing when the
// range touches no glyph.
std::optional<Rect> glyphRangeBox(const Observation& obs, TextPos lower, TextPos upper);

// Text recognition of display images. Work runs on the pool "zendrik.ocr", a fixed set of worker
// threads sized to the machine; a request is cut into pieces (strips of the quick pass, bands of the
// detailed pass) that the pool recognises in parallel, quick pieces ahead of detailed ones, so the
// quick result of a display comes first when both passes run at the same time. Observations are
// cached by a hash of the recognised pixels, so an unchanged screen or band costs only the hash.
//
// Failures never surface as errors: a failing recognition gives no lines.
class OCR {
  public:
    // How an image is cut into the pieces the pool reads.
    enum class Layout {
        // Fixed horizontal strips (quick pass) and overlapping bands (detailed pass) over the whole
        // image.
        bands,
        // The regions that hold anything but flat background (textRegions: windows, panels,
        // paragraphs, table cells), each read on its own, largest first; flat areas are never
        // read, and each region's result is cached by its own pixels, so one changed window costs
        // only its regions. The detailed pass enlarges and reads again only the regions whose quick
        // reading has small text, and both passes read doubtful lines again enlarged; elsewhere the
        // quick lines stand. Displays from scale 2 are read in bands.
        regions,
    };
    struct Options {
        unsigned threads = 0;               // 0: one per core the process may use (2 to 4)
        unsigned quickStrips = 0;           // bands: 0: one per worker, at most 4; 1: one request
        unsigned detailedSplit = 1;         // bands: pieces each band of the detailed pass is read in
        std::size_t cacheBytes = 4u << 20;  // memory bound of the observation cache
        Layout layout = Layout::bands;
        // regions: the detailed pass reads a region again when its quick lines are lower than this
        // many points (median), or when any line's confidence is below `doubtfulBelow`.
        double smallTextBelow = 11;
        float doubtfulBelow = 60;
        // regions: tall blocks of text are read in pieces about this many points high.
        double pieceHeight = RegionRules{}.pieceHeight;
        // regions, streamed: the first regions the workers start with show their first lines,
        // about this many points, before the whole region is read. 0: never.
        double leadHeight = 60;
    };

    explicit OCR(std::shared_ptr<RecognitionEngine> engine);
    OCR(std::shared_ptr<RecognitionEngine> engine, Options options);
    ~OCR();
    OCR(const OCR&) = delete;
    OCR& operator=(const OCR&) = delete;

    // Runs `f` on the pool and gives its result through the future.
    template <class F>
    auto run(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto result = task->get_future();
        pool_.post([task] { (*task)(); });
        return result;
    }

    // The quick pass: the lines of `image`, which shows the part `tile` of the display (normalised
    // display coordinates, origin bottom-left).
    std::vector<TextLinePtr> recognize(const Image& image, const ScreenInfo& screen,
                                       Rect tile = Rect{0, 0, 1, 1});
    // The detailed pass over `rows` overlapping bands (enlarged by 2 below scale 2), band by band
    // from the top. Lines inside an overlap may come twice.
    std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen, int rows = 4);
    // The quick pass, handing the lines of each region to `sink` (on the worker that read it) as
    // soon as the region is read once, before its doubtful lines are read again: the region under
    // `pointer` and the rest of its window first. Returns every line, as recognize does (with the
    // doubtful lines read again), which is to replace what was handed over. In bands (and from
    // scale 2) nothing is handed over.
    using LinesSink = std::function<void(std::vector<TextLinePtr>)>;
    std::vector<TextLinePtr> recognizeStreamed(const Image& image, const ScreenInfo& screen,
                                               std::optional<PixelPoint> pointer, const LinesSink& sink);
    // The lines of one band; top and bottom are fractions of the image height from the top. A tall
    // band is read in parts on several workers, ahead of detailed pieces.
    std::vector<TextLinePtr> recognizeBand(const Image& image, const ScreenInfo& screen, double top,
                                           double bottom);
    // The same, handing the first reading of each region crossing the band to `sink` as it comes
    // (the regions known already first). In bands (and from scale 2) nothing is handed over.
    std::vector<TextLinePtr> recognizeBandStreamed(const Image& image, const ScreenInfo& screen, double top,
                                                   double bottom, const LinesSink& sink);
    // Readies the engine on every worker and recognises a small generated image once.
    void warmUp();
    // Preparation while idle, on the calling thread alone (never on the pool): reads every region
    // of `image` (every strip and band when it is read in bands) whose observations are not cached
    // yet, as the quick and the detailed pass read them, so that both passes of a later scan of the
    // same pixels are served from the cache; the region under `pointer` and the rest of its window
    // first. `mayRead` is asked with each part that is not cached
    // (its rectangle) before it is read; reading stops when it answers false. A scan never waits for a part
    // being prepared: it reads that part itself. True when every part is cached.
    // With `cancel`, a part being read when it turns true is left unread.
    bool prepare(const Image& image, const ScreenInfo& screen, std::optional<PixelPoint> pointer,
                 const std::function<bool(const PixelRect& part)>& mayRead,
                 const std::atomic<bool>* cancel = nullptr);
    // Lets go of the calling thread's engine (after preparation, which has a thread of its own).
    void releaseThread();
    // Gives back the memory the engines gathered while recognising (see RecognitionEngine::rest),
    // keeping `keepReady` of them built (0: one per worker). From any thread, best while idle:
    // rebuilding an engine takes a tenth of a second of one core.
    void rest(unsigned keepReady = 0);

    ThreadPool& pool() { return pool_; }

    struct CacheStats {
        std::size_t hits = 0;
        std::size_t misses = 0;
        std::size_t entries = 0;
        std::size_t bytes = 0;
    };
    CacheStats cacheStats() const;

  private:
    using Observations = std::shared_ptr<const std::vector<Observation>>;
    enum class Priority { quick = 0, detailed = 1 };
    struct Job;
    struct Piece {
        Priority priority;
        std::uint64_t seq;
        std::shared_ptr<Job> job;
        std::function<void()> work;
    };
    struct CacheKey {
        std::uint64_t hash;
        int width, height, enlarge;
        TextLayout layout;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& k) const {
            return static_cast<std::size_t>(k.hash ^ (k.enlarge * 31u) ^
                                            (static_cast<unsigned>(k.layout) << 8));
        }
    };
    // The cache's key for the reading of `rect` (inside the image).
    static CacheKey keyOf(const Image& image, const PixelRect& rect, int enlarge, TextLayout layout);
    struct CacheEntry {
        CacheKey key;
        Observations value;
        std::size_t bytes;
    };

    // The observations of rows `rows` of `image`, from the cache or the engine; an empty list when
    // the engine failed. A request for pixels that another piece is recognising waits for that
    // piece's result instead of recognising them a second time.
    Observations observe(const Image& image, RowRange rows, int enlarge);
    // Whether the reading of `rect` is cached; when it is being read (by a scan) and `pending` is
    // given, that reading's future is put there.
    bool isCached(const Image& image, PixelRect rect, int enlarge, TextLayout layout,
                  std::shared_future<Observations>* pending = nullptr);
    // The cached observations of a rectangle, or nothing when they are not cached.
    std::optional<Observations> cached(const Image& image, PixelRect rect, int enlarge, TextLayout layout);
    // The same for any rectangle of the image.
    Observations observe(const Image& image, PixelRect rect, int enlarge,
                         TextLayout layout = TextLayout::page);
    // The detailed reading of one region from its quick one: the quick lines where they are sure and
    // large enough, the region or its doubtful lines read again enlarged elsewhere.
    Observations refine(const Image& image, const PixelRect& rect, const Observations& quick, double scale,
                        bool detailed);
    // Region layout: the lines of the regions of `image` (those crossing rows `only` when given),
    // region by region from the top; `detailed` refines them as the detailed pass does.
    std::vector<TextLinePtr> recognizeRegions(const Image& image, const ScreenInfo& screen, Rect tile,
                                              bool detailed, std::optional<RowRange> only = std::nullopt,
                                              std::optional<PixelPoint> pointer = std::nullopt,
                                              const LinesSink* sink = nullptr);
    bool byRegion(const ScreenInfo& screen) const;
    std::vector<PixelRect> regionsOf(const Image& image, const RegionRules& rules,
                                     std::vector<bool>& decorations);
    struct Cut {
        std::uint64_t key;
        std::vector<PixelRect> regions;
        std::vector<bool> decorations;
    };
    bool needsDetail(const std::vector<Observation>& quick, const PixelRect& rect, double scale) const;
    // Runs the pieces on the pool and returns when all have finished. A caller on the pool helps
    // with its own pieces, so nested requests never wait for a free worker. `endsCutting`: the
    // caller is a quick pass counted in quickCutting_, which ends as its pieces are queued.
    void runPieces(std::vector<std::function<void()>> work, Priority priority, bool endsCutting = false);
    bool runOnePiece(const std::shared_ptr<Job>& only);
    // Rows of an image read as one piece: the rows handed to the engine (crop) and the rows whose
    // lines it reports (core).
    struct Part {
        RowRange crop;
        RowRange core;
        bool whole = true;
        Observations found;
    };
    // Cuts `range` into at most `pieces` parts whose cores partition it and whose crops reach
    // `overlap` rows further on both sides (a part is at least 3 overlaps high).
    static std::vector<Part> split(RowRange range, unsigned pieces, int overlap);
    void observeParts(const Image& image, std::vector<Part>& parts, int enlarge, Priority priority);
    // The parts of the quick pass over a whole image read in bands, and of the detailed pass (each
    // band's parts, in band order, with the enlargement they are read at).
    std::vector<Part> quickParts(const Image& image, const ScreenInfo& screen) const;
    std::vector<std::vector<Part>> detailedParts(const Image& image, const ScreenInfo& screen, int rows,
                                                 int& enlarge) const;
    std::vector<TextLinePtr> linesOfParts(const std::vector<Part>& parts, int height, Rect tile,
                                          const ScreenInfo& screen) const;
    std::vector<TextLinePtr> linesOf(const Observations& obs, Rect tile, const ScreenInfo& screen,
                                     const std::function<bool(const Observation&)>& keep = {}) const;

    std::shared_ptr<RecognitionEngine> engine_;
    Options options_;

    std::mutex piecesMutex_;
    std::vector<Piece> pieces_;
    std::uint64_t nextSeq_ = 0;
    // Quick passes by region that are cutting their image, not yet queued (under piecesMutex_), and
    // what tells a waiting detailed pass that quick work was queued or taken.
    int quickCutting_ = 0;
    // Quick pieces being read (under piecesMutex_).
    int quickRunning_ = 0;
    std::condition_variable quickProgress_;

    mutable std::mutex cacheMutex_;
    std::list<CacheEntry> lru_;  // most recent first
    std::unordered_map<CacheKey, std::list<CacheEntry>::iterator, CacheKeyHash> index_;
    std::unordered_map<CacheKey, std::shared_future<Observations>, CacheKeyHash> inFlight_;
    std::size_t cacheBytes_ = 0;
    std::list<Cut> cuts_;  // most recent first
    std::size_t hits_ = 0;
    std::size_t misses_ = 0;

    ThreadPool pool_;  // last: its workers stop before the members above go
};

}  // namespace zendrik
