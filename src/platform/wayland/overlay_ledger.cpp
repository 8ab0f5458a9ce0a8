/*
 * Takes the program's own overlay and windows out of screen copies, and keeps the shared record
 * that makes this possible. The ledger holds, per output, the picture last committed, the number
 * of commits and the number of copies in flight; a copy is bracketed by beginCapture and
 * endCapture, between which mayCommit answers false. undoOverlay then works row by row: it
 * computes what it can, takes the rest from the pixel memory and guesses what remains from
 * neighbouring pixels. Pictures and counts are guarded by one mutex, the pixel memories by
 * another.
 */
#include "platform/wayland/overlay_ledger.h"

#include <algorithm>
#include <cstdlib>

namespace zendrik::wayland {
namespace {

// The weights add up to 256, so the shift by 8 brings the result back to 0 … 255, with white at
// exactly 255.
int luminance(const std::uint8_t* p) {
    return (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;  // B, G, R
}

// Fills each run of unknown pixels in a row with one of the known pixels at its two ends: the one
// nearer the background, taken as the median brightness of the known pixels around the run. The
// strokes of outlines lie in the gaps around words, with a letter's edge on one side only; copying
// that edge across would join the words with a dash.
void fillUnknownRuns(std::uint8_t* row, const std::vector<std::uint8_t>& known) {
    // How many pixels on each side of a run have a say in what the background is.
    constexpr int around = 8;
    const int width = static_cast<int>(known.size());
    std::vector<int> levels;
    for (int a = 0; a < width;) {
        if (known[a]) {
            ++a;
            continue;
        }
        int b = a;
        while (b < width && !known[b]) ++b;
        // Starts with the left neighbour, or the right one if the run begins the row. With the
        // whole row unknown it stays −1 and nothing is written; undoOverlay deals with such rows.
        int from = a > 0 ? a - 1 : (b < width ? b : -1);
        if (a > 0 && b < width) {
            levels.clear();
            // Pixels filled in for an earlier run are still marked unknown and don't count here.
            // The levels can't end up empty, as a − 1 and b are both known.
            for (int x = std::max(0, a - around); x < a; ++x)
                if (known[x]) levels.push_back(luminance(row + 4 * x));
            for (int x = b; x < std::min(width, b + around); ++x)
                if (known[x]) levels.push_back(luminance(row + 4 * x));
            std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
            const int background = levels[levels.size() / 2];
            // With 40 on the left, 230 on the right and a median of 228, the distances are 188 and
            // 2, so the right pixel is taken. A tie keeps the left one.
            if (std::abs(luminance(row + 4 * b) - background) <
                std::abs(luminance(row + 4 * (a - 1)) - background))
                from = b;
        }
        if (from >= 0)
            for (int x = a; x < b; ++x) std::copy_n(row + 4 * from, 4, row + 4 * x);
        a = b;
    }
}

}  // namespace

void undoOverlay(Image& image, const OverlayPicture* overlay, const std::vector<PixelRect>& unknown,
                 PixelMemory* memory, int undoableAlpha) {
    if (image.isEmpty()) return;
    // The picture is indexed with the image's coordinates below, so one whose size, stride or data
    // doesn't match is dropped before it could be read out of bounds.
    if (overlay && (overlay->width != image.width || overlay->height != image.height ||
                    overlay->stride < 4 * overlay->width ||
                    overlay->pixels.size() < static_cast<std::size_t>(overlay->stride) * overlay->height))
        overlay = nullptr;
    const std::size_t area = static_cast<std::size_t>(image.width) * image.height;
    // Memory of another size says nothing about these pixels; it starts over with all of them
    // unknown.
    if (memory && (memory->image.width != image.width || memory->image.height != image.height ||
                   memory->known.size() != area)) {
        memory->image = Image(image.width, image.height);
        memory->known.assign(area, 0);
    }
    const PixelRect whole{0, 0, image.width, image.height};
    std::vector<PixelRect> holes;
    // Clipped to the image, since the row marks are later filled from h.x to h.right() without a
    // further check.
    for (const PixelRect& r : unknown)
        if (PixelRect c = r.intersected(whole); !c.isEmpty()) holes.push_back(c);
    // With a memory the work goes on even if there is nothing to undo: a copy without an overlay
    // is what fills the memory for later.
    if (!overlay && holes.empty() && !memory) return;

    // The level below for each alpha and each difference copy − overlay (−255 … 255): copy =
    // overlay + below × (255 − a) / 255, rounded to the nearest level. A table, since every pixel
    // under the dim needs it.
    static const std::vector<std::uint8_t> table = [] {
        // One line of 511 differences for each alpha from 0 to 254. Alpha 255 is left out: nothing
        // of the pixel below shows through, and keep would be 0 as a divisor.
        std::vector<std::uint8_t> t(static_cast<std::size_t>(255) * 511);
        for (int a = 0; a < 255; ++a) {
            const int keep = 255 - a;
            // For alpha 90, keep is 165, and a difference of 100 gives (25500 + 82) / 165 = 155.
            // Rounding in the copy can push results out of range, hence the clamp.
            for (int d = -255; d <= 255; ++d)
                t[static_cast<std::size_t>(a) * 511 + static_cast<std::size_t>(d + 255)] =
                    static_cast<std::uint8_t>(std::clamp((d * 255 + keep / 2) / keep, 0, 255));
        }
        return t;
    }();
    const std::vector<std::uint8_t>& undone = table;
    // The table has no line for alpha 255, so the limit must stay below it.
    undoableAlpha = std::clamp(undoableAlpha, 0, 254);

    // Per pixel of a row: 1 known from this copy, 2 from the memory, 3 our window's, 0 not known.
    std::vector<std::uint8_t> known(static_cast<std::size_t>(image.width));
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.row(y);
        std::fill(known.begin(), known.end(), 1);
        if (overlay) {
            const std::uint8_t* o = overlay->pixels.data() + static_cast<std::size_t>(y) * overlay->stride;
            for (int x = 0; x < image.width; ++x) {
                const int a = o[4 * x + 3];
                if (a == 0) continue;
                // Too little of the pixel below is left in the copy; it is looked up in the memory
                // or filled from its neighbours further down.
                if (a > undoableAlpha) {
                    known[x] = 0;
                    continue;
                }
                std::uint8_t* p = row + 4 * x;
                // Points at the entry for difference 0, so that a negative difference can be used
                // as an index directly, down to −255.
                const std::uint8_t* levels = undone.data() + static_cast<std::size_t>(a) * 511 + 255;
                for (int c = 0; c < 3; ++c) p[c] = levels[p[c] - o[4 * x + c]];
            }
        }
        // Our own windows: neither kept nor taken from what lay under them before.
        for (const PixelRect& h : holes)
            if (y >= h.y && y < h.bottom()) std::fill(known.begin() + h.x, known.begin() + h.right(), 3);
        // Runs before the gaps are filled, so that guessed pixels never enter the memory.
        if (memory) {
            std::uint8_t* remembered = memory->image.row(y);
            std::uint8_t* rememberedKnown = memory->known.data() + static_cast<std::size_t>(y) * image.width;
            // A row that is known throughout is stored in one go, without the tests per pixel.
            if (std::all_of(known.begin(), known.end(), [](std::uint8_t k) { return k == 1; })) {
                std::copy_n(row, 4 * image.width, remembered);
                std::fill_n(rememberedKnown, image.width, 1);
            } else {
                for (int x = 0; x < image.width; ++x) {
                    // What the memory holds from before the window came stays untouched, which is
                    // what fillFromMemory relies on.
                    if (known[x] == 3) continue;
                    if (known[x]) {
                        std::copy_n(row + 4 * x, 4, remembered + 4 * x);
                        rememberedKnown[x] = 1;
                    } else if (rememberedKnown[x]) {
                        std::copy_n(remembered + 4 * x, 4, row + 4 * x);
                        known[x] = 2;
                    }
                }
            }
        }
        // The filling takes any mark but 0 for known, so window pixels have to become 0 first or
        // they would serve as a source.
        std::replace(known.begin(), known.end(), std::uint8_t{3}, std::uint8_t{0});
        fillUnknownRuns(row, known);
        const bool any =
            std::find_if(known.begin(), known.end(), [](std::uint8_t k) { return k != 0; }) != known.end();
        // The row above is already finished, so a block of unknown rows passes the last good one
        // down. Row 0 has none above it and stays as copied.
        if (!any && y > 0) std::copy_n(image.row(y - 1), 4 * image.width, row);
    }
}

// Pixels that the memory doesn't know keep their value in the image, and with a memory of another
// size nothing is changed.
void fillFromMemory(Image& image, const PixelMemory& memory, const std::vector<PixelRect>& areas) {
    if (memory.image.width != image.width || memory.image.height != image.height ||
        memory.known.size() != static_cast<std::size_t>(image.width) * image.height)
        return;
    const PixelRect whole{0, 0, image.width, image.height};
    for (const PixelRect& r : areas) {
        const PixelRect a = r.intersected(whole);
        if (a.isEmpty()) continue;
        for (int y = a.y; y < a.bottom(); ++y) {
            std::uint8_t* row = image.row(y);
            const std::uint8_t* remembered = memory.image.row(y);
            const std::uint8_t* known = memory.known.data() + static_cast<std::size_t>(y) * image.width;
            for (int x = a.x; x < a.right(); ++x)
                if (known[x]) std::copy_n(remembered + 4 * x, 4, row + 4 * x);
        }
    }
}

// Checks each damaged row separately, so several areas may cover one rectangle together,
// overlapping or side by side.
bool damageOnlyWithin(const std::vector<PixelRect>& damage, const std::vector<PixelRect>& areas) {
    if (damage.empty()) return false;
    std::vector<std::pair<int, int>> spans;
    for (const PixelRect& d : damage) {
        if (d.isEmpty()) continue;
        for (int y = d.y; y < d.bottom(); ++y) {
            spans.clear();
            for (const PixelRect& a : areas)
                if (!a.isEmpty() && y >= a.y && y < a.bottom()) spans.emplace_back(a.x, a.right());
            // The sweep needs the spans in order from the left. For damage from 0 to 100, spans
            // 0–40 and 30–100 move covered to 40 and then 100; with 0–40 and 50–100 it stops at
            // 40, and the answer is false.
            std::sort(spans.begin(), spans.end());
            int covered = d.x;  // every pixel of the row left of this is in an area
            for (const auto& [from, to] : spans) {
                if (from > covered) break;
                covered = std::max(covered, to);
            }
            if (covered < d.right()) return false;
        }
    }
    return true;
}

// Created at the first call, which C++ makes safe between threads, and shared by the whole
// process.
OverlayLedger& OverlayLedger::shared() {
    static OverlayLedger ledger;
    return ledger;
}

// The picture is replaced, not altered, so a copy that got the earlier one from beginCapture can
// go on using it.
void OverlayLedger::committed(const std::string& output, OverlayPicturePtr picture) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[output];
    e.picture = std::move(picture);
    ++e.commits;
}

