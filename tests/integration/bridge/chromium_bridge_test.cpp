// Browser tab search for real: headless Chromium with the companion extension, whose native host
// is the built zendrik, searching pages served from 127.0.0.1 by this test.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"
#include "bridge/chrome_bridge.h"
#include "bridge/native_host_installer.h"

namespace zendrik {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A one-pixel PNG, served as every page's icon.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=utf-8><title>" + title +
           "</title><link rel=icon href=/favicon.png></head><body>" + body + "</body></html>";
}

// A small HTTP server on 127.0.0.1 serving fixed documents, one request per connection.
class PageServer {
public:
    explicit PageServer(std::map<std::string, std::pair<std::string, std::string>> docs) : docs_(std::move(docs)) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_.get(), 16) != 0)
            throw std::runtime_error("page server: cannot listen on 127.0.0.1");
        socklen_t len = sizeof addr;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        stop_ = true;
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            Fd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c) continue;
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c.get(), POLLIN, 0};
                if (::poll(&q, 1, 1000) <= 0) break;
                ssize_t r = ::read(c.get(), buf, sizeof buf);
                if (r <= 0) break;
                req.append(buf, static_cast<std::size_t>(r));
            }
            std::istringstream line(req);
            std::string method, path;
            line >> method >> path;
            auto it = docs_.find(path);
            std::string head, body;
            if (it == docs_.end()) {
                head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
                body = "not found";
            } else {
                head = "HTTP/1.1 200 OK\r\nContent-Type: " + it->second.first + "\r\n";
                body = it->second.second;
            }
            head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            writeAll(c.get(), head + body);
        }
    }
    std::map<std::string, std::pair<std::string, std::string>> docs_;
    Fd listener_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Chromium with the DevTools protocol on a pair of pipes (fd 3 in, fd 4 out).
