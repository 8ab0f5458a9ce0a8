#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/image.h"
#include "screen/ocr_engine.h"

namespace zendrik::testing {

// Paints "blob k" into rows [top, bottom) of a white image: every fourth pixel of each row gets the
// grey level 8 k, light enough overall that the dark-region inversion leaves it alone.
inline void paintBlob(Image& image, int top, int bottom, int k) {
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; x += 4) {
            const auto v = static_cast<std::uint8_t>(8 * k);
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
        }
    }
}

inline Image whiteImage(int w, int h) {
    Image image(w, h);
    std::fill(image.bytes.begin(), image.bytes.end(), 255);
    return image;
}

// A deterministic engine: every run of rows holding a dark pixel is one line "blob<k>" spanning the
// image's width, k being the run's darkest grey level / 8. Records every call.
class BlobEngine : public RecognitionEngine {
  public:
    struct Call {
        int height;
        int enlarge;
    };

    std::optional<std::vector<Observation>> recognize(const GrayImage& image, int enlarge) override {
        {
            std::unique_lock lock(mutex);
            calls.push_back({image.height, enlarge});
            threads.insert(std::this_thread::get_id());
            entered.notify_all();
            opened.wait(lock, [&] { return !gated; });
        }
        if (failing) return std::nullopt;
        std::vector<Observation> out;
        int start = -1, darkest = 255;
        for (int y = 0; y <= image.height; ++y) {
            int rowMin = 255;
            for (int x = 0; y < image.height && x < image.width; ++x)
                rowMin = std::min<int>(rowMin, image.at(x, y));
            if (rowMin < 128) {
                if (start < 0) start = y, darkest = 255;
                darkest = std::min(darkest, rowMin);
            } else if (start >= 0) {
                const double h = image.height;
                out.push_back(
                    {"blob" + std::to_string(darkest / 8), Rect{0, (h - y) / h, 1, (y - start) / h}, {}});
                start = -1;
            }
        }
        return out;
    }

    void prepareThread() override {
        std::lock_guard lock(mutex);
        prepared.insert(std::this_thread::get_id());
    }

    void open() {
        {
            std::lock_guard lock(mutex);
            gated = false;
        }
        opened.notify_all();
    }

    std::mutex mutex;
    std::condition_variable entered, opened;
    std::vector<Call> calls;
    std::set<std::thread::id> threads, prepared;
    bool gated = false;
    std::atomic<bool> failing{false};
};

// An engine that returns the same observations for every image.
class ScriptedEngine : public RecognitionEngine {
  public:
    explicit ScriptedEngine(std::vector<Observation> obs) : obs_(std::move(obs)) {}
    std::optional<std::vector<Observation>> recognize(const GrayImage&, int) override { return obs_; }

  private:
    std::vector<Observation> obs_;
};

}  // namespace zendrik::testing
