/*
 * Fetches one output's pixels from the compositor and brings them to a single layout, then offers
 * two ways to change the size of such an image. A copy is an exchange in two waits: the compositor
 * first describes the buffer it needs, then fills the one it is given and reports ready. The
 * listener's callbacks only write into a FrameState on the stack of copy, which the waiting loop
 * tests between dispatches. The shared-memory buffer outlives the call, so a further copy of the
 * same size and format allocates nothing there.
 */
#include "platform/wayland/output_copy.h"

#include <wayland-client.h>

#include <chrono>
#include <cstring>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace zendrik::wayland {
namespace {

// What the compositor has said so far about one frame. The listener gets its address as user data,
// so it has to stay in place for as long as the frame object exists.
struct FrameState {
    std::uint32_t format = 0;
    int width = 0, height = 0, stride = 0;
    bool haveShm = false;
    bool bufferDone = false;
    bool yInvert = false;
    bool ready = false;
    bool failed = false;
    // Collected rather than overwritten, since one frame may report several rectangles.
    std::vector<PixelRect> damage;
};

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    // buffer
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
       uint32_t stride) {
        auto* s = static_cast<FrameState*>(data);
        s->format = format;
        s->width = static_cast<int>(width);
        s->height = static_cast<int>(height);
        s->stride = static_cast<int>(stride);
        s->haveShm = true;
    },
    // flags
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        static_cast<FrameState*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    },
    // ready
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        static_cast<FrameState*>(data)->ready = true;
    },
    // failed
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->failed = true; },
    // damage
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
        static_cast<FrameState*>(data)->damage.push_back(
            {static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height)});
    },
    // linux_dmabuf
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    // buffer_done
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->bufferDone = true; },
};

// Destroys the frame object on each way out of copy, including the early returns with an error
// text.
struct FrameHandle {
    zwlr_screencopy_frame_v1* frame = nullptr;
    ~FrameHandle() {
        if (frame) zwlr_screencopy_frame_v1_destroy(frame);
    }
};

}  // namespace

std::string OutputCopier::copy(std::uint32_t global, const Options& options, Image& image,
                               std::vector<PixelRect>* damage) {
    if (!c_.ok()) return "the connection to the Wayland compositor broke";
    if (!c_.screencopy()) return "the compositor offers no screen copies";
    wl_output* output = c_.output(global);
    if (!output) return "the display is gone";
    FrameState state;
    // Declared after state and therefore destroyed before it, so the frame object never points at
    // a dead FrameState.
    FrameHandle handle;
    handle.frame = zwlr_screencopy_manager_v1_capture_output(c_.screencopy(), 0, output);
    zwlr_screencopy_frame_v1_add_listener(handle.frame, &kFrameListener, &state);
    // One deadline for both waits: if the buffer description takes 1 s of a 3 s limit, 2 s are
    // left for the pixels.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    // Dispatches events until done() holds. An empty text means success; a failed event ends the
    // wait too, and counts even if done() holds by then.
    auto waitFor = [&](auto done) -> std::string {
        while (!done() && !state.failed) {
            if (options.cancelled && options.cancelled()) return "cancelled";
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) return "the compositor did not deliver the screen copy in time";
            // Each dispatch is asked to wait at most 200 ms, however long the time left, so that
            // the cancelled callback is asked again in between.
            if (!c_.dispatchFor(static_cast<int>(std::min<long>(left, 200)), options.wakeFd))
                return "the connection to the Wayland compositor broke";
        }
        return state.failed ? "the compositor could not copy the display" : "";
    };
    // From version 3 on, the compositor lists the kinds of buffer it accepts and closes the list
    // with buffer_done. Older versions never send that event, and waiting for it there would run
    // into the timeout.
    const bool v3 = c_.screencopyVersion() >= 3;
    if (auto why = waitFor([&] { return state.haveShm && (!v3 || state.bufferDone); }); !why.empty())
        return why;
    // The wl_shm names describe a little-endian 32-bit word, so XRGB8888 lies in memory as B, G,
    // R, X and XBGR8888 as R, G, B, X.
    const std::uint32_t f = state.format;
    const bool bgra = f == WL_SHM_FORMAT_XRGB8888 || f == WL_SHM_FORMAT_ARGB8888;
    const bool rgba = f == WL_SHM_FORMAT_XBGR8888 || f == WL_SHM_FORMAT_ABGR8888;
    if (!bgra && !rgba) return "the compositor copies the display in an unknown pixel format";
    if (!buffer_ || !buffer_->fits(state.width, state.height, state.stride, f)) {
        // Lets go of the old buffer before the new one is made, so the two don't take up memory
        // together.
        buffer_.reset();
        buffer_ = std::make_unique<ShmBuffer>(c_.shm(), state.width, state.height, state.stride, f);
        if (!buffer_->ok()) {
            const std::string why = buffer_->error();
            // A buffer that failed is not kept, so the next call starts with a new attempt.
            buffer_.reset();
            return why;
        }
    }
    // The request with damage exists from version 2 on. With an older compositor the plain copy is
    // used, which doesn't wait for a change.
    if (options.withDamage && c_.screencopyVersion() >= 2)
        zwlr_screencopy_frame_v1_copy_with_damage(handle.frame, buffer_->buffer());
    else
        zwlr_screencopy_frame_v1_copy(handle.frame, buffer_->buffer());
    // The buffer's contents count only once ready has arrived; reading earlier could give a
    // half-written picture.
    if (auto why = waitFor([&] { return state.ready; }); !why.empty()) return why;

    // A caller that passes the same image again keeps its allocation, and every row is overwritten
    // below.
    if (image.width != state.width || image.height != state.height || image.stride != 4 * state.width)
        image = Image(state.width, state.height);
    for (int y = 0; y < state.height; ++y) {
        // An inverted frame has its bottom row first: at a height of 1080, row 0 of the image is
        // read from row 1079 of the buffer.
        const int from = state.yInvert ? state.height - 1 - y : y;
        const std::uint8_t* src = buffer_->data() + static_cast<std::size_t>(from) * state.stride;
        std::uint8_t* dst = image.row(y);
        if (bgra) {
            std::memcpy(dst, src, static_cast<std::size_t>(4) * state.width);
            // The fourth byte means nothing in the X formats, so alpha is set to opaque for all
            // formats alike.
            for (int x = 0; x < state.width; ++x) dst[4 * x + 3] = 255;
        } else {
            // Red and blue change places here, as the image is B, G, R, A.
            for (int x = 0; x < state.width; ++x) {
                dst[4 * x] = src[4 * x + 2];
                dst[4 * x + 1] = src[4 * x + 1];
                dst[4 * x + 2] = src[4 * x];
                dst[4 * x + 3] = 255;
            }
        }
    }
    if (damage) {
        *damage = std::move(state.damage);
        // The rectangles are turned over like the rows: with a height of 100, one from y = 10 to
        // 30 moves to y = 70.
        if (state.yInvert)
            for (PixelRect& r : *damage) r.y = state.height - r.bottom();
    }
    return {};
}

