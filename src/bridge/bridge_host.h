#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bridge/bridge_io.h"

namespace zendrik {

// The native-messaging host: started by the browser for each connection of the extension, it
// relays frames on standard input and output to and from every app connection on its socket.
// Nothing blocks the relay: standard input has a thread of its own, every other descriptor is
// non-blocking, and what waits for a slow peer is bounded (see kMaxAppQueue, kMaxBrowserQueue).
class BridgeHost {
  public:
    // True when an argument after the program path begins with "chrome-extension://".
    static bool isBridgeInvocation(const std::vector<std::string>& arguments);

    // The host on standard input and output with the socket of this process; never returns.
    [[noreturn]] static void run();

    struct Config {
        int input = 0;     // frames from the browser
        int output = 1;    // frames to the browser
        std::string path;  // the socket to listen on
        // Called on the input thread once the socket file is gone after input ended; run() ends
        // the process here. Without it relay() returns 0 once its loop has stopped.
        std::function<void()> onInputEnd;
        std::size_t maxAppQueue = kMaxAppQueue;
        std::size_t maxBrowserQueue = kMaxBrowserQueue;
    };
    // Reads native-messaging frames from `input` and hands each message to `deliver` until end of
    // input, a cut frame or a frame announcing kMaxFrameFromBrowser bytes or more.
    static void readFrames(int input, const std::function<void(std::string&&)>& deliver);

    // The relay itself. Returns 1 at once when the socket cannot be set up (also for a path longer
    // than kSocketPathBytes).
    static int relay(const Config& config);
};

}  // namespace zendrik
