#include "screen/ocr.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "screen/ocr_prepare.h"

namespace zendrik {

namespace {

// Rows shared by neighbouring bands of the detailed pass, counted on the image it reads (the capture
// from scale 2, the enlarged capture below).
constexpr int kBandOverlap = 40;
constexpr int kEnlargedBandOverlap = 80;
// Rows shared by neighbouring strips of the quick pass; a line at most this high that crosses a
// strip boundary lies whole inside one of the two strips. As much as the bands' overlap, so that
// from scale 2 four strips are exactly the detailed pass's bands.
constexpr int kQuickOverlap = kBandOverlap;
// Each worker holds an engine of about 25 MB; beyond four the regions of a display gave no faster
// recognition on the benchmarks (docs/performance.md).
constexpr unsigned kMaxDefaultWorkers = 4;
// Cuts of images into regions kept (a few displays' worth).
constexpr std::size_t kKeptCuts = 4;
// More strips cost more in overlap (read twice) and in lines cut at strip edges than they save.
constexpr unsigned kMaxQuickStrips = 4;

Rect compose(const Rect& outer, const Rect& inner) {
    return {outer.x + inner.x * outer.width, outer.y + inner.y * outer.height, inner.width * outer.width,
            inner.height * outer.height};
}

// Whether a text holds a word of at least three letters or digits.
bool hasWord(const Observation& o) {
    int run = 0;
    for (std::size_t i = 0; i < o.text.size();) {
        const auto c = static_cast<unsigned char>(o.text[i]);
        // Any non-ASCII character is taken as a letter.
        const bool letter = c >= 0x80 || std::isalnum(c);
        ++i;
        if (c >= 0x80) {
            while (i < o.text.size() && (static_cast<unsigned char>(o.text[i]) & 0xC0) == 0x80) ++i;
        }
        run = letter ? run + 1 : 0;
        if (run >= 3) return true;
    }
    return false;
}

Image cropImage(const Image& image, const PixelRect& r) {
    Image out(r.width, r.height);
    for (int y = 0; y < r.height; ++y) {
        std::memcpy(out.row(y), image.row(r.y + y) + 4 * static_cast<std::size_t>(r.x),
                    4 * static_cast<std::size_t>(r.width));
    }
    return out;
}

// Where a rectangle of an image `width` × `height` pixels lies in it, normalised, origin bottom-left.
Rect rectTile(const PixelRect& r, int width, int height) {
    const double w = width, h = height;
    return {r.x / w, 1 - r.bottom() / h, r.width / w, r.height / h};
}

// Set while the calling thread prepares: its readings are not shared while in progress, so that a
// scan never waits for a thread that runs only when nothing else does.
thread_local bool preparing = false;
// Zero or more while the calling thread only asks what a reading would need: observe then counts
// the requests that are not cached and reads nothing.
thread_local int probedMisses = -1;

// The region under `pointer` first, then the others of the window it is in (the topmost holding
// it), the rest after them; otherwise in the order given.
template <class T, class RectOf>
void pointerFirst(std::vector<T>& items, const Image& image, PixelPoint pointer, RectOf rectOf) {
    std::optional<PixelRect> window;
    for (const PixelRect& w : image.windows)
        if (w.contains(pointer)) window = w;  // the topmost one, listed last
    auto rank = [&](const T& item) {
        const PixelRect& r = rectOf(item);
        if (r.contains(pointer)) return 0;
        return window && window->intersects(r) ? 1 : 2;
    };
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return rank(a) < rank(b); });
}

std::size_t footprint(const std::vector<Observation>& obs) {
    std::size_t bytes = sizeof(std::vector<Observation>);
    for (const Observation& o : obs)
        bytes += sizeof(Observation) + o.text.capacity() + o.glyphs.capacity() * sizeof(Glyph);
    return bytes;
}

}  // namespace

std::vector<RowRange> detailedBands(int height, int rows, double scale) {
    rows = std::max(1, rows);
    const int band = height / rows;
    const int overlap = scale < 2 ? kEnlargedBandOverlap : kBandOverlap;
    std::vector<RowRange> out;
    for (int i = 0; i < rows; ++i) {
        int top = std::max(0, i * band - overlap);
        int bottom = i == rows - 1 ? height : std::min(height, (i + 1) * band + overlap);
        out.push_back({top, bottom});
    }
    return out;
}

RowRange bandRows(int height, double top, double bottom) {
    const int t = static_cast<int>(top * height);
    const int b = std::max(static_cast<int>(bottom * height), t + 1);
    return {t, b};
}

Rect rowsTile(RowRange rows, int height) {
    const double h = height;
    return {0, 1 - rows.bottom / h, 1, (rows.bottom - rows.top) / h};
}