void resampleTo(Image& image, int width, int height) {
    // A target size that isn't positive leaves the image as it is.
    if (width <= 0 || height <= 0 || (image.width == width && image.height == height)) return;
    Image out(width, height);
    for (int y = 0; y < height; ++y) {
        // Rounds down to a source row: going from 4 rows to 2 takes rows 0 and 2. The product is
        // formed in 64 bits so that it can't overflow an int.
        const int sy =
            std::min(image.height - 1, static_cast<int>(static_cast<long long>(y) * image.height / height));
        const std::uint8_t* src = image.row(sy);
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < width; ++x) {
            const int sx =
                std::min(image.width - 1, static_cast<int>(static_cast<long long>(x) * image.width / width));
            std::memcpy(dst + 4 * x, src + 4 * sx, 4);
        }
    }
    // The window rectangles belong to the image and have to follow it into the new size; otherwise
    // they would be lost when out replaces it.
    out.knowsWindows = image.knowsWindows;
    for (const PixelRect& r : image.windows)
        out.windows.push_back({static_cast<int>(static_cast<long long>(r.x) * width / image.width),
                               static_cast<int>(static_cast<long long>(r.y) * height / image.height),
                               static_cast<int>(static_cast<long long>(r.width) * width / image.width),
                               static_cast<int>(static_cast<long long>(r.height) * height / image.height)});
    image = std::move(out);
}

Image boxDownscale(const Image& image, int width, int height) {
    Image out(width, height);
    if (image.isEmpty() || width <= 0 || height <= 0) return out;
    for (int y = 0; y < height; ++y) {
        // A block ends where the next one begins, so shrinking counts each source row once: 5 rows
        // to 2 gives rows 0–1 and 2–4.
        const int y0 = static_cast<int>(static_cast<long long>(y) * image.height / height);
        // At least one row per block, also when the target is taller than the source; an empty
        // block would lead to a division by zero below.
        const int y1 =
            std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * image.height / height));
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * image.width / width);
            const int x1 =
                std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * image.width / width));
            // 32 bits hold the sum of about 16.8 million pixels at level 255, which bounds the
            // size of one block.
            unsigned sum[3] = {0, 0, 0};
            for (int yy = y0; yy < y1; ++yy) {
                const std::uint8_t* src = image.row(yy);
                for (int xx = x0; xx < x1; ++xx)
                    for (int c = 0; c < 3; ++c) sum[c] += src[4 * xx + c];
            }
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c) dst[4 * x + c] = static_cast<std::uint8_t>(sum[c] / n);
            dst[4 * x + 3] = 255;
        }
    }
    return out;
}

}  // namespace zendrik::wayland
