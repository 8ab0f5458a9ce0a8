/*
 * Times ChromeBridge::search from the client's call to the parsed reply, first against a relay and
 * a fake extension on threads of this process, then, when ZENDRIK_CHROMIUM is defined, against a
 * real browser. Both set up a fresh runtime directory first, so that client and host meet at a
 * socket of their own. The timed loops start only once that socket exists or the browser already
 * answers with all its tabs. A reply without exactly 100 tabs marks the run as an error.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "bridge/bridge_host.h"
#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"
#include "bridge/chrome_bridge.h"
#include "bridge/native_host_installer.h"
#ifdef ZENDRIK_CHROMIUM
#include "integration/bridge/chromium_fixture.h"
#endif

namespace {

using namespace zendrik;
using nlohmann::json;
namespace fs = std::filesystem;

// Changes the environment of the whole process and leaves it so. The caller removes the returned
// directory.
std::string tempRuntime() {
    char tmpl[] = "/tmp/zendrik-bench-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    BridgePaths::ensureDir();
    return root;
}

// The host relay on pipes, with a stand-in extension that answers every search with 100 tabs.
void BM_SearchRoundTripFakeExtension(benchmark::State& state) {
    const std::string root = tempRuntime();
    // `in` carries frames from the extension to the host, `out` from the host to the extension;
    // index 0 is the read end.
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    // Five windows of 20 tabs: tab 45 is in window 3 at index 5, and tabs 0, 20, 40, 60 and 80 are
    // active.
    json tabs = json::array();
    for (int i = 0; i < 100; ++i)
        tabs.push_back({{"tabId", i},
                        {"windowId", 1 + i / 20},
                        {"title", "Page " + std::to_string(i)},
                        {"url", "http://127.0.0.1/" + std::to_string(i)},
                        {"active", i % 20 == 0},
                        {"count", i % 7},
                        {"snippet", "\u2026some text before the apple and some text after it\u2026"},
                        {"index", i % 20},
                        {"tabCount", 20},
                        {"windowNumber", 1 + i / 20},
                        {"sleeping", i % 3 == 0}});
    std::thread extension([&] {
        Fd toHost(in[1]);
        BridgeHost::readFrames(out[0], [&](std::string&& m) {
            // Parsing without exceptions turns bad input into a non-object, which is ignored like
            // a message without an id.
            json req = json::parse(m, nullptr, false);
            if (!req.is_object() || !req.contains("id")) return;
            // The request's id goes back with the answer. The tabs are serialized again for every
            // reply, so that cost is part of the time.
            writeAll(toHost.get(), nativeFrame(json{{"id", req["id"]}, {"tabs", tabs}}.dump()));
        });
    });
    BridgeHost::Config c;
    c.input = in[0];
    c.output = out[1];
    c.path = BridgePaths::socket(1);
    std::thread host([&] { BridgeHost::relay(c); });
    while (!fs::exists(c.path)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    for (auto _ : state) {
        auto r = ChromeBridge::search("apple", false, false);
        if (r.tabs.size() != 100) state.SkipWithError("wrong number of tabs");
        benchmark::DoNotOptimize(r);
    }
    ::close(out[1]);  // the extension sees end of input and closes the host's input
    // Both joins rely on out[1] being closed already; otherwise the extension would keep waiting
    // for frames and the relay for input.
    extension.join();
    host.join();
    ::close(in[0]);
    ::close(out[0]);
    fs::remove_all(root);
}
BENCHMARK(BM_SearchRoundTripFakeExtension)->Unit(benchmark::kMillisecond);

#ifdef ZENDRIK_CHROMIUM
// The whole road: the client, the host (the built zendrik), Chromium's native messaging, the
// extension reading and matching 100 tabs of about 6 KB of text each.
void BM_SearchRoundTripChromium100Tabs(benchmark::State& state) {
    using namespace bridgetest;
    const std::string root = tempRuntime();
    fs::create_directories(root + "/profile/NativeMessagingHosts");
    // Chromium looks a host up by a manifest file of its name, so this is written before the
    // browser starts.
    std::ofstream(root + "/profile/NativeMessagingHosts/" + NativeHostInstaller::name + ".json")
        << NativeHostInstaller::manifest(ZENDRIK_EXE);
    std::map<std::string, std::pair<std::string, std::string>> docs;
    for (int i = 0; i < 100; ++i) {
        std::string body;
        for (int p = 0; p < 60; ++p)
            body += "<p>Paragraph " + std::to_string(p) + " of page " + std::to_string(i) +
                    " with ordinary words in it, and now and then an apple.</p>";
        docs["/p" + std::to_string(i) + ".html"] = {"text/html", page("Page " + std::to_string(i), body)};
    }
    PageServer server(docs);
    // The browser gets the same runtime directory as this process, so the host it launches puts
    // its socket where the client looks.
    Browser browser(root + "/profile",
                    {"HOME=" + root, "XDG_RUNTIME_DIR=" + root, "XDG_CONFIG_HOME=" + root + "/config",
                     "XDG_CACHE_HOME=" + root + "/cache", "PATH=/usr/bin:/bin"},
                    {"--renderer-process-limit=4"});
    waitFor([] { return !BridgePaths::all().empty(); }, std::chrono::seconds(20));
    for (int i = 0; i < 100; ++i)
        browser.call("Target.createTarget", {{"url", server.url("/p" + std::to_string(i) + ".html")}});
    // Searching doubles as the readiness test: every page holds the query, so 100 results mean
    // that all are loaded and readable.
    if (!waitFor([] { return ChromeBridge::search("apple", false, false).tabs.size() == 100; },
                 std::chrono::seconds(60))) {
        state.SkipWithError("the browser did not show 100 matching tabs");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        auto r = ChromeBridge::search("apple", false, false);
        if (r.tabs.size() != 100) state.SkipWithError("wrong number of tabs");
        benchmark::DoNotOptimize(r);
    }
    // Stopped first, as the browser still writes to the profile under this directory.
    browser.stop();
    fs::remove_all(root);
}
// A fixed count keeps the library from repeating the function to find one, which would start the
// browser and load 100 tabs each time.
BENCHMARK(BM_SearchRoundTripChromium100Tabs)->Unit(benchmark::kMillisecond)->Iterations(30);
#endif

}  // namespace

BENCHMARK_MAIN();
