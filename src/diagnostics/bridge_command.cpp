#include <iostream>
#include <mutex>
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

int bridgeSearch(const Args& args) {
    if (args.empty()) {
        std::cerr << "zendrik: --bridge-search needs at least one query\n";
        return 2;
    }
    std::vector<std::string> lines(args.size());
    std::mutex lock;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < args.size(); ++i) {
        threads.emplace_back([&, i] {
            std::string line = describe(ChromeBridge::search(args[i], false, false));
            std::lock_guard guard(lock);
            lines[i] = std::move(line);
        });
    }
    for (auto& t : threads) t.join();
    for (const std::string& line : lines) std::cout << line << "\n";
    return 0;
}

}  // namespace zendrik::cli
