#include "platform/wayland/overlay_ledger.h"

#include <algorithm>

namespace zendrik::wayland {

void undoOverlay(Image& image, const OverlayPicture* overlay, const std::vector<PixelRect>& unknown,
                 int undoableAlpha) {
    if (image.isEmpty()) return;
    if (overlay && (overlay->width != image.width || overlay->height != image.height ||
                    overlay->stride < 4 * overlay->width ||
                    overlay->pixels.size() < static_cast<std::size_t>(overlay->stride) * overlay->height))
        overlay = nullptr;
    const PixelRect whole{0, 0, image.width, image.height};
    std::vector<PixelRect> holes;
    for (const PixelRect& r : unknown)
        if (PixelRect c = r.intersected(whole); !c.isEmpty()) holes.push_back(c);
    if (!overlay && holes.empty()) return;

    std::vector<std::uint8_t> known(static_cast<std::size_t>(image.width));
    std::vector<std::uint8_t> previousKnown;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.row(y);
        std::fill(known.begin(), known.end(), 1);
        if (overlay) {
            const std::uint8_t* o = overlay->pixels.data() + static_cast<std::size_t>(y) * overlay->stride;
            for (int x = 0; x < image.width; ++x) {
                const int a = o[4 * x + 3];
                if (a == 0) continue;
                if (a > undoableAlpha) {
                    known[x] = 0;
                    continue;
                }
                std::uint8_t* p = row + 4 * x;
                const int keep = 255 - a;
                for (int c = 0; c < 3; ++c) {
                    // copy = overlay + below × (255 − a) / 255, rounded to the nearest level.
                    const int below = ((p[c] - o[4 * x + c]) * 255 + keep / 2) / keep;
                    p[c] = static_cast<std::uint8_t>(std::clamp(below, 0, 255));
                }
            }
        }
        for (const PixelRect& h : holes)
            if (y >= h.y && y < h.bottom()) std::fill(known.begin() + h.x, known.begin() + h.right(), 0);
        // Unknown pixels take the nearest known one to their left, else to their right.
        int lastKnown = -1;
        bool any = false;
        for (int x = 0; x < image.width; ++x) {
            if (known[x]) {
                if (!any) {
                    // The run at the start of the row takes the first known pixel.
                    for (int k = 0; k < x; ++k) std::copy_n(row + 4 * x, 4, row + 4 * k);
                }
                any = true;
                lastKnown = x;
            } else if (lastKnown >= 0) {
                std::copy_n(row + 4 * lastKnown, 4, row + 4 * x);
            }
        }
        if (!any && y > 0) std::copy_n(image.row(y - 1), 4 * image.width, row);
    }
}

OverlayLedger& OverlayLedger::shared() {
    static OverlayLedger ledger;
    return ledger;
}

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
        if (e.capturing > 0 && --e.capturing == 0) resume = resume_;
    }
    if (resume) resume(output);
}

OverlayPicturePtr OverlayLedger::current(const std::string& output) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(output);
    return it == entries_.end() ? nullptr : it->second.picture;
}

std::uint64_t OverlayLedger::commits(const std::string& output) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(output);
    return it == entries_.end() ? 0 : it->second.commits;
}

}  // namespace zendrik::wayland