std::optional<Rect> glyphRangeBox(const Observation& obs, TextPos lower, TextPos upper) {
    std::optional<Rect> united;
    for (const Glyph& g : obs.glyphs) {
        if (g.end <= lower || g.start >= upper) continue;
        const double x0 = std::max(g.box.minX(), g.word.minX());
        const double x1 = std::min(g.box.maxX(), g.word.maxX());
        if (x1 <= x0) continue;
        const Rect part{x0, obs.box.minY(), x1 - x0, obs.box.height};
        united = united ? united->united(part) : part;
    }
    return united;
}

struct OCR::Job {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t remaining = 0;
};

OCR::OCR(std::shared_ptr<RecognitionEngine> engine) : OCR(std::move(engine), Options{}) {}

OCR::OCR(std::shared_ptr<RecognitionEngine> engine, Options options)
    : engine_(std::move(engine)),
      options_(options),
      pool_("zendrik.ocr",
            options.threads ? options.threads : std::min(kMaxDefaultWorkers, ThreadPool::defaultSize())) {}

OCR::~OCR() = default;

void OCR::runPieces(std::vector<std::function<void()>> work, Priority priority, bool endsCutting) {
    auto job = std::make_shared<Job>();
    job->remaining = work.size();
    {
        std::lock_guard lock(piecesMutex_);
        for (auto& w : work) pieces_.push_back({priority, nextSeq_++, job, std::move(w)});
        if (endsCutting) --quickCutting_;
    }
    if (endsCutting) quickProgress_.notify_all();
    if (work.empty()) return;
    for (std::size_t i = 0; i < work.size(); ++i) {
        pool_.post([this] { runOnePiece(nullptr); });
    }
    if (pool_.isWorkerThread()) {
        while (runOnePiece(job)) {
        }
    }
    std::unique_lock lock(job->mutex);
    job->done.wait(lock, [&] { return job->remaining == 0; });
}

bool OCR::runOnePiece(const std::shared_ptr<Job>& only) {
    // A worker whose engine went in a rest builds it before it takes a piece, so that the first
    // pieces of a scan (the region under the pointer) go to workers that are ready.
    if (pool_.isWorkerThread()) {
        try {
            engine_->prepareThread();
        } catch (const std::exception& e) {
            logLine(std::string("Zendrik recognition: building an engine failed: ") + e.what());
        }
    }
    Piece piece;
    {
        std::lock_guard lock(piecesMutex_);
        auto best = pieces_.end();
        for (auto it = pieces_.begin(); it != pieces_.end(); ++it) {
            if (only && it->job != only) continue;
            if (best == pieces_.end() ||
                std::pair(it->priority, it->seq) < std::pair(best->priority, best->seq))
                best = it;
        }
        if (best == pieces_.end()) return false;
        piece = std::move(*best);
        pieces_.erase(best);
        if (piece.priority == Priority::quick) ++quickRunning_;
    }
    if (piece.priority == Priority::quick) quickProgress_.notify_all();
    try {
        piece.work();
    } catch (const std::exception& e) {
        logLine(std::string("Zendrik recognition failed: ") + e.what());
    } catch (...) {
        logLine("Zendrik recognition failed: unknown error");
    }
    if (piece.priority == Priority::quick) {
        std::lock_guard lock(piecesMutex_);
        --quickRunning_;
    }
    {
        std::lock_guard lock(piece.job->mutex);
        --piece.job->remaining;
    }
    piece.job->done.notify_all();
    return true;
}

OCR::Observations OCR::observe(const Image& image, RowRange rows, int enlarge) {
    return observe(image, PixelRect{0, rows.top, image.width, rows.bottom - rows.top}, enlarge);
}

OCR::CacheKey OCR::keyOf(const Image& image, const PixelRect& rect, int enlarge, TextLayout layout) {
    // Keyed as observe keys it: whole rows of the image as they are, any other rectangle by a copy.
    if (rect.x != 0 || rect.width != image.width) {
        const Image copy = cropImage(image, rect);
        return CacheKey{pixelHash(copy, 0, copy.height), rect.width, rect.height, enlarge, layout};
    }
    return CacheKey{pixelHash(image, rect.y, rect.y + rect.height), rect.width, rect.height, enlarge, layout};
}

bool OCR::isCached(const Image& image, PixelRect rect, int enlarge, TextLayout layout,
                   std::shared_future<Observations>* pending) {
    rect = rect.intersected(PixelRect{0, 0, std::max(0, image.width), std::max(0, image.height)});
    if (rect.isEmpty() || options_.cacheBytes == 0) return false;
    const CacheKey key = keyOf(image, rect, enlarge, layout);
    std::lock_guard lock(cacheMutex_);
    if (index_.count(key)) return true;
    if (pending)
        if (auto it = inFlight_.find(key); it != inFlight_.end()) *pending = it->second;
    return false;
}

