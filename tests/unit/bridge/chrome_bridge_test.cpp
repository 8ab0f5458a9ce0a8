/*
 * Exercises the client side of the browser bridge over real Unix sockets, with scripted hosts
 * standing at the paths that BridgePaths hands out. A FakeHost answers on its own thread and
 * records the requests it got, so a test first makes a ChromeBridge call, then checks both the
 * result and what went over the wire. Hosts have to be up before the call, because the client
 * finds them through their socket files. The last tests use separate processes, one stopped by a
 * signal and two running as another user, for cases a thread can't imitate.
 */
#include "bridge/chrome_bridge.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/bridge_host.h"
#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"
#include "unit/bridge/bridge_test_util.h"

namespace zendrik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// A stand-in for a bridge host: for each request line it sends the pieces its script returns,
// one write each, with a short pause between them, and keeps the connection open.
class FakeHost {
  public:
    using Script = std::function<std::vector<std::string>(const json& request)>;
    // The socket is bound and listening before the constructor returns, so a test can send at
    // once: a connection made before the thread first polls waits in the backlog.
    FakeHost(std::string path, Script script) : path_(std::move(path)), script_(std::move(script)) {
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
        const auto addr = bridgeSocketAddress(path_);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr), 0);
        EXPECT_EQ(::listen(listener_.get(), 8), 0);
        // Started in the body rather than the initialiser list because stop_, m_ and requests_ are
        // declared after thread_ and must exist before serve() touches them.
        thread_ = std::thread([this] { serve(); });
    }
    // The join must come before the members go away, since serve() uses the listener, the script
    // and the request list until it returns. An idle thread sees stop_ within about 20 ms, the
    // length of one poll.
    ~FakeHost() {
        stop_ = true;
        thread_.join();
        ::unlink(path_.c_str());
    }
    // Returns a copy made under the lock, because serve() may be appending while the test looks at
    // the list.
    std::vector<json> requests() {
        std::lock_guard lock(m_);
        return requests_;
    }

  private:
    // Handles one connection at a time: reads a line, records it, then plays the script's pieces.
    // The request is stored before the script runs, so once a test holds a reply, requests()
    // already contains the request it answers.
    void serve() {
        // Keeps accepted connections open until the host stops. If they closed after the script, a
        // silent host would show up as end of file and not as a host that makes the client wait.
        std::vector<Fd> open;
        while (!stop_) {
            pollfd p{listener_.get(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            Fd c(::accept(listener_.get(), nullptr, nullptr));
            std::string line;
            char ch;
            while (::read(c.get(), &ch, 1) == 1 && ch != '\n') line.push_back(ch);
            // With exceptions turned off, a malformed line becomes a discarded value instead of a
            // throw, which would end the process from this thread.
            const json req = json::parse(line, nullptr, false);
            {
                std::lock_guard lock(m_);
                requests_.push_back(req);
            }
            for (const std::string& piece : script_(req)) {
                writeAll(c.get(), piece);
                std::this_thread::sleep_for(10ms);
            }
            open.push_back(std::move(c));
        }
    }
    std::string path_;
    Script script_;
    Fd listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<json> requests_;
};

// Overwrites any id in the body with the request's own, keeping its JSON type, and adds the
// newline that ends a message.
std::string replyLine(const json& req, json body) {
    body["id"] = req["id"];
    return body.dump() + "\n";
}

FakeHost::Script replying(json body) {
    return [body](const json& req) { return std::vector<std::string>{replyLine(req, body)}; };
}

class ChromeBridgeTest : public ::testing::Test {
  protected:
    // Members are initialised before the constructor body, so env is already in place when the
    // socket folder is made, even though it is declared below.
    ChromeBridgeTest() { EXPECT_TRUE(BridgePaths::ensureDir()); }
    test::BridgeEnv env;
};

TEST_F(ChromeBridgeTest, NoSocketsGiveEmptyResultsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ChromeBridge::request({{"type", "ping"}}).empty());
    const auto result = ChromeBridge::search("x", false, false);
    EXPECT_FALSE(result.connected);
    EXPECT_TRUE(result.tabs.empty());
    EXPECT_FALSE(ChromeBridge::isConnected());
    // No time-out is passed above, so this limit also shows that having nobody to ask doesn't cost
    // a wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

TEST_F(ChromeBridgeTest, PicksItsOwnReplyAmongOthers) {
    FakeHost host(BridgePaths::socket(1), [](const json& req) {
        // The dump starts with the id key, so the first five characters are {"id" and the second
        // write begins at the colon. The client has to hold the unfinished line across the pause
        // between the two writes.
        const std::string own = replyLine(req, {{"mine", true}});
        const json foreign = {{"id", req["id"].get<long long>() + 1000}, {"mine", false}};
        // A foreign reply, then not JSON, a float id and the own reply cut in two pieces.
        return std::vector<std::string>{
            foreign.dump() + "\nnot json\n{\"id\":" + req["id"].dump() + ".0}\n" + own.substr(0, 5),
            own.substr(5)};
    });
    const auto replies = ChromeBridge::request({{"type", "ping"}}, 1.0);
    // Exactly one reply may come out of the four lines. The float id equals the request's in
    // value, so only a check of the number's type turns it away.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].socket, BridgePaths::socket(1));
    EXPECT_EQ(replies[0].reply["mine"], true);
    const auto reqs = host.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["type"], "ping");
    EXPECT_TRUE(reqs[0]["id"].is_number_integer());
}

