// Browser tab search for real: headless Chromium with the companion extension, whose native host
// is the built zendrik, searching pages served from 127.0.0.1 by this test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"
#include "bridge/chrome_bridge.h"
#include "bridge/native_host_installer.h"
#include "integration/bridge/chromium_fixture.h"

namespace zendrik {
namespace {

using namespace bridgetest;
namespace fs = std::filesystem;

// One browser, one page server and one temporary directory serve the whole suite, because starting
// Chromium with its extension is slow. The tests therefore share the tabs: what one of them opens,
// activates or discards is there for the next.
class ChromiumBridge : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/zendrik-chromium-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_directories(root + "/run");
        // The mode becomes exactly 0700 whatever the umask was, as the XDG rules ask of a runtime
        // directory.
        fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(root + "/config");
        fs::create_directories(root + "/cache");
        const std::string userData = root + "/profile";
        fs::create_directories(userData + "/NativeMessagingHosts");
        // The manifest has to be in the profile before the browser starts, because the extension
        // asks for its host right away. After it, this process gets the same XDG_RUNTIME_DIR as
        // the browser below, so both sides look for sockets in one place.
        std::ofstream(userData + "/NativeMessagingHosts/" + NativeHostInstaller::name + ".json")
            << NativeHostInstaller::manifest(ZENDRIK_EXE);
        ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);

