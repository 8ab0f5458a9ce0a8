#include <algorithm>
#include <atomic>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge/bridge_host.h"
#include "bridge/chrome_bridge.h"
#include "diagnostics/commands.h"

namespace zendrik::cli {

bool isBridgeInvocation(const Args& all) {
    return BridgeHost::isBridgeInvocation(all);
}

int runBridgeHost(const Args&) {
    BridgeHost::run();
}

namespace {

// Strings are written as JSON strings so that every query stays on one line.
std::string quoted(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe(const ChromeBridge::SearchResult& result) {
    std::string line = std::string("BRIDGE connected=") + (result.connected ? "true" : "false") +
                       " tabs=" + std::to_string(result.tabs.size());
    for (const ChromeTabMatch& t : result.tabs) {
        line += " | title=" + quoted(t.title) + " count=" + std::to_string(t.count) +
                " snippet=" + quoted(t.snippet);
        if (t.sleeping) line += " sleeping";
        if (t.active) line += " active";
    }
    return line;
}

}  // namespace

int bridgeSearch(const Args& queries) {
    // The searches wait on the browsers' sockets, not on a core: a fixed number of threads share
    // the queries, however many there are.
    constexpr std::size_t kThreads = 16;
    std::vector<std::string> lines(queries.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::min(kThreads, queries.size()); ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < queries.size(); i = next++)
                lines[i] = describe(ChromeBridge::search(queries[i], false, false));
        });
    }
    for (auto& t : threads) t.join();
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    std::cout << out << std::flush;
    return std::cout ? 0 : 2;
}

}  // namespace zendrik::cli