TEST_F(ChromeBridgeTest, IdsGrowByOneAndStartFromTheClock) {
    FakeHost host(BridgePaths::socket(1), replying(json::object()));
    ChromeBridge::request({{"type", "ping"}}, 1.0);
    ChromeBridge::request({{"type", "ping"}}, 1.0);
    const auto reqs = host.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1]["id"].get<long long>(), reqs[0]["id"].get<long long>() + 1);
    // The counter runs on from request to request, so tests that ran earlier in the same process
    // have already moved it. The extra 1000 leaves room for them above the starting range.
    EXPECT_LT(reqs[0]["id"].get<long long>(), 100000 + 1000);
}

TEST_F(ChromeBridgeTest, SilentHostCostsAboutTheTimeout) {
    FakeHost silent(BridgePaths::socket(1), [](const json&) { return std::vector<std::string>{}; });
    FakeHost good(BridgePaths::socket(2), replying({{"ok", 1}}));
    const auto start = std::chrono::steady_clock::now();
    // The good host answers at once, yet the call lasts the full 0.3 s: it collects from all hosts
    // and gives up on the silent one only at the time-out. The lower limit of 290 ms leaves 10 ms
    // for clock rounding.
    const auto replies = ChromeBridge::request({{"type", "ping"}}, 0.3);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].socket, BridgePaths::socket(2));
    EXPECT_GE(elapsed, 290ms);
    EXPECT_LT(elapsed, 1500ms);
}

TEST_F(ChromeBridgeTest, StaleSocketFilesAreRemoved) {
    // Closing a bound Unix socket doesn't remove its file, so the path stays in the folder with
    // nobody behind it, as after a host that died.
    const std::string dead = BridgePaths::socket(3);
    {
        Fd s(::socket(AF_UNIX, SOCK_STREAM, 0));
        const auto addr = bridgeSocketAddress(dead);
        ASSERT_EQ(::bind(s.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr), 0);
    }  // bound, never listening, closed: connecting is refused
    FakeHost good(BridgePaths::socket(4), replying(json::object()));
    EXPECT_EQ(ChromeBridge::request({{"type", "ping"}}, 0.5).size(), 1u);
    // The request itself does the removal, on the refused connection; the socket that answered
    // must stay.
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(BridgePaths::socket(4)));
}

TEST_F(ChromeBridgeTest, SearchMergesHostsByCountKeepingHostOrder) {
    auto tab = [](int id, int count) {
        return json{{"tabId", id}, {"count", count}, {"title", "t" + std::to_string(id)}};
    };
    // Hosts are asked in listing order; read it back to know which host comes first.
    FakeHost h1(BridgePaths::socket(11), replying({{"tabs", {tab(1, 3), tab(2, 1)}}}));
    FakeHost h2(BridgePaths::socket(12), replying({{"tabs", {tab(3, 5), tab(4, 3)}}}));
    // Directory listing order isn't sorted or fixed, so the expected order of ties is worked out
    // from this list at run time.
    const auto order = BridgePaths::all();
    ASSERT_EQ(order.size(), 2u);
    const auto result = ChromeBridge::search("q", true, false);
    EXPECT_TRUE(result.connected);
    std::vector<int> counts, ids;
    for (const auto& t : result.tabs) {
        counts.push_back(t.count);
        ids.push_back(t.tabId);
    }
    EXPECT_EQ(counts, (std::vector<int>{5, 3, 3, 1}));
    const bool firstIsH1 = order[0] == BridgePaths::socket(11);
    // Tabs 1 and 4 tie at count 3 and come from different hosts. With h1 listed first the ids are
    // 3, 1, 4, 2; with h2 first they are 3, 4, 1, 2. A sort that isn't stable could break this.
    EXPECT_EQ(ids, firstIsH1 ? (std::vector<int>{3, 1, 4, 2}) : (std::vector<int>{3, 4, 1, 2}));
    // The match remembers the socket it came from, which details() and open() need later to reach
    // the right browser.
    EXPECT_EQ(result.tabs[0].socket, BridgePaths::socket(12));
    const auto reqs = h1.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["query"], "q");
    EXPECT_EQ(reqs[0]["wordStart"], true);
    EXPECT_EQ(reqs[0]["caseSensitive"], false);
}

