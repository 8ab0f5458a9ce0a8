/*
 * Turns a stream of small frames into reports of changed regions. Starting posts the set-up to the
 * serial watch queue, which gets a content filter from the capturer and opens the stream. Each
 * complete frame is then compared with the one before it, and a large enough difference is posted
 * to the main queue for the owner's callback. All these steps share one state object and test its
 * stop flag again, since a stop can fall between any two of them.
 */
#include "screen/change_watcher.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "base/log.h"
#include "base/scheduler.h"

namespace zendrik::screen {
namespace {
std::atomic<FrameSourcePort*> installedFrames{nullptr};

// An infinite origin keeps "nothing changed" apart from an empty region at the display's top-left
// corner, which is a real place.
Rect nullRect() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Rect{inf, inf, 0, 0};
}
}  // namespace

// Kept apart from the watcher so that queued work and stream callbacks never touch a destroyed
// watcher; they hold this object instead, strongly or weakly.
struct ChangeWatcher::State {
    ScreenInfo screen;
    OnChange onChange;
    Dependencies deps;
    std::vector<std::uint8_t> previous;  // touched only on the stream's serial thread
    std::vector<std::uint8_t> samples;   // scratch for the next frame

    std::atomic<bool> stopped{false};
    std::mutex streamLock;
    std::unique_ptr<FrameStream> stream;
};

ChangeWatcher::ChangeWatcher(ScreenInfo screen, OnChange onChange)
    : ChangeWatcher(screen, std::move(onChange),
                    Dependencies{&Capturer::shared(), installedFrames.load(), &Scheduler::shared()}) {}

ChangeWatcher::ChangeWatcher(ScreenInfo screen, OnChange onChange, Dependencies dependencies)
    : state_(std::make_shared<State>()) {
    state_->screen = screen;
    state_->onChange = std::move(onChange);
    state_->deps = dependencies;
}

ChangeWatcher::~ChangeWatcher() {
    stop();
}

const ScreenInfo& ChangeWatcher::screen() const {
    return state_->screen;
}

// Watchers copy this pointer when they are constructed, so it has to be set before they are made.
// One that got null starts no stream.
void ChangeWatcher::setFrameSource(FrameSourcePort* frames) {
    installedFrames.store(frames);
}

// A display of 1920 × 1080 points gives 480 × 270; one 200 points wide would give 50 and is raised
// to 64.
StreamConfiguration ChangeWatcher::configuration(const ScreenInfo& screen) {
    StreamConfiguration c;
    c.width = std::max(64, static_cast<int>(0.25 * screen.frame.width));
    c.height = std::max(64, static_cast<int>(0.25 * screen.frame.height));
    c.minimumFrameInterval = 0.25;
    c.queueDepth = 3;
    c.pixelFormat = StreamConfiguration::pixelFormatBGRA;
    c.showsCursor = false;
    return c;
}

void ChangeWatcher::start() {
    auto state = state_;
    state->stopped = false;
    if (!state->deps.scheduler) return;
    state->deps.scheduler->postSerial(Queues::watch, [state] {
        if (state->stopped || !state->deps.capturer || !state->deps.frames) return;
        auto filter = state->deps.capturer->filter(state->screen, true, true);
        if (!filter) return;  // no display or no capture: no live updates, silently
        // The state owns the stream, so a strong reference in a handler that the stream keeps
        // would form a cycle and neither would be freed.
        std::weak_ptr<State> weak = state;
        FrameSourcePort::Handlers handlers;
        handlers.onFrame = [weak](const StreamFrame& frame) {
            if (auto s = weak.lock()) handleFrame(s, frame);
        };
        handlers.onStopWithError = [](const std::string& description) {
            logLine("Zendrik: live updates stopped: " + description);
        };
        auto stream =
            state->deps.frames->startStream(*filter, configuration(state->screen), std::move(handlers));
        if (!stream) {
            logLine("Zendrik: live updates unavailable: " + stream.error().description);
            return;
        }
        std::unique_ptr<FrameStream> late;
        {
            std::lock_guard guard(state->streamLock);
            // The flag is tested under the lock, and stop() sets it before taking the same lock.
            // So either this code sees the flag, or stop() finds the stored stream; a stream
            // cannot slip past both.
            if (state->stopped)
                late = std::move(stream.value());
            else
                state->stream = std::move(stream.value());
        }
        if (late) late->stop();  // stopped while starting
    });
}