        // The filler goes both before and after the one "quince" of the long page, so that match
        // is far from either end and the page has to scroll to show it.
        std::string filler;
        for (int i = 0; i < 300; ++i) filler += "<p>Filler paragraph " + std::to_string(i) + "</p>";
        // The word counts the tests expect come from these bodies: "apple" is three times in the
        // first and once in the second, while the third avoids the word on purpose.
        server = new PageServer({
            {"/apple.html",
             {"text/html",
              page("Apple recipes", "<p>Apple pie and a crumble of APPLES.</p><p>One more apple.</p>")}},
            {"/banana.html", {"text/html", page("Banana bread", "<p>Banana bread needs one apple too.</p>")}},
            {"/cherry.html",
             {"text/html", page("Cherry", "<p>Cherry cake, no fruit of that other kind.</p>")}},
            {"/long.html",
             {"text/html", page("Long page", filler + "<p id=target>Deep quince jelly</p>" + filler)}},
            {"/favicon.png", {"image/png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng)}},
        });

        // This is the browser's whole environment. HOME and the XDG directories point into the
        // temporary root, which keeps the user's own settings out of the run.
        std::vector<std::string> env = {"HOME=" + root,
                                        "XDG_RUNTIME_DIR=" + root + "/run",
                                        "XDG_CONFIG_HOME=" + root + "/config",
                                        "XDG_CACHE_HOME=" + root + "/cache",
                                        "PATH=/usr/bin:/bin",
                                        "LANG=C.UTF-8"};
        browser = new Browser(userData, env);
        // The extension connects at start: its host's socket appears.
        hostStarted = waitFor([] { return !BridgePaths::all().empty(); }, 20s);
        // The order matters: the last tab created stays active, so the long page is in the
        // background when the open test begins. The calls return once the tabs exist, before the
        // pages have loaded, which is why the tests search inside waitFor.
        for (const char* p : {"/long.html", "/apple.html", "/banana.html", "/cherry.html"})
            browser->call("Target.createTarget", {{"url", server->url(p)}});
    }
    // Without a host (the browser could not start the built zendrik) every test fails at once.
    void SetUp() override { ASSERT_TRUE(hostStarted) << "the extension did not start its host"; }

    // The browser goes first, since it still uses the server and keeps its profile under root. The
    // error code keeps a failed removal from throwing.
    static void TearDownTestSuite() {
        delete browser;
        browser = nullptr;
        delete server;
        server = nullptr;
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // --bridge-search through the built executable, once the pages have loaded.
    static std::vector<std::string> bridgeSearch(const std::string& queries) {
        // The queries are pasted in without quotes, so the shell splits them: "apple quince"
        // becomes two arguments and gives two output lines.
        const std::string out =
            runCommand("XDG_RUNTIME_DIR='" + root + "/run' '" ZENDRIK_EXE "' --bridge-search " + queries);
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    // A missing title gives a default match, so callers check a field such as count before they
    // rely on the rest.
    static ChromeTabMatch findTab(const ChromeBridge::SearchResult& r, const std::string& title) {
        for (const auto& t : r.tabs)
            if (t.title == title) return t;
        return {};
    }

    // Looked up anew at each call, since a service worker may stop and come back as another
    // target. Empty when none is running.
    static std::string worker() { return browser->extensionWorker(NativeHostInstaller::extensionIDs()[0]); }

    static inline std::string root;
    static inline PageServer* server = nullptr;
    static inline Browser* browser = nullptr;
    static inline bool hostStarted = false;
};

TEST_F(ChromiumBridge, HostIsRunningAndAnswers) {
    ASSERT_EQ(BridgePaths::all().size(), 1u) << "the extension did not start its host";
    EXPECT_TRUE(ChromeBridge::isConnected());
}

TEST_F(ChromiumBridge, CommandLineSearchFindsTabsWithCountsAndSnippets) {
    std::vector<std::string> lines;
    ASSERT_TRUE(waitFor(
        [&] {
            lines = bridgeSearch("apple quince");
            return lines.size() == 2 && lines[0].find("tabs=2") != std::string::npos &&
                   lines[1].find("tabs=1") != std::string::npos;
        },
        15s))
        << (lines.empty() ? "no output" : lines[0]);
    // rfind with position 0 is a prefix test, so whatever follows the snippet may vary. The count
    // of 3 is made of "Apple", "APPLES" and "apple" in the body; the title's own "Apple" is not in
    // it.
    EXPECT_EQ(lines[0].rfind("BRIDGE connected=true tabs=2 | title=\"Apple recipes\" count=3 snippet=\"Apple "
                             "pie and a crumble of APPLES.  One more apple.\"",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("title=\"Banana bread\" count=1"), std::string::npos) << lines[0];
    // The match lies deep in the page, so its snippet opens with an ellipsis. The prefix ends
    // there and leaves the cut-off point open.
    EXPECT_EQ(
        lines[1].rfind("BRIDGE connected=true tabs=1 | title=\"Long page\" count=1 snippet=\"\u2026", 0), 0u)
        << lines[1];
    EXPECT_EQ(bridgeSearch("nothing-like-this"), std::vector<std::string>{"BRIDGE connected=true tabs=0"});
}

TEST_F(ChromiumBridge, DetailsGiveContextPositionsAndIcon) {
    ChromeBridge::SearchResult r;
    ASSERT_TRUE(waitFor(
        [&] {
            r = ChromeBridge::search("apple", false, false);
            return r.tabs.size() == 2;
        },
        15s));
    const ChromeTabMatch apple = findTab(r, "Apple recipes");
    ASSERT_EQ(apple.count, 3);
    // The four pages and the about:blank tab the browser started with.
    EXPECT_EQ(apple.tabCount, 5);
    EXPECT_EQ(apple.windowNumber, 1);
    std::optional<ChromeTabDetails> d;
    // The icon arrives a little after the page.
    waitFor(
        [&] {
            // The result of this wait is dropped; the assertions after it tell missing details
            // from a missing icon.
            d = ChromeBridge::details(apple, "apple", false, false, nullptr);
            return d && d->favicon;
        },
        5s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 3);
    EXPECT_NE(d->context.find("APPLES"), std::string::npos);
    ASSERT_EQ(d->positions.size(), 3u);
    EXPECT_LT(d->positions[0], d->positions[2]);
    ASSERT_TRUE(d->favicon);
    EXPECT_EQ(*d->favicon, std::vector<std::uint8_t>(kPng, kPng + sizeof kPng));
    // Letter case counts when asked to: only the last "apple" is written that way.
    d = ChromeBridge::details(apple, "apple", false, true, nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 1);
}

TEST_F(ChromiumBridge, OpenActivatesTheTabAndScrollsToTheMatch) {
    ChromeBridge::SearchResult r;
    ASSERT_TRUE(waitFor(
        [&] {
            r = ChromeBridge::search("quince", false, false);
            return r.tabs.size() == 1;
        },
        15s));
    const ChromeTabMatch tab = r.tabs[0];
    EXPECT_FALSE(tab.active);  // the last page opened is the active one
    // The query is written "Quince" and the page has "quince", so this also covers a match in
    // another letter case. The request goes to the socket that reported the tab.
    auto replies = ChromeBridge::request(
        {{"type", "open"}, {"tabId", tab.tabId}, {"windowId", tab.windowId}, {"query", "Quince"}}, 5.0,
        tab.socket);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].reply.value("opened", false), true);
    EXPECT_EQ(replies[0].reply.value("revealed", false), true);
    const json active =
        browser->evaluate(worker(), "chrome.tabs.query({active: true}).then(t => t.map(x => x.id))");
    EXPECT_NE(std::find(active.begin(), active.end(), tab.tabId), active.end()) << active.dump();
    std::string pageTarget;
    const json targets = browser->call("Target.getTargets")["targetInfos"];
    for (const auto& t : targets)
        if (t["url"] == server->url("/long.html")) pageTarget = t["targetId"];
    ASSERT_FALSE(pageTarget.empty()) << targets.dump();
    // Three hundred paragraphs stand above the match, so a page that was really scrolled to it is
    // far beyond 1000 pixels.
    EXPECT_GT(browser->evaluate(pageTarget, "window.scrollY").get<double>(), 1000.0);
    // The selection shows the page's own spelling, which proves that the text in the page was
    // selected and not the query echoed.
    EXPECT_EQ(browser->evaluate(pageTarget, "String(getSelection())"), "quince");
}

TEST_F(ChromiumBridge, SleepingTabIsStillFound) {
    ChromeBridge::SearchResult r;
    ASSERT_TRUE(waitFor(
        [&] {
            r = ChromeBridge::search("banana", false, false);
            return r.tabs.size() == 1;
        },
        15s));
    const int oldId = r.tabs[0].tabId;
    // The expression turns a missing tab into 0, so that a refusal shows up as a number the
    // assertion below can name.
    const json discarded = browser->evaluate(
        worker(), "chrome.tabs.discard(" + std::to_string(oldId) + ").then(t => t ? t.id : 0)");
    ASSERT_TRUE(discarded.is_number_integer()) << discarded.dump();
    ASSERT_NE(discarded.get<int>(), 0) << "the browser refused to discard the tab";
    ASSERT_TRUE(waitFor(
        [&] {
            r = ChromeBridge::search("banana", false, false);
            return r.tabs.size() == 1 && r.tabs[0].sleeping;
        },
        10s));
    // Compared with the id that discard returned and not with oldId, since discarding may give the
    // tab a new id.
    EXPECT_EQ(r.tabs[0].tabId, discarded.get<int>());
    EXPECT_EQ(r.tabs[0].count, 1);
    EXPECT_EQ(r.tabs[0].title, "Banana bread");
}

TEST_F(ChromiumBridge, ZZHostLeavesWithTheBrowser) {
    // Runs last: the browser closes its hosts' input, and each takes its socket with it.
    ASSERT_FALSE(BridgePaths::all().empty());
    // True means that the browser ended by itself in time; a forced kill gives false. The suite's
    // teardown calls stop again through the destructor, which then has nothing left to do.
    EXPECT_TRUE(browser->stop());
    EXPECT_TRUE(waitFor([] { return BridgePaths::all().empty(); }, 3s));
}

}  // namespace
}  // namespace zendrik