TEST_F(ChromeBridgeTest, TabKeysFallBackToDefaults) {
    // Wrong types aren't converted: "7" doesn't become 7, 1 doesn't become true and 2.5 isn't cut
    // to 2. Plain fields fall back to zero, empty or false, while tabCount and the absent
    // windowNumber become nullopt, so unknown stays distinct from zero.
    const json tab = {{"tabId", "7"}, {"windowId", 9}, {"title", 5},      {"url", "u"},      {"active", 1},
                      {"count", 2.5}, {"index", 1},    {"tabCount", "3"}, {"sleeping", true}};
    const ChromeTabMatch m = ChromeBridge::tabFromJson(tab, "/s");
    EXPECT_EQ(m.tabId, 0);
    EXPECT_EQ(m.windowId, 9);
    EXPECT_EQ(m.title, "");
    EXPECT_EQ(m.url, "u");
    EXPECT_FALSE(m.active);
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.index, 1);
    EXPECT_EQ(m.tabCount, std::nullopt);
    EXPECT_EQ(m.windowNumber, std::nullopt);
    EXPECT_TRUE(m.sleeping);
    EXPECT_EQ(m.socket, "/s");

    // A reply whose tabs value isn't an array still proves that a host is there, hence connected
    // without tabs.
    FakeHost noTabs(BridgePaths::socket(1), replying({{"tabs", "none"}}));
    const auto result = ChromeBridge::search("q", false, false);
    EXPECT_TRUE(result.connected);
    EXPECT_TRUE(result.tabs.empty());
}

// Checks the prefix, the alphabet, the length and the padding separately. "iVBORw=" has 7
// characters, not a multiple of four; "iV=BORw=" has 8 and fails only because of the padding in
// its middle.
TEST(Favicon, OnlyStrictBase64DataUrls) {
    // "iVBORw==" is the PNG signature's first bytes.
    struct Case {
        const char* url;
        bool image;
    } cases[] = {
        {"data:image/png;base64,iVBORw==", true},
        {"data:image/png;base64,iVBORw0K", true},
        {"data:image/png;base64", false},            // no comma
        {"data:text/plain;base64,iVBORw==", false},  // not an image
        {"https://x/favicon.ico", false},
        {"data:image/png;base64,iVBO Rw==", false},  // outside the alphabet
        {"data:image/png;base64,iVBORw=", false},    // bad length
        {"data:image/png;base64,iV=BORw=", false},   // padding inside
        {"data:image/png;base64,", false},           // nothing to show
    };
    for (const auto& c : cases) EXPECT_EQ(ChromeBridge::faviconBytes(c.url).has_value(), c.image) << c.url;
    // Eight characters stand for six bytes, and the single padding character takes one off,
    // leaving five.
    EXPECT_EQ(ChromeBridge::decodeBase64("aGVsbG8="), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(ChromeBridgeTest, DetailsAskOnlyTheTabsHost) {
    FakeHost other(BridgePaths::socket(1), replying({{"context", "wrong host"}}));
    // Three answers chosen by tab id: 5 is complete except for a count, 6 lacks the context, and
    // other ids get a context with a bad list and a bad icon.
    FakeHost mine(BridgePaths::socket(2), [](const json& req) {
        if (req["tabId"] == 5)
            return std::vector<std::string>{replyLine(req, {{"context", "text"},
                                                            {"positions", {0.25, 1.5}},
                                                            {"favicon", "data:image/png;base64,iVBORw=="}})};
        if (req["tabId"] == 6)
            return std::vector<std::string>{replyLine(req, {{"positions", {0.5}}, {"count", 4}})};
        return std::vector<std::string>{replyLine(req, {{"context", "c"},
                                                        {"positions", {1, "x"}},
                                                        {"count", 4},
                                                        {"favicon", "data:image/png;base64,@@@@"}})};
    });
    ChromeTabMatch m;
    m.tabId = 5;
    m.count = 2;
    // The socket stored in the match decides who is asked; the host on socket 1 would answer too,
    // but with the wrong context.
    m.socket = BridgePaths::socket(2);
    auto d = ChromeBridge::details(m, " q ", false, true, nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->context, "text");
    EXPECT_EQ(d->positions, (std::vector<double>{0.25, 1.5}));
    // The reply for tab 5 has no count, so the 2 from the search result is kept. For tab 8 below,
    // the reply's 4 replaces it.
    EXPECT_EQ(d->count, 2);
    ASSERT_TRUE(d->favicon);
    EXPECT_EQ(d->favicon->size(), 4u);
    // The desktop's decoder has the last word on whether the bytes are an image.
    d = ChromeBridge::details(m, "q", false, false, [](const auto&) { return false; });
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->favicon);

    m.tabId = 6;  // no context: no details
    EXPECT_FALSE(ChromeBridge::details(m, "q", false, false, nullptr));
    m.tabId = 8;  // mixed positions and bad favicon fall back
    d = ChromeBridge::details(m, "q", false, false, nullptr);
    ASSERT_TRUE(d);
    // One element that isn't a number drops the whole list; the valid 1 isn't kept by itself.
    EXPECT_TRUE(d->positions.empty());
    EXPECT_EQ(d->count, 4);
    EXPECT_FALSE(d->favicon);

    EXPECT_TRUE(other.requests().empty());
    const auto reqs = mine.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0]["type"], "details");
    // The query goes out with its spaces, since trimming it could change what the page is searched
    // for.
    EXPECT_EQ(reqs[0]["query"], " q ");
    EXPECT_EQ(reqs[0]["caseSensitive"], true);
}