// May be called repeatedly, as the destructor does: the stream is moved out under the lock, so a
// second call finds none to stop.
void ChangeWatcher::stop() {
    state_->stopped = true;
    std::unique_ptr<FrameStream> stream;
    {
        std::lock_guard guard(state_->streamLock);
        stream = std::move(state_->stream);
    }
    if (stream) stream->stop();
}

void ChangeWatcher::handleFrame(const std::shared_ptr<State>& state, const StreamFrame& frame) {
    if (state->stopped) return;
    if (!frame.status || *frame.status != StreamFrame::Status::complete) return;
    auto result = diff(*state, frame);
    // The comparison has already replaced the previous frame, so small changes do not add up:
    // three changed pixels in one frame and three others in the next give no report.
    if (!result || result->count < minimumChangedSamples) return;
    std::weak_ptr<State> weak = state;
    int index = state->screen.index;
    Rect region = result->region;
    state->deps.scheduler->postMain([weak, index, region] {
        // Tested again on the main queue, because the owner may have stopped or destroyed the
        // watcher while the report was waiting.
        auto s = weak.lock();
        if (s && !s->stopped && s->onChange) s->onChange(index, region);
    });
}

std::optional<ChangeWatcher::Diff> ChangeWatcher::diff(State& state, const StreamFrame& frame) {
    // Rows may be padded beyond four bytes a pixel, but shorter ones would make the loop below
    // read outside the row.
    if (!frame.base || frame.width <= 0 || frame.height <= 0 || frame.bytesPerRow < 4 * frame.width)
        return std::nullopt;
    constexpr int step = sampleStep;
    const int cols = (frame.width + step - 1) / step;
    auto& samples = state.samples;
    samples.clear();
    for (int y = 0; y < frame.height; y += step) {
        const std::uint8_t* row = frame.base + static_cast<std::size_t>(y) * frame.bytesPerRow;
        for (int x = 0; x < frame.width; x += step) samples.push_back(row[4 * x + 1]);
    }
    const int rows = static_cast<int>(samples.size()) / cols;

    std::optional<Diff> result;
    if (state.previous.size() == samples.size()) {
        // The limits start outside the grid, so the first changed sample sets all four.
        int count = 0, minCol = cols, maxCol = -1, minRow = rows, maxRow = -1;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (std::abs(int(samples[k]) - int(state.previous[k])) <= sampleThreshold) continue;
            // Samples are stored row by row: with 480 columns, sample 965 is column 5 of row 2.
            int c = static_cast<int>(k) % cols, r = static_cast<int>(k) / cols;
            minCol = std::min(minCol, c);
            maxCol = std::max(maxCol, c);
            minRow = std::min(minRow, r);
            maxRow = std::max(maxRow, r);
            ++count;
        }
        if (count == 0) {
            result = Diff{0, nullRect()};
        } else {
            // The far edge includes the last changed sample, hence the + 1: columns 120 to 239 of
            // 480 give x = 0.25 and width 0.25.
            result =
                Diff{count, Rect{double(minCol) / cols, double(minRow) / rows,
                                 double(maxCol - minCol + 1) / cols, double(maxRow - minRow + 1) / rows}};
        }
    }
    // Done even when nothing was compared, so the first frame becomes the reference for the
    // second. The old buffer is reused as scratch space.
    std::swap(state.previous, samples);
    return result;
}

}  // namespace zendrik::screen
