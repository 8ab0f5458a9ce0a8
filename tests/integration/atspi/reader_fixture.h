#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/test_desktop.h"
#include "platform/atspi/atspi_tree.h"
#include "screen/ax_text.h"

namespace zendrik::testing {

constexpr double kPrimaryHeight = 1080;
// Known to the sample windows only; must never come out of the reader.
inline const std::string kSecret = "hunter2-Secret-8731";

inline std::vector<ScreenInfo> twoScreens() {
    return {{0, {0, 0, 1920, 1080}, 1, 1}, {1, {1920, 0, 1920, 1080}, 1, 2}};
}

template <typename F>
bool waitUntil(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

inline std::string readFileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline const TextLine* findLine(const std::vector<TextLinePtr>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l->text() == text) return l.get();
    return nullptr;
}

// Reads until every text is there (the reader gives fewer lines, not errors, when an application
// is slow to answer, as it may be on a loaded machine); the last reading when time runs out.
template <typename Read>
std::vector<TextLinePtr> readUntilAll(Read read, const std::vector<std::string>& texts,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::vector<TextLinePtr> lines;
    waitUntil(
        [&] {
            lines = read();
            for (const auto& t : texts) {
                bool found = false;
                for (const auto& l : lines) found = found || l->text() == t;
                if (!found) return false;
            }
            return true;
        },
        timeout);
    return lines;
}

// The same for allText's plain lines.
template <typename Read>
std::vector<std::string> allTextUntil(Read read, const std::vector<std::string>& texts,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::vector<std::string> lines;
    waitUntil(
        [&] {
            lines = read();
            for (const auto& t : texts)
                if (std::find(lines.begin(), lines.end(), t) == lines.end()) return false;
            return true;
        },
        timeout);
    return lines;
}

inline std::string describe(const std::vector<TextLinePtr>& lines) {
    std::string out;
    for (const auto& l : lines) {
        const Rect& b = l->box();
        out += "  [" + l->text() + "] " + std::to_string(int(b.x)) + "," + std::to_string(int(b.y)) + " " +
               std::to_string(int(b.width)) + "x" + std::to_string(int(b.height)) + "\n";
    }
    return out;
}

inline bool mentionsSecret(const std::string& s) {
    return s.find(kSecret) != std::string::npos ||
           s.find("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2") != std::string::npos;
}

// The box of a client window in global coordinates.
inline Rect globalFrame(const WindowGeometry& g) {
    return flipY(Rect{double(g.x), double(g.y), double(g.width), double(g.height)}, kPrimaryHeight);
}

// A rectangle contains another up to `slack` points on every side.
inline bool inside(const Rect& outer, const Rect& inner, double slack = 1) {
    return inner.minX() >= outer.minX() - slack && inner.maxX() <= outer.maxX() + slack &&
           inner.minY() >= outer.minY() - slack && inner.maxY() <= outer.maxY() + slack;
}

}  // namespace zendrik::testing