TEST_F(ChromeBridgeTest, OpenSendsInTheBackground) {
    // This host never replies, so an open() that waited for an answer would overrun the 100 ms
    // limit below.
    FakeHost host(BridgePaths::socket(2), [](const json&) { return std::vector<std::string>{}; });
    ChromeTabMatch m;
    m.tabId = 5;
    m.windowId = 9;
    m.socket = BridgePaths::socket(2);
    const auto start = std::chrono::steady_clock::now();
    ChromeBridge::open(m, "the query");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    // The message is sent after open() returns, so its arrival is polled for, up to about a
    // second, instead of being expected at once.
    for (int i = 0; i < 100 && host.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    const auto reqs = host.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["type"], "open");
    EXPECT_EQ(reqs[0]["windowId"], 9);
    EXPECT_EQ(reqs[0]["query"], "the query");
}

TEST_F(ChromeBridgeTest, UnencodableMessageSendsNothing) {
    FakeHost host(BridgePaths::socket(1), replying(json::object()));
    // The byte 0xff can't occur in UTF-8, and the JSON library refuses to serialise such a string.
    // The failure has to end as an empty, unconnected result and not as an exception, even though
    // a host is listening.
    EXPECT_TRUE(ChromeBridge::search("bad \xff utf-8", false, false).tabs.empty());
    EXPECT_FALSE(ChromeBridge::search("bad \xff utf-8", false, false).connected);
    // Longer than the host's 20 ms poll, so a request sent by mistake would have been recorded by
    // now.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(host.requests().empty());
}

// A host whose process is stopped accepts nothing: its backlog fills and every connection to it
// waits. It costs the first request its time-out and is then skipped, so that typing never ties
// up the threads that ask.
TEST_F(ChromeBridgeTest, StoppedHostCostsOneTimeOutNotOnePerKeystroke) {
    HostProcess stopped;
    ASSERT_GT(stopped.pid(), 0);
    ASSERT_TRUE(stopped.socketAppears(20s));
    const pid_t child = stopped.pid();
    // Stopped only after its socket appeared: the kernel goes on queueing connections for a
    // listening socket whose process doesn't run, so connecting isn't refused as it is for a dead
    // host.
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    FakeHost good(BridgePaths::socket(1), replying({{"tabs", {{{"tabId", 1}, {"count", 1}}}}}));

    // Shared with the detached thread, which may outlive this test body if a connection blocks; a
    // promise on the stack would then be gone when the thread sets it.
    auto outcome = std::make_shared<std::promise<int>>();
    auto answered = outcome->get_future();
    const auto start = std::chrono::steady_clock::now();
    std::thread([outcome] {
        int found = 0;
        // Adds one for a search that returns just the good host's tab, so 30 shows that no
        // keystroke lost its result to the stopped host.
        for (int key = 0; key < 30; ++key) found += ChromeBridge::search("q", false, false).tabs.size() == 1;
        outcome->set_value(found);
    }).detach();
    const bool done = answered.wait_for(20s) == std::future_status::ready;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ::kill(child, SIGCONT);  // lets connections that wait go on, so that the test can end
    EXPECT_TRUE(done) << "connecting to the stopped host blocks";
    // This get() has no time limit. It relies on the SIGCONT above to release a thread that is
    // still stuck in a connection.
    EXPECT_EQ(answered.get(), 30);
    EXPECT_LT(elapsed, 10s);
}