std::optional<OCR::Observations> OCR::cached(const Image& image, PixelRect rect, int enlarge,
                                             TextLayout layout) {
    rect = rect.intersected(PixelRect{0, 0, std::max(0, image.width), std::max(0, image.height)});
    if (rect.isEmpty() || options_.cacheBytes == 0) return std::nullopt;
    const CacheKey key = keyOf(image, rect, enlarge, layout);
    std::lock_guard lock(cacheMutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    lru_.splice(lru_.begin(), lru_, it->second);
    ++hits_;
    return it->second->value;
}

OCR::Observations OCR::observe(const Image& image, PixelRect rect, int enlarge, TextLayout layout) {
    static const Observations none = std::make_shared<const std::vector<Observation>>();
    rect = rect.intersected(PixelRect{0, 0, std::max(0, image.width), std::max(0, image.height)});
    if (rect.isEmpty()) return none;

    // Whole rows are read from the image as it is; any other rectangle from a copy of its pixels.
    std::optional<Image> copy;
    if (rect.x != 0 || rect.width != image.width) copy = cropImage(image, rect);
    const Image& source = copy ? *copy : image;
    const int top = copy ? 0 : rect.y;
    const int bottom = top + rect.height;

    const CacheKey key{pixelHash(source, top, bottom), rect.width, rect.height, enlarge, layout};
    // Without a cache every request is recognised on its own.
    const bool sharing = options_.cacheBytes > 0;
    bool registered = false;
    std::promise<Observations> promise;
    {
        std::unique_lock lock(cacheMutex_);
        if (auto it = index_.find(key); it != index_.end()) {
            lru_.splice(lru_.begin(), lru_, it->second);
            ++hits_;
            return it->second->value;
        }
        if (probedMisses >= 0) {
            ++probedMisses;
            return none;
        }
        if (sharing) {
            if (auto it = inFlight_.find(key); it != inFlight_.end()) {
                // The quick and the detailed pass of a display at scale 2 read the same rows at the
                // same time: the one that started later takes the other's lines.
                std::shared_future<Observations> pending = it->second;
                ++hits_;
                lock.unlock();
                return pending.get();
            }
            if (!preparing) {
                inFlight_.emplace(key, promise.get_future().share());
                registered = true;
            }
        }
        ++misses_;
    }

    std::optional<std::vector<Observation>> found;
    auto read = [&] {
        try {
            found = engine_->recognize(prepareForRecognition(source, top, bottom), enlarge, layout);
        } catch (const std::exception& e) {
            logLine(std::string("Zendrik recognition failed: ") + e.what());
        } catch (...) {
            logLine("Zendrik recognition failed: unknown error");
        }
    };
    // The engine runs on the pool's workers only, and on the thread that prepares at idle priority
    // (which lets go of its engine when done): an engine of tens of megabytes is built for every
    // thread it runs on, and a caller's thread (a region known already whose doubtful lines are not)
    // would add one more for good.
    if (pool_.isWorkerThread() || preparing) {
        read();
    } else {
        runPieces({read}, Priority::quick);
    }
    // Failures are not cached: the next scan tries again.
    Observations value = found ? std::make_shared<const std::vector<Observation>>(std::move(*found)) : none;
    {
        std::lock_guard lock(cacheMutex_);
        if (registered) inFlight_.erase(key);
        const std::size_t bytes = found ? footprint(*value) : 0;
        if (found && !index_.count(key) && bytes <= options_.cacheBytes) {
            lru_.push_front({key, value, bytes});
            index_[key] = lru_.begin();
            cacheBytes_ += bytes;
            while (cacheBytes_ > options_.cacheBytes && !lru_.empty()) {
                cacheBytes_ -= lru_.back().bytes;
                index_.erase(lru_.back().key);
                lru_.pop_back();
            }
        }
    }
    promise.set_value(value);
    return value;
}

std::vector<TextLinePtr> OCR::linesOf(const Observations& obs, Rect tile, const ScreenInfo& screen,
                                      const std::function<bool(const Observation&)>& keep) const {
    std::vector<TextLinePtr> lines;
    for (std::size_t i = 0; i < obs->size(); ++i) {
        const Observation& o = (*obs)[i];
        if (o.text.empty() || (keep && !keep(o))) continue;
        CandidateBox candidate;
        if (!o.glyphs.empty()) {
            candidate = [obs, i](TextPos lower, TextPos upper) {
                return glyphRangeBox((*obs)[i], lower, upper);
            };
        } else {
            candidate = [](TextPos, TextPos) { return std::optional<Rect>(); };
        }
        lines.push_back(TextLine::make(o.text, mapTile(o.box, tile, screen), screen.index,
                                       TextLine::Source::ocr,
                                       recognisedRangeBox(o.text, std::move(candidate), tile, screen)));
    }
    return lines;
}

std::vector<OCR::Part> OCR::split(RowRange range, unsigned pieces, int overlap) {
    const int rows = range.bottom - range.top;
    pieces = std::max(1u, std::min<unsigned>(
                              pieces, static_cast<unsigned>(std::max(1, rows / (3 * std::max(1, overlap))))));
    std::vector<Part> parts;
    const int step = rows / static_cast<int>(pieces);
    for (unsigned i = 0; i < pieces; ++i) {
        Part p;
        p.core.top = range.top + static_cast<int>(i) * step;
        p.core.bottom = i + 1 == pieces ? range.bottom : p.core.top + step;
        p.crop.top = pieces == 1 ? range.top : std::max(range.top, p.core.top - overlap);
        p.crop.bottom = pieces == 1 ? range.bottom : std::min(range.bottom, p.core.bottom + overlap);
        p.whole = pieces == 1;
        parts.push_back(p);
    }
    return parts;
}

void OCR::observeParts(const Image& image, std::vector<Part>& parts, int enlarge, Priority priority) {
    std::vector<std::function<void()>> work;
    for (Part& p : parts) {
        work.push_back([&, part = &p] { part->found = observe(image, part->crop, enlarge); });
    }
    runPieces(std::move(work), priority);
}

std::vector<TextLinePtr> OCR::linesOfParts(const std::vector<Part>& parts, int height, Rect tile,
                                           const ScreenInfo& screen) const {
    std::vector<TextLinePtr> lines;
    for (const Part& p : parts) {
        if (!p.found) continue;
        // A line belongs to the part whose core holds its centre, so each is reported once.
        auto inCore = [crop = p.crop, core = p.core](const Observation& o) {
            const double centre = crop.top + (1 - o.box.midY()) * (crop.bottom - crop.top);
            return centre >= core.top && centre < core.bottom;
        };
        auto part = linesOf(p.found, compose(tile, rowsTile(p.crop, height)), screen,
                            p.whole ? std::function<bool(const Observation&)>() : inCore);
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

std::vector<PixelRect> OCR::regionsOf(const Image& image, const RegionRules& rules,
                                      std::vector<bool>& decorations) {
    // Both passes of a scan, and every scan of an unchanged screen, cut the same image: the cut is
    // kept for the last few images, by a hash of their pixels and windows.
    std::uint64_t key = pixelHash(image, 0, image.height) ^ static_cast<std::uint64_t>(rules.scale * 1000);
    for (const PixelRect& w : image.windows)
        key = (key ^ (static_cast<std::uint64_t>(w.x) << 48 ^ static_cast<std::uint64_t>(w.y) << 32 ^
                      static_cast<std::uint64_t>(w.width) << 16 ^ static_cast<std::uint64_t>(w.height))) *
              0x9E3779B97F4A7C15ull;
    key ^= image.knowsWindows ? 1 : 0;
    {
        std::lock_guard lock(cacheMutex_);
        for (const Cut& c : cuts_) {
            if (c.key == key) {
                decorations = c.decorations;
                return c.regions;
            }
        }
    }
    std::vector<PixelRect> regions = textRegions(image, rules, {}, &decorations);
    std::lock_guard lock(cacheMutex_);
    cuts_.push_front({key, regions, decorations});
    if (cuts_.size() > kKeptCuts) cuts_.pop_back();
    return regions;
}

bool OCR::byRegion(const ScreenInfo& screen) const {
    // From scale 2 the four bands, which both passes share, read dense terminals better than
    // regions do (a tilde read as a dash, lone digits between wide gaps lost).
    return options_.layout == Layout::regions && screen.scale < 2;
}

bool OCR::needsDetail(const std::vector<Observation>& quick, const PixelRect& rect, double scale) const {
    // From scale 2 the quick pass already reads the capture at the size the detailed pass would.
    if (scale >= 2) return false;
    if (quick.empty()) return true;
    std::vector<double> heights;
    for (const Observation& o : quick) heights.push_back(o.box.height * rect.height / scale);
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2] < options_.smallTextBelow;
}

OCR::Observations OCR::refine(const Image& image, const PixelRect& rect, const Observations& quick,
                              double scale, bool detailed) {
    // From scale 2 the capture is already as large as an enlarged one: only doubtful lines are read
    // again, on their own.
    const int enlarge = scale < 2 ? 2 : 1;
    if (detailed && needsDetail(*quick, rect, scale)) {
        Observations fine = observe(image, rect, enlarge, TextLayout::block);
        return fine->empty() && !quick->empty() ? quick : fine;
    }
    // Each doubtful line, with a little of the rows around it, read again enlarged; neighbouring
    // ones together.
    std::vector<PixelRect> crops;
    for (const Observation& o : *quick) {
        if (o.confidence < 0 || o.confidence >= options_.doubtfulBelow) continue;
        const int h = std::max(1, static_cast<int>(std::lround(o.box.height * rect.height)));
        const int pad = std::max(3, h / 3);
        const int y = rect.y + static_cast<int>(std::lround((1 - o.box.maxY()) * rect.height)) - pad;
        const int x = rect.x + static_cast<int>(std::lround(o.box.minX() * rect.width)) - h;
        const int w = static_cast<int>(std::lround(o.box.width * rect.width)) + 2 * h;
        PixelRect crop = PixelRect{x, y, w, h + 2 * pad}.intersected(rect);
        if (crop.isEmpty()) continue;
        bool merged = false;
        for (PixelRect& c : crops) {
            if (c.intersects(crop)) {
                const int x0 = std::min(c.x, crop.x), y0 = std::min(c.y, crop.y);
                c = {x0, y0, std::max(c.right(), crop.right()) - x0,
                     std::max(c.bottom(), crop.bottom()) - y0};
                merged = true;
                break;
            }
        }
        if (!merged) crops.push_back(crop);
    }
    if (crops.empty()) return quick;
    // The crop a quick line lies in, by its centre; crops.size() for none.
    auto cropOf = [&](const Rect& box) {
        const double cx = rect.x + box.midX() * rect.width;
        const double cy = rect.y + (1 - box.midY()) * rect.height;
        for (std::size_t i = 0; i < crops.size(); ++i) {
            const PixelRect& c = crops[i];
            if (cx >= c.x && cx < c.right() && cy >= c.y && cy < c.bottom()) return i;
        }
        return crops.size();
    };
    auto out = std::make_shared<std::vector<Observation>>();
    for (const Observation& o : *quick)
        if (cropOf(o.box) == crops.size()) out->push_back(o);
    for (std::size_t i = 0; i < crops.size(); ++i) {
        const PixelRect& c = crops[i];
        Observations fine = observe(image, c, enlarge, TextLayout::block);
        // A second reading that failed or found nothing keeps the first one.
        if (fine->empty()) {
            for (const Observation& o : *quick)
                if (cropOf(o.box) == i) out->push_back(o);
            continue;
        }
        // Where the crop lies in the region, normalised with the origin at the bottom-left.
        const Rect tile =
            rectTile(PixelRect{c.x - rect.x, c.y - rect.y, c.width, c.height}, rect.width, rect.height);
        for (Observation o : *fine) {
            o.box = compose(tile, o.box);
            for (Glyph& g : o.glyphs) {
                g.box = compose(tile, g.box);
                g.word = compose(tile, g.word);
            }
            out->push_back(std::move(o));
        }
    }
    // In reading order again: by the top of each line, then from the left.
    std::stable_sort(out->begin(), out->end(), [](const Observation& a, const Observation& b) {
        if (std::abs(a.box.maxY() - b.box.maxY()) > 0.5 * std::min(a.box.height, b.box.height))
            return a.box.maxY() > b.box.maxY();
        return a.box.minX() < b.box.minX();
    });
    return out;
}

std::vector<TextLinePtr> OCR::recognizeRegions(const Image& image, const ScreenInfo& screen, Rect tile,
                                               bool detailed, std::optional<RowRange> only,
                                               std::optional<PixelPoint> pointer, const LinesSink* sink) {
    if (image.isEmpty()) return {};
    const Priority priority = detailed && !only ? Priority::detailed : Priority::quick;
    // A quick pass counts as under way from here: a detailed pass does not start while one cuts.
    struct Cutting {
        OCR& ocr;
        bool counted;
        ~Cutting() {
            if (!counted) return;
            {
                std::lock_guard lock(ocr.piecesMutex_);
                --ocr.quickCutting_;
            }
            ocr.quickProgress_.notify_all();
        }
    } cutting{*this, priority == Priority::quick};
    if (cutting.counted) {
        std::lock_guard lock(piecesMutex_);
        ++quickCutting_;
    }
    const double scale = screen.scale > 0 ? screen.scale : 1;
    RegionRules rules;
    rules.scale = scale;
    rules.pieceHeight = options_.pieceHeight;
    std::vector<bool> decorations;
    const std::vector<PixelRect> rects = regionsOf(image, rules, decorations);
    struct Slot {
        PixelRect rect;
        bool decoration = false;
        std::vector<TextLinePtr> lines;
    };
    std::vector<Slot> slots;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (only && !rects[i].intersects(PixelRect{0, only->top, image.width, only->bottom - only->top}))
            continue;
        slots.push_back({rects[i], decorations[i], {}});
    }
    // Largest first, so that the longest pieces start while the small ones fill the gaps; with a
    // pointer, the region under it and then the rest of the window it is in go first of all.
    if (pointer)
        pointerFirst(slots, image, *pointer, [](const Slot& s) -> const PixelRect& { return s.rect; });
    // The detailed pass takes no worker a quick pass needs: off the pool, it waits until every
    // quick pass under way has handed its regions to the workers and they have taken them all...
    const bool waits = priority == Priority::detailed && !pool_.isWorkerThread();
    if (waits) {
        std::unique_lock lock(piecesMutex_);
        quickProgress_.wait(lock, [&] {
            return quickCutting_ == 0 && std::none_of(pieces_.begin(), pieces_.end(), [](const Piece& p) {
                       return p.priority == Priority::quick;
                   });
        });
    }
    const bool streaming = sink && *sink;
    // The regions the idle workers start with when streaming: each of them first reads a few of
    // its lines on their own and shows them, so that the first lines come in a fraction of the
    // time a whole region takes (that reading is extra work: only for as many regions as there
    // are workers with no quick piece to read or waiting for them).
    std::size_t leads = 0;
    if (streaming && options_.leadHeight > 0) {
        std::lock_guard lock(piecesMutex_);
        const auto busy =
            static_cast<std::size_t>(quickRunning_) +
            static_cast<std::size_t>(std::count_if(pieces_.begin(), pieces_.end(), [](const Piece& p) {
                return p.priority == Priority::quick;
            }));
        leads = pool_.size() > busy ? pool_.size() - busy : 0;
    }
    // On a title bar the buttons and icons read as stray letters: only words stay there. `where` is
    // the part of the slot's region that was read, `keep` which of its lines to take.
    auto linesIn = [this, &image, &screen, tile](const Slot& slot, const Observations& found,
                                                 std::optional<PixelRect> where = std::nullopt,
                                                 std::function<bool(const Observation&)> keep = {}) {
        if (slot.decoration) keep = [keep](const Observation& o) { return hasWord(o) && (!keep || keep(o)); };
        return linesOf(found, compose(tile, rectTile(where.value_or(slot.rect), image.width, image.height)),
                       screen, keep);
    };
    std::vector<std::function<void()>> work;
    std::vector<std::pair<Slot*, Observations>> known;
    std::vector<std::shared_future<Observations>> readBeingRead;
    for (Slot& slot : slots) {
        // Regions known already (the windows that did not change) are handed over at once, ahead of
        // those the workers must read.
        if (auto found = cached(image, slot.rect, 1, TextLayout::block)) {
            known.emplace_back(&slot, std::move(*found));
            continue;
        }
        if (waits) {
            std::shared_future<Observations> pending;
            if (!isCached(image, slot.rect, 1, TextLayout::block, &pending) && pending.valid())
                readBeingRead.push_back(pending);
        }
        std::optional<PixelRect> lead;
        if (leads > 0) {
            lead = leadingLines(image, slot.rect, options_.leadHeight, scale);
            if (lead) --leads;
        }
        work.push_back([this, &image, &slot, scale, detailed, sink, streaming, lead, linesIn] {
            int shownRows = 0;  // the region's first rows whose lines were shown already
            if (streaming && lead) {
                const Observations early = observe(image, *lead, 1, TextLayout::block);
                if (!early->empty()) shownRows = lead->height;
                auto shown = linesIn(slot, early, lead);
                if (!shown.empty()) (*sink)(std::move(shown));
            }
            const Observations first = observe(image, slot.rect, 1, TextLayout::block);
            // Streamed lines are shown until the whole pass's result replaces them: hand over the
            // first reading at once, before its doubtful lines are read again (without the lines
            // of its first rows when those were shown already).
            if (streaming) {
                std::function<bool(const Observation&)> below;
                if (shownRows > 0) {
                    below = [shownRows, height = slot.rect.height](const Observation& o) {
                        return (1 - o.box.midY()) * height >= shownRows;
                    };
                }
                auto shown = linesIn(slot, first, std::nullopt, below);
                if (!shown.empty()) (*sink)(std::move(shown));
            }
            slot.lines = linesIn(slot, refine(image, slot.rect, first, scale, detailed));
        });
    }
    if (debugLogging() && sink)
        logDebug("Zendrik recognition: " + std::to_string(known.size()) + " of " +
                 std::to_string(slots.size()) + " regions known");
    // All the known regions together: one handover, drawn in one frame.
    if (sink && *sink) {
        std::vector<TextLinePtr> shown;
        for (const auto& [slot, first] : known) {
            auto lines = linesIn(*slot, first);
            shown.insert(shown.end(), lines.begin(), lines.end());
        }
        if (!shown.empty()) (*sink)(std::move(shown));
    }
    for (const auto& [slot, first] : known)
        slot->lines = linesIn(*slot, refine(image, slot->rect, first, scale, detailed));
    // ... and then for the readings of its regions that a quick pass is making.
    for (const auto& f : readBeingRead) f.wait();
    cutting.counted = false;
    runPieces(std::move(work), priority, priority == Priority::quick);

    // Lines region by region in reading order: from the top, then from the left.
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
        return std::pair(a.rect.y, a.rect.x) < std::pair(b.rect.y, b.rect.x);
    });
    std::vector<TextLinePtr> lines;
    for (const Slot& slot : slots) lines.insert(lines.end(), slot.lines.begin(), slot.lines.end());
    return lines;
}

