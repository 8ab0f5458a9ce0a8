#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "screen/capture_port.h"

namespace zendrik {

// One frame of a stream, valid only during the callback that delivers it.
struct StreamFrame {
    enum class Status { complete, idle, blank, suspended, started, stopped };
    std::optional<Status> status;        // frames without a status are not complete
    const std::uint8_t* base = nullptr;  // BGRA rows, row 0 at the top; null when there is no picture
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

struct StreamConfiguration {
    static constexpr std::uint32_t pixelFormatBGRA = 1111970369;  // 'BGRA'
    int width = 0;
    int height = 0;
    double minimumFrameInterval = 0.25;  // seconds between frames, at least
    int queueDepth = 3;
    std::uint32_t pixelFormat = pixelFormatBGRA;
    bool showsCursor = false;
};

// A running stream; stop() ends it, after which no callback runs.
class FrameStream {
  public:
    virtual ~FrameStream() = default;
    virtual void stop() = 0;
};

// The frame-source port: low-rate frames of what a content filter shows.
class FrameSourcePort {
  public:
    struct Handlers {
        // Every frame, one at a time and in order, on the stream's own serial thread.
        std::function<void(const StreamFrame&)> onFrame;
        // The stream stopped on its own; nothing is delivered afterwards.
        std::function<void(const std::string& description)> onStopWithError;
    };
    virtual ~FrameSourcePort() = default;
    // Starts a stream and returns once it runs, or the reason it could not start.
    virtual CaptureExpected<std::unique_ptr<FrameStream>> startStream(const ContentFilter& filter,
                                                                      const StreamConfiguration& config,
                                                                      Handlers handlers) = 0;
};

}  // namespace zendrik