TEST_F(ChromeBridgeTest, PathsTooLongForTheAddressAreNotAsked) {
    const std::string base = env.dir() + "/bridge-";
    // Fills the name with sevens up to exactly kSocketPathBytes, then adds ".sock", which puts the
    // path five characters over. The first kSocketPathBytes characters are therefore a valid path
    // of their own, where the other host is bound.
    const std::string tooLong = base + std::string(kSocketPathBytes - base.size(), '7') + ".sock";
    // A host bound where the address would cut the path must not get the request.
    FakeHost cut(tooLong.substr(0, kSocketPathBytes), replying({{"wrong", true}}));
    EXPECT_TRUE(ChromeBridge::request({{"type", "ping"}}, 0.5, tooLong).empty());
    EXPECT_TRUE(cut.requests().empty());
}

// Serves on `path` as another user (nobody) and answers every request with a tab of its own, until
// killed. Returns once the socket listens.
pid_t plantForeignHost(const std::string& path) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // The group has to change first: once the user id is no longer root, the process may not
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        Fd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
        const auto addr = bridgeSocketAddress(path);
        ::umask(0);
        // With the umask cleared the socket file is open to everyone, so its mode can't be the
        // reason a client stays away.
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
            ::listen(listener.get(), 8) != 0)
            ::_exit(4);
        (void)!::write(ready[1], "r", 1);
        // The child stays in this loop until a signal ends it, and so never returns into the test
        // runner it was forked from.
        for (;;) {
            Fd c(::accept(listener.get(), nullptr, nullptr));
            std::string line;
            char ch;
            while (::read(c.get(), &ch, 1) == 1 && ch != '\n') line.push_back(ch);
            const json req = json::parse(line, nullptr, false);
            if (req.is_object() && req.contains("id"))
                writeAll(c.get(), replyLine(req, {{"tabs", {{{"title", "planted"}, {"count", 9}}}}}));
        }
    }
    ::close(ready[1]);
    char c;
    // Waits for the byte the child writes after listen(). The parent has closed its own write end
    // by now, so a child that exits early gives end of file and a failed check instead of a hang.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    return child;
}

// The folder was once open to everyone and another user left sockets in it: they never get a
// query, and the next host removes what is not ours.
TEST_F(ChromeBridgeTest, SocketsOfAnotherUserAreNeverAsked) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Search permission on the parent folder lets the other user pass through it; the 0777 on the
    // bridge folder then lets them create sockets there.
    ASSERT_EQ(::chmod(env.runtime.path.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(env.dir().c_str(), 0777), 0);
    const std::string planted = BridgePaths::socket(666);
    // Bound by the other user, then handed to us: a file of ours with their listener behind it.
    const std::string disguised = BridgePaths::socket(667);
    // Both have to bind while the folder is still open to everyone, before it is tightened to 0700
    // below.
    const pid_t intruder = plantForeignHost(planted);
    const pid_t disguiser = plantForeignHost(disguised);
    // From here the file's owner no longer gives this host away; only the process behind the
    // listener still belongs to the other user.
    ASSERT_EQ(::chown(disguised.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(env.dir().c_str(), 0700), 0);  // tightened by a build that left them there

    FakeHost mine(BridgePaths::socket(1), replying({{"tabs", {{{"title", "mine"}, {"count", 1}}}}}));
    const auto result = ChromeBridge::search("q", false, false);
    std::vector<std::string> titles;
    for (const auto& t : result.tabs) titles.push_back(t.title);
    // The planted tabs have a count of 9 against 1, so a single accepted one would come first in
    // the list.
    EXPECT_EQ(titles, std::vector<std::string>{"mine"});

    ::chmod(env.dir().c_str(), 0755);
    // The folder has just been widened to 0755, and ensureDir() has to clear out the other user's
    // socket while leaving ours. Nothing is checked for the disguised file, since by owner it
    // counts as ours.
    EXPECT_TRUE(BridgePaths::ensureDir());
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_TRUE(fs::exists(BridgePaths::socket(1)));
    // Neither child ends by itself, so both are killed and then waited for, which keeps zombies
    // from piling up in the test process.
    for (pid_t p : {intruder, disguiser}) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
    }
}

}  // namespace
}  // namespace zendrik