class Browser {
public:
    Browser(const std::string& userData, const std::vector<std::string>& env) {
        int cmd[2], res[2];
        if (::pipe2(cmd, O_CLOEXEC) != 0 || ::pipe2(res, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args = {ZENDRIK_CHROMIUM, "--headless=new", "--disable-gpu", "--no-first-run",
                                         "--no-default-browser-check", "--disable-background-networking",
                                         "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
                                         "--user-data-dir=" + userData,
                                         "--load-extension=" ZENDRIK_EXTENSION_DIR, "about:blank"};
        if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(cmd[0], 3);
            ::dup2(res[1], 4);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            if (!std::getenv("ZENDRIK_TEST_VERBOSE")) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<std::string> envCopy = env;
            for (auto& e : envCopy) envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(cmd[0]);
        ::close(res[1]);
        toBrowser_.reset(cmd[1]);
        fromBrowser_.reset(res[0]);
    }
    ~Browser() { stop(); }

    // Closes the browser politely, then by force; true when it was gone within the time.
    bool stop() {
        if (pid_ <= 0) return true;
        try {
            call("Browser.close", json::object(), "", 2s);
        } catch (const std::exception&) {
        }
        const auto until = Clock::now() + 5s;
        int status = 0;
        while (Clock::now() < until) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ::kill(-pid_, SIGKILL);
                pid_ = 0;
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return false;
    }

    json call(const std::string& method, json params = json::object(), const std::string& session = "",
              std::chrono::milliseconds timeout = 10s) {
        const int id = ++lastId_;
        json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty()) msg["sessionId"] = session;
        std::string line = msg.dump();
        line.push_back('\0');
        if (!writeAll(toBrowser_.get(), line)) throw std::runtime_error("devtools pipe closed");
        const auto until = Clock::now() + timeout;
        for (;;) {
            for (std::size_t z; (z = buffer_.find('\0')) != std::string::npos;) {
                json m = json::parse(buffer_.substr(0, z), nullptr, false);
                buffer_.erase(0, z + 1);
                if (m.is_object() && m.value("id", -1) == id) {
                    if (m.contains("error")) throw std::runtime_error(method + ": " + m["error"].dump());
                    return m["result"];
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{fromBrowser_.get(), POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) throw std::runtime_error(method + ": no answer");
            char buf[65536];
            ssize_t r = ::read(fromBrowser_.get(), buf, sizeof buf);
            if (r <= 0) throw std::runtime_error("devtools pipe closed");
            buffer_.append(buf, static_cast<std::size_t>(r));
        }
    }

    // Evaluates an expression (promises awaited) in a target and returns its value.
    json evaluate(const std::string& targetId, const std::string& expression) {
        auto attached = call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
        const std::string session = attached["sessionId"];
        auto r = call("Runtime.evaluate",
                      {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session);
        call("Target.detachFromTarget", {{"sessionId", session}});
        if (r.contains("exceptionDetails")) throw std::runtime_error("evaluate: " + r["exceptionDetails"].dump());
        return r["result"].value("value", json());
    }

    std::string extensionWorker(const std::string& extensionId) {
        const json all = call("Target.getTargets")["targetInfos"];
        for (const auto& t : all)
            if (t["type"] == "service_worker" && t["url"].get<std::string>().find(extensionId) != std::string::npos)
                return t["targetId"];
        return "";
    }

private:
    pid_t pid_ = 0;
    Fd toBrowser_, fromBrowser_;
    std::string buffer_;
    int lastId_ = 0;
};

std::string runCommand(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

template <class F>
bool waitFor(F&& ready, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return ready();
}

class ChromiumBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/zendrik-chromium-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_directories(root + "/run");
        fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(root + "/config");
        fs::create_directories(root + "/cache");
        const std::string userData = root + "/profile";
        fs::create_directories(userData + "/NativeMessagingHosts");
        std::ofstream(userData + "/NativeMessagingHosts/" + NativeHostInstaller::name + ".json")
            << NativeHostInstaller::manifest(ZENDRIK_EXE);
        ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);

        std::string filler;
        for (int i = 0; i < 300; ++i) filler += "<p>Filler paragraph " + std::to_string(i) + "</p>";
        server = new PageServer({
            {"/apple.html", {"text/html", page("Apple recipes", "<p>Apple pie and a crumble of APPLES.</p><p>One more apple.</p>")}},
            {"/banana.html", {"text/html", page("Banana bread", "<p>Banana bread needs one apple too.</p>")}},
            {"/cherry.html", {"text/html", page("Cherry", "<p>Cherry cake, no fruit of that other kind.</p>")}},
            {"/long.html", {"text/html", page("Long page", filler + "<p id=target>Deep quince jelly</p>" + filler)}},
            {"/favicon.png", {"image/png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng)}},
        });

        std::vector<std::string> env = {"HOME=" + root, "XDG_RUNTIME_DIR=" + root + "/run",
                                        "XDG_CONFIG_HOME=" + root + "/config", "XDG_CACHE_HOME=" + root + "/cache",
                                        "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        browser = new Browser(userData, env);
        // The extension connects at start: its host's socket appears.
        waitFor([] { return !BridgePaths::all().empty(); }, 20s);
        for (const char* p : {"/long.html", "/apple.html", "/banana.html", "/cherry.html"})
            browser->call("Target.createTarget", {{"url", server->url(p)}});
    }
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
        const std::string out = runCommand("XDG_RUNTIME_DIR='" + root + "/run' '" ZENDRIK_EXE "' --bridge-search " + queries);
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    static ChromeTabMatch findTab(const ChromeBridge::SearchResult& r, const std::string& title) {
        for (const auto& t : r.tabs)
            if (t.title == title) return t;
        return {};
    }

    static std::string worker() { return browser->extensionWorker(NativeHostInstaller::extensionIDs()[0]); }

    static inline std::string root;
    static inline PageServer* server = nullptr;
    static inline Browser* browser = nullptr;
};

TEST_F(ChromiumBridge, HostIsRunningAndAnswers) {
    ASSERT_EQ(BridgePaths::all().size(), 1u) << "the extension did not start its host";
    EXPECT_TRUE(ChromeBridge::isConnected());
}

TEST_F(ChromiumBridge, CommandLineSearchFindsTabsWithCountsAndSnippets) {
    std::vector<std::string> lines;
    ASSERT_TRUE(waitFor([&] {
        lines = bridgeSearch("apple quince");
        return lines.size() == 2 && lines[0].find("tabs=2") != std::string::npos &&
               lines[1].find("tabs=1") != std::string::npos;
    }, 15s)) << (lines.empty() ? "no output" : lines[0]);
    EXPECT_EQ(lines[0].rfind("BRIDGE connected=true tabs=2 | title=\"Apple recipes\" count=3 snippet=\"Apple pie and a crumble of APPLES.  One more apple.\"", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("title=\"Banana bread\" count=1"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("BRIDGE connected=true tabs=1 | title=\"Long page\" count=1 snippet=\"\u2026", 0), 0u) << lines[1];
    EXPECT_EQ(bridgeSearch("nothing-like-this"), std::vector<std::string>{"BRIDGE connected=true tabs=0"});
}

TEST_F(ChromiumBridge, DetailsGiveContextPositionsAndIcon) {
    ChromeBridge::SearchResult r;
    ASSERT_TRUE(waitFor([&] { r = ChromeBridge::search("apple", false, false); return r.tabs.size() == 2; }, 15s));
    const ChromeTabMatch apple = findTab(r, "Apple recipes");
    ASSERT_EQ(apple.count, 3);
    EXPECT_EQ(apple.tabCount, 5);
    EXPECT_EQ(apple.windowNumber, 1);
    std::optional<ChromeTabDetails> d;
    // The icon arrives a little after the page.
    waitFor([&] { d = ChromeBridge::details(apple, "apple", false, false, nullptr); return d && d->favicon; }, 5s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 3);
    EXPECT_NE(d->context.find("APPLES"), std::string::npos);
    ASSERT_EQ(d->positions.size(), 3u);
    EXPECT_LT(d->positions[0], d->positions[2]);
    ASSERT_TRUE(d->favicon);
    EXPECT_EQ(*d->favicon, std::vector<std::uint8_t>(kPng, kPng + sizeof kPng));
    EXPECT_FALSE(ChromeBridge::details(apple, "apple", true, true, nullptr)->count == 3);
}

TEST_F(ChromiumBridge, OpenActivatesTheTabAndScrollsToTheMatch) {
    ChromeBridge::SearchResult r;
    ASSERT_TRUE(waitFor([&] { r = ChromeBridge::search("quince", false, false); return r.tabs.size() == 1; }, 15s));
    const ChromeTabMatch tab = r.tabs[0];
    EXPECT_FALSE(tab.active);  // the last page opened is the active one
    auto replies = ChromeBridge::request({{"type", "open"}, {"tabId", tab.tabId}, {"windowId", tab.windowId}, {"query", "Quince"}}, 5.0, tab.socket);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].reply.value("opened", false), true);
    EXPECT_EQ(replies[0].reply.value("revealed", false), true);
    const json active = browser->evaluate(worker(), "chrome.tabs.query({active: true}).then(t => t.map(x => x.id))");
    EXPECT_NE(std::find(active.begin(), active.end(), tab.tabId), active.end()) << active.dump();
    std::string pageTarget;
    const json targets = browser->call("Target.getTargets")["targetInfos"];
    for (const auto& t : targets)
        if (t["url"] == server->url("/long.html")) pageTarget = t["targetId"];
    ASSERT_FALSE(pageTarget.empty()) << targets.dump();
    EXPECT_GT(browser->evaluate(pageTarget, "window.scrollY").get<double>(), 1000.0);
    EXPECT_EQ(browser->evaluate(pageTarget, "String(getSelection())"), "quince");
}

TEST_F(ChromiumBridge, SleepingTabIsStillFound) {
    ChromeBridge::SearchResult r;
    ASSERT_TRUE(waitFor([&] { r = ChromeBridge::search("banana", false, false); return r.tabs.size() == 1; }, 15s));
    const int oldId = r.tabs[0].tabId;
    const json discarded = browser->evaluate(worker(), "chrome.tabs.discard(" + std::to_string(oldId) + ").then(t => t ? t.id : 0)");
    ASSERT_TRUE(discarded.is_number_integer()) << discarded.dump();
    ASSERT_NE(discarded.get<int>(), 0) << "the browser refused to discard the tab";
    ASSERT_TRUE(waitFor([&] { r = ChromeBridge::search("banana", false, false); return r.tabs.size() == 1 && r.tabs[0].sleeping; }, 10s));
    EXPECT_EQ(r.tabs[0].tabId, discarded.get<int>());
    EXPECT_EQ(r.tabs[0].count, 1);
    EXPECT_EQ(r.tabs[0].title, "Banana bread");
}

TEST_F(ChromiumBridge, ZZHostLeavesWithTheBrowser) {
    // Runs last: the browser closes its hosts' input, and each takes its socket with it.
    ASSERT_FALSE(BridgePaths::all().empty());
    EXPECT_TRUE(browser->stop());
    EXPECT_TRUE(waitFor([] { return BridgePaths::all().empty(); }, 3s));
}

}  // namespace
}  // namespace zendrik
