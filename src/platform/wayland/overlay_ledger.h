#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/image.h"

namespace zendrik::wayland {

// What our own overlay shows on one output: premultiplied ARGB pixels (bytes B, G, R, A) at the
// output's device pixels, and the areas where its pixels are not known well enough to take them
// out again.
struct OverlayPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};
using OverlayPicturePtr = std::shared_ptr<const OverlayPicture>;

// The most overlay alpha (of 255) under which the pixel below is still worked out: at 35 % a
// level of the copy stands for at most 1.5 levels below.
inline constexpr int kUndoableAlpha = 90;

// The last pixels a screen copy of one output showed without our overlay over them, and which
// of them are known.
struct PixelMemory {
    Image image;
    std::vector<std::uint8_t> known;  // one per pixel, row by row
};

// Takes our overlay out of a screen copy of an output: where the overlay's alpha is at most
// `undoableAlpha`, the pixel below is worked out from the copy (copy = overlay + (1 − a) × below);
// where it is more (an outline's stroke), the pixel is the one `memory` has from an earlier copy,
// when it has it. Inside `unknown` (our own windows, in the image's pixels) and where the memory
// has nothing, nothing can be known: each run of such pixels in a row takes the known pixel at one
// of its ends, the one nearer the background around it (else the only one, else the row above),
// so that no edge and no text is left there. The pixels worked out are kept in `memory` (made
// anew for an image of another size). A picture of another size than the image counts as none.
// Outlines that come and go so leave the image as it was, for the change frames and the reading.
void undoOverlay(Image& image, const OverlayPicture* overlay, const std::vector<PixelRect>& unknown,
                 PixelMemory* memory = nullptr, int undoableAlpha = kUndoableAlpha);

// For the change frames: the pixels inside `areas` (our own windows) as `memory` last knew them,
// where it knows them, so that our windows coming, going or growing look like no change.
void fillFromMemory(Image& image, const PixelMemory& memory, const std::vector<PixelRect>& areas);

// Whether every damaged pixel lies in one of `areas` (our own windows): then a change frame can
// tell nothing new, since those pixels are unknown. False without damage.
bool damageOnlyWithin(const std::vector<PixelRect>& damage, const std::vector<PixelRect>& areas);

// Between the overlays (which commit their pictures on the main thread) and the screen copies
// (which run on other threads): what each output's overlay shows now, and a pause of its commits
// while a copy of that output is being taken, so that the copy holds exactly the picture recorded
// here. Outputs by name.
class OverlayLedger {
  public:
    static OverlayLedger& shared();

    // The overlay's side. `committed` records what the output's overlay shows from now on (null:
    // nothing, it is unmapped) and counts a commit; call it right after the commit is sent.
    void committed(const std::string& output, OverlayPicturePtr picture);
    // False while a copy of the output is being taken: the overlay then keeps its new picture for
    // later.
    bool mayCommit(const std::string& output) const;
    // Called, from the copying thread, when the last copy of an output in flight ended.
    void setResume(std::function<void(const std::string& output)> resume);

    // The copy's side: what the overlay shows, with its commits paused until endCapture.
    OverlayPicturePtr beginCapture(const std::string& output);
    void endCapture(const std::string& output);
    // What it shows, without pausing (for the change frames, which compare commit counts instead).
    OverlayPicturePtr current(const std::string& output) const;
    // How many commits the output's overlay has made so far.
    std::uint64_t commits(const std::string& output) const;
    // Runs `use` with the output's pixel memory, one caller at a time.
    void withMemory(const std::string& output, const std::function<void(PixelMemory&)>& use);

  private:
    struct Entry {
        OverlayPicturePtr picture;
        std::uint64_t commits = 0;
        int capturing = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::mutex memoryMutex_;
    std::map<std::string, PixelMemory> memories_;
    std::function<void(const std::string&)> resume_;
};

}  // namespace zendrik::wayland
