#pragma once

// What the desktop benchmarks share: timing, a process's CPU time and memory from /proc, waiting
// for it to be idle, and the dense scene's pages of text.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zendrik::bench {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pixels of the highlights' outline colours (the system yellow and orange), and those on their way
// there while the highlights fade in (clearly warmer than any grey of the scenes: red above green
// above blue).
struct Lit {
    int full = 0;    // at the outline colour
    int fading = 0;  // on the way there, full ones included

    // One pixel, bytes B, G, R and one more.
    void add(const std::uint8_t* p) {
        if (p[2] > 225 && p[0] < 60 && p[1] >= 125 && p[1] <= 220) {
            ++full;
            ++fading;
        } else if (p[2] >= p[1] + 8 && p[1] >= p[0] + 30) {
            ++fading;
        }
    }
};

// CPU-seconds (user + system) of a process so far.
inline double processCpu(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), {});
    const auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

inline long statusKb(pid_t pid, const char* key) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

inline long descriptors(pid_t pid) {
    long n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// Waits until the process has used less than 2 % of a core over half a second (at most `limit`).
inline void waitIdle(pid_t pid, std::chrono::seconds limit = 30s) {
    const auto end = Clock::now() + limit;
    double before = processCpu(pid);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(500ms);
        const double now = processCpu(pid);
        if (now - before < 0.01) return;
        before = now;
    }
}

// Deterministic text: 23 lines of words, a few holding the query, different for every page.
inline std::string page(int number, int terminal, const std::string& query) {
    static const char* words[] = {"build",   "kernel", "window", "search", "matrix", "socket",  "thread",
                                  "cache",   "pixel",  "region", "engine", "screen", "display", "result",
                                  "monitor", "buffer", "layout", "router", "packet", "update",  "signal"};
    std::uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(number * 7 + terminal + 1);
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string out;
    for (int line = 0; line < 23; ++line) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", int(next() % 24), int(next() % 60),
                      int(next() % 60));
        std::string text = stamp;
        while (text.size() < 70) {
            text += (line % 8 == 3 && text.size() > 30 && text.find(query) == std::string::npos)
                        ? query
                        : words[next() % (sizeof words / sizeof *words)];
            text += next() % 5 == 0 ? "  " : " ";
        }
        out += text.substr(0, 78) + "\n";
    }
    return out;
}

}  // namespace zendrik::bench