bool OverlayLedger::mayCommit(const std::string& output) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(output);
    return it == entries_.end() || it->second.capturing == 0;
}

void OverlayLedger::setResume(std::function<void(const std::string&)> resume) {
    std::lock_guard lock(mutex_);
    resume_ = std::move(resume);
}

// The count goes up under the same lock that reads the picture, so mayCommit already answers false
// when the caller receives it.
OverlayPicturePtr OverlayLedger::beginCapture(const std::string& output) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[output];
    ++e.capturing;
    return e.picture;
}

void OverlayLedger::endCapture(const std::string& output) {
    std::function<void(const std::string&)> resume;
    {
        std::lock_guard lock(mutex_);
        Entry& e = entries_[output];
        // Copies of one output may overlap: going from 2 to 1 resumes nothing, only the step to 0
        // does. An end without a beginning is ignored.
        if (e.capturing > 0 && --e.capturing == 0) resume = resume_;
    }
    // Called after the lock is released, as the callback may well ask the ledger again, and
    // std::mutex can't be locked twice by one thread.
    if (resume) resume(output);
}

OverlayPicturePtr OverlayLedger::current(const std::string& output) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(output);
    return it == entries_.end() ? nullptr : it->second.picture;
}

// A mutex of its own, so that long work on pixels doesn't hold up commits. `use` must not call
// withMemory again, which would deadlock.
void OverlayLedger::withMemory(const std::string& output, const std::function<void(PixelMemory&)>& use) {
    std::lock_guard lock(memoryMutex_);
    use(memories_[output]);
}

std::uint64_t OverlayLedger::commits(const std::string& output) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(output);
    return it == entries_.end() ? 0 : it->second.commits;
}

}  // namespace zendrik::wayland