std::vector<TextLinePtr> OCR::recognizeStreamed(const Image& image, const ScreenInfo& screen,
                                                std::optional<PixelPoint> pointer, const LinesSink& sink) {
    if (image.isEmpty()) return {};
    if (!byRegion(screen)) return recognize(image, screen);
    return recognizeRegions(image, screen, Rect{0, 0, 1, 1}, false, std::nullopt, pointer, &sink);
}

std::vector<OCR::Part> OCR::quickParts(const Image& image, const ScreenInfo& screen) const {
    // One request over the whole image, cut into overlapping strips that the pool reads in parallel.
    // From scale 2 the detailed pass reads the image as it is, in four bands that overlap by as much
    // as these strips: four strips are then those bands, and each is recognised once for both passes.
    unsigned strips = std::min(kMaxQuickStrips, pool_.size());
    if (options_.quickStrips) {
        strips = options_.quickStrips;
    } else if (screen.scale >= 2) {
        strips = kMaxQuickStrips;
    }
    return split({0, image.height}, strips, kQuickOverlap);
}

std::vector<std::vector<OCR::Part>> OCR::detailedParts(const Image& image, const ScreenInfo& screen, int rows,
                                                       int& enlarge) const {
    enlarge = screen.scale < 2 ? 2 : 1;
    // The bands are laid out on the enlarged image; the engine enlarges each band's rows itself.
    const std::vector<RowRange> bands = detailedBands(image.height * enlarge, rows, screen.scale);
    const int overlap = (screen.scale < 2 ? kEnlargedBandOverlap : kBandOverlap) / enlarge;
    std::vector<std::vector<Part>> perBand;
    for (const RowRange& b : bands) {
        const RowRange crop{b.top / enlarge, std::min(image.height, (b.bottom + enlarge - 1) / enlarge)};
        perBand.push_back(split(crop, std::max(1u, options_.detailedSplit), overlap));
    }
    return perBand;
}

std::vector<TextLinePtr> OCR::recognize(const Image& image, const ScreenInfo& screen, Rect tile) {
    if (image.isEmpty()) return {};
    if (byRegion(screen)) return recognizeRegions(image, screen, tile, false);
    std::vector<Part> parts = quickParts(image, screen);
    observeParts(image, parts, 1, Priority::quick);
    return linesOfParts(parts, image.height, tile, screen);
}

std::vector<TextLinePtr> OCR::recognizeDetailed(const Image& image, const ScreenInfo& screen, int rows) {
    if (image.isEmpty()) return {};
    if (byRegion(screen)) return recognizeRegions(image, screen, Rect{0, 0, 1, 1}, true);
    int enlarge = 1;
    std::vector<std::vector<Part>> perBand = detailedParts(image, screen, rows, enlarge);
    std::vector<Part> all;
    for (const auto& band : perBand) all.insert(all.end(), band.begin(), band.end());
    observeParts(image, all, enlarge, Priority::detailed);

    std::vector<TextLinePtr> lines;
    std::size_t k = 0;
    for (auto& band : perBand) {
        for (Part& p : band) p.found = all[k++].found;
        auto part = linesOfParts(band, image.height, Rect{0, 0, 1, 1}, screen);
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

std::vector<TextLinePtr> OCR::recognizeBand(const Image& image, const ScreenInfo& screen, double top,
                                            double bottom) {
    RowRange rows = bandRows(image.height, top, bottom);
    if (image.isEmpty() || rows.top < 0 || rows.top >= image.height) return {};
    rows.bottom = std::min(rows.bottom, image.height);
    if (byRegion(screen)) return recognizeRegions(image, screen, Rect{0, 0, 1, 1}, true, rows);
    const int enlarge = screen.scale < 2 ? 2 : 1;
    // Cut like the quick pass, so that a tall band keeps every worker busy; a line crossing a cut lies
    // whole in one of the two parts' crops, as between the detailed pass's bands.
    const int overlap = (screen.scale < 2 ? kEnlargedBandOverlap : kBandOverlap) / enlarge;
    std::vector<Part> parts = split(rows, std::min(kMaxQuickStrips, pool_.size()), overlap);
    observeParts(image, parts, enlarge, Priority::quick);
    return linesOfParts(parts, image.height, Rect{0, 0, 1, 1}, screen);
}

std::vector<TextLinePtr> OCR::recognizeBandStreamed(const Image& image, const ScreenInfo& screen, double top,
                                                    double bottom, const LinesSink& sink) {
    RowRange rows = bandRows(image.height, top, bottom);
    if (image.isEmpty() || rows.top < 0 || rows.top >= image.height || !byRegion(screen))
        return recognizeBand(image, screen, top, bottom);
    rows.bottom = std::min(rows.bottom, image.height);
    return recognizeRegions(image, screen, Rect{0, 0, 1, 1}, true, rows, std::nullopt, &sink);
}

void OCR::warmUp() {
    // Every worker builds its engine once, now rather than in the first search. A worker waits
    // until all have started (so each task lands on its own thread), but never for long.
    const unsigned workers = pool_.size();
    auto gate = std::make_shared<Job>();
    gate->remaining = workers;
    auto prepare = [this, gate] {
        try {
            engine_->prepareThread();
        } catch (const std::exception& e) {
            logLine(std::string("Zendrik recognition warm-up failed: ") + e.what());
        }
        std::unique_lock lock(gate->mutex);
        if (gate->remaining > 0) --gate->remaining;
        gate->done.notify_all();
        gate->done.wait_for(lock, std::chrono::seconds(5), [&] { return gate->remaining == 0; });
    };
    const bool onPool = pool_.isWorkerThread();
    for (unsigned i = onPool ? 1 : 0; i < workers; ++i) pool_.post(prepare);
    if (onPool) {
        try {
            engine_->prepareThread();
        } catch (const std::exception& e) {
            logLine(std::string("Zendrik recognition warm-up failed: ") + e.what());
        }
        std::lock_guard lock(gate->mutex);
        --gate->remaining;
        gate->done.notify_all();
    }
    {
        std::unique_lock lock(gate->mutex);
        gate->done.wait_for(lock, std::chrono::seconds(30), [&] { return gate->remaining == 0; });
    }

    // A small light image with a dark bar, recognised once and thrown away.
    Image sample(360, 60);
    for (int y = 0; y < sample.height; ++y) {
        std::uint8_t* row = sample.row(y);
        for (int x = 0; x < sample.width; ++x) {
            const bool ink = y >= 20 && y < 40 && x >= 10 && x < 350 && (x / 12) % 2 == 0;
            std::fill(row + 4 * x, row + 4 * x + 3, ink ? 0 : 255);
            row[4 * x + 3] = 255;
        }
    }
    auto once = [&] {
        try {
            (void)engine_->recognize(prepareForRecognition(sample, 0, sample.height), 1);
        } catch (const std::exception& e) {
            logLine(std::string("Zendrik recognition warm-up failed: ") + e.what());
        }
    };
    // On a worker, whose engine is built already, never on the caller's thread.
    if (onPool) {
        once();
    } else {
        runPieces({once}, Priority::quick);
    }
}

bool OCR::prepare(const Image& image, const ScreenInfo& screen, std::optional<PixelPoint> pointer,
                  const std::function<bool(const PixelRect& part)>& mayRead,
                  const std::atomic<bool>* cancel) {
    if (image.isEmpty()) return true;
    struct Preparing {
        explicit Preparing(const std::atomic<bool>* cancel) {
            preparing = true;
            recognitionCancel = cancel;
        }
        ~Preparing() {
            preparing = false;
            recognitionCancel = nullptr;
        }
        Preparing(const Preparing&) = delete;
        Preparing& operator=(const Preparing&) = delete;
    } flag(cancel);
    // Reads a rectangle unless it is cached; false when told to stop first.
    auto read = [&](const PixelRect& rect, int enlarge, TextLayout layout) {
        if (!isCached(image, rect, enlarge, layout) && !mayRead(rect)) return false;
        (void)observe(image, rect, enlarge, layout);
        return true;
    };
    if (!byRegion(screen)) {
        std::vector<std::pair<Part, int>> all;
        for (const Part& p : quickParts(image, screen)) all.emplace_back(p, 1);
        int enlarge = 1;
        for (const auto& band : detailedParts(image, screen, 4, enlarge))
            for (const Part& p : band) all.emplace_back(p, enlarge);
        for (const auto& [p, enlarge] : all) {
            const PixelRect rows{0, p.crop.top, image.width, p.crop.bottom - p.crop.top};
            if (!read(rows, enlarge, TextLayout::page)) return false;
        }
        return true;
    }
    const double scale = screen.scale > 0 ? screen.scale : 1;
    RegionRules rules;
    rules.scale = scale;
    rules.pieceHeight = options_.pieceHeight;
    std::vector<bool> decorations;
    std::vector<PixelRect> rects = regionsOf(image, rules, decorations);
    if (pointer)
        pointerFirst(rects, image, *pointer, [](const PixelRect& r) -> const PixelRect& { return r; });
    // The first reading of every region before any is refined: that reading is what the next
    // search shows first.
    for (const PixelRect& rect : rects)
        if (!read(rect, 1, TextLayout::block)) return false;
    for (const PixelRect& rect : rects) {
        const Observations first = observe(image, rect, 1, TextLayout::block);
        // What each pass reads again of it: its doubtful lines, and the whole region enlarged
        // where the text is small; asked for (as the region) only when something is not cached.
        auto refineBoth = [&] {
            (void)refine(image, rect, first, scale, false);
            (void)refine(image, rect, first, scale, true);
        };
        probedMisses = 0;
        refineBoth();
        const bool needed = probedMisses > 0;
        probedMisses = -1;
        if (needed) {
            if (!mayRead(rect)) return false;
            refineBoth();
        }
    }
    return true;
}

void OCR::releaseThread() {
    try {
        engine_->releaseThread();
    } catch (const std::exception& e) {
        logLine(std::string("Zendrik recognition: releasing an engine failed: ") + e.what());
    }
}

void OCR::rest(unsigned keepReady) {
    try {
        engine_->rest(keepReady ? keepReady : pool_.size());
    } catch (const std::exception& e) {
        logLine(std::string("Zendrik recognition: resting the engines failed: ") + e.what());
    }
}

OCR::CacheStats OCR::cacheStats() const {
    std::lock_guard lock(cacheMutex_);
    return {hits_, misses_, lru_.size(), cacheBytes_};
}

}  // namespace zendrik
