// The host against peers that stop: an app that does not read, a browser that does not read, and
// descriptors running out. Nothing may hold up the relay for the others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <sstream>

#include "unit/bridge/bridge_test_util.h"

namespace zendrik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StuckPeersTest : public ::testing::Test {
  protected:
    StuckPeersTest() { EXPECT_TRUE(BridgePaths::ensureDir()); }
    test::BridgeEnv env;
    std::string sock = BridgePaths::socket(4711);
};

BridgeHost::Config limits(std::size_t appQueue, std::size_t browserQueue = kMaxBrowserQueue) {
    BridgeHost::Config c;
    c.maxAppQueue = appQueue;
    c.maxBrowserQueue = browserQueue;
    return c;
}

// Reads until the peer closes; false when it is still open after `ms` without data.
bool readsToTheEnd(int fd, int ms, std::size_t* total = nullptr) {
    char buf[65536];
    std::size_t got = 0;
    for (;;) {
        if (!readable(fd, ms)) return false;
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (total) *total = got;
    return true;
}

TEST_F(StuckPeersTest, AppThatDoesNotReadIsClosedAndHoldsUpNobody) {
    HostUnderTest host(sock, limits(1 << 20));
    Fd idle = host.connectReady();  // never reads again
    Fd reader = host.connectReady();
    const std::string message(16384, 'x');
    constexpr int kMessages = 300;  // 4.9 MB: far more than the idle app's socket and queue take
    const std::size_t total = kMessages * (message.size() + 1) + 10;
    std::atomic<std::size_t> received{0};
    std::string got;
    std::thread app([&] {
        char buf[65536];
        while (got.size() < total && readable(reader.get(), 5000)) {
            const ssize_t r = ::read(reader.get(), buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, static_cast<std::size_t>(r));
            received = got.size();
        }
    });
    // The browser keeps only a little ahead of the reading app, which therefore never falls behind
    // by a full queue; it gives up when the app gets nothing for seconds.
    std::thread browser([&] {
        for (int k = 0; k < kMessages; ++k) {
            int wait = 0;
            for (; wait < 3000 && k * (message.size() + 1) > received + (256 << 10); ++wait)
                std::this_thread::sleep_for(1ms);
            if (wait == 3000 || !writeAll(host.input(), nativeFrame(message))) return;
        }
        writeAll(host.input(), nativeFrame("{\"end\":1}"));
    });
    app.join();
    EXPECT_EQ(got.size(), total) << "the browser's messages stop at an app that does not read";
    EXPECT_TRUE(got.ends_with("{\"end\":1}\n"));
    // What the idle app's socket already held, then the end: it was closed, not waited for.
    std::size_t idleGot = 0;
    EXPECT_TRUE(readsToTheEnd(idle.get(), 3000, &idleGot));
    EXPECT_LT(idleGot, total);
    idle.reset();  // lets a relay blocked on either app go on, so that the test ends
    reader.reset();
    browser.join();
    EXPECT_EQ(host.stop(), 0);
}

TEST_F(StuckPeersTest, EndOfInputEndsTheHostWhileAnAppDoesNotRead) {
    HostUnderTest host(sock);
    Fd idle = host.connectReady();
    // More than the app's socket takes, less than its queue in the host: nothing is closed, and
    // the host is left with bytes it cannot deliver.
    auto stopped = std::async(std::launch::async, [&] {
        for (int k = 0; k < 40; ++k) writeAll(host.input(), nativeFrame(std::string(65536, 'y')));
        return host.stop();
    });
    const bool ended = stopped.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the host waits for an app that does not read";
    if (!ended) idle.reset();  // lets a blocked relay go on, so that the test ends
    EXPECT_EQ(stopped.get(), 0);
}

TEST_F(StuckPeersTest, BrowserThatDoesNotReadHoldsUpNeitherAcceptingNorRelaying) {
    HostUnderTest host(sock, limits(kMaxAppQueue, 64 << 10));
    Fd writer = host.connectReady();
    // The app writes lines until the host stops taking them; the browser reads nothing meanwhile.
    ASSERT_EQ(::fcntl(writer.get(), F_SETFL, O_NONBLOCK), 0);
    auto lineOf = [](int n) {
        return "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(1000, 'p') + "\"}";
    };
    int lines = 0;
    std::string rest;
    for (;;) {
        const std::string line = lineOf(lines) + "\n";
        const ssize_t w = ::write(writer.get(), line.data(), line.size());
        if (w > 0) {
            ++lines;
            if (static_cast<std::size_t>(w) < line.size()) {
                rest = line.substr(static_cast<std::size_t>(w));
                break;
            }
            continue;
        }
        pollfd p{writer.get(), POLLOUT, 0};
        if (::poll(&p, 1, 500) <= 0) break;  // not taken for half a second: the host holds back
    }
    // Kernel buffers and the bounded queue in the host, not everything the app could send.
    EXPECT_LT(lines, 4000);

    // A new app is still accepted and served.
    Fd late = connectTo(sock);
    ASSERT_TRUE(late);
    for (int k = 0; k < 100; ++k) {
        host.sendFrame("{\"to\":\"all\"}");
        if (readable(late.get(), 50)) break;
    }
    EXPECT_TRUE(readSome(late.get(), 13, 3000).starts_with("{\"to\":\"all\"}\n"));

    // Once the browser reads, every line arrives whole and in order.
    ASSERT_EQ(::fcntl(writer.get(), F_SETFL, 0), 0);
    std::thread finish([&] { writeAll(writer.get(), rest); });
    const int expected = lines + (rest.empty() ? 0 : 1);
    int seen = 0;
    for (auto f = host.frame(3000); f; f = host.frame(3000)) {
        if (*f == "{\"to\":\"all\"}" || *f == "{\"hello\":1}") continue;
        ASSERT_EQ(*f, lineOf(seen)) << "frame " << seen;
        if (++seen == expected) break;
    }
    EXPECT_EQ(seen, expected);
    finish.join();
}

// CPU seconds a process has used so far.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k)
        if (k >= 14) ticks += std::stoll(field);  // utime, stime
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST_F(StuckPeersTest, RunningOutOfDescriptorsDoesNotSpin) {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(in[1]);
        ::close(out[0]);
        // Room for the listener, the wake-up pipe and three connections.
        const int next = ::dup(0);
        ::close(next);
        const rlimit few{static_cast<rlim_t>(next + 6), static_cast<rlim_t>(next + 6)};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(3);
        BridgeHost::Config c;
        c.input = in[0];
        c.output = out[1];
        c.path = sock;
        ::_exit(BridgeHost::relay(c));
    }
    ::close(in[0]);
    ::close(out[1]);
    Fd input(in[1]), output(out[0]);
    for (int i = 0; i < 400 && !fs::exists(sock); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fs::exists(sock));

    std::vector<Fd> apps;
    const auto addr = bridgeSocketAddress(sock);
    for (int k = 0; k < 8; ++k) {
        // The socket file appears at bind(), a moment before the host listens: a refused connect
        // is tried again briefly.
        for (int attempt = 0; attempt < 400; ++attempt) {
            Fd c(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
            if (::connect(c.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
                apps.push_back(std::move(c));
                break;
            }
            if (errno != ECONNREFUSED) break;
            std::this_thread::sleep_for(5ms);
        }
    }
    ASSERT_GE(apps.size(), 5u);
    std::this_thread::sleep_for(300ms);
    const double before = cpuSeconds(child);
    std::this_thread::sleep_for(1500ms);
    const double used = cpuSeconds(child) - before;
    EXPECT_LT(used, 0.3) << "the host spins on a listener it cannot accept from";

    // The connections taken in get the browser's messages; the others wait in the backlog.
    writeAll(input.get(), nativeFrame("{\"first\":1}"));
    std::this_thread::sleep_for(500ms);
    std::vector<Fd> inside, waiting;
    for (Fd& app : apps) (readable(app.get(), 0) ? inside : waiting).push_back(std::move(app));
    ASSERT_FALSE(inside.empty());
    ASSERT_FALSE(waiting.empty());
    // Once those close, the waiting ones are taken in and served.
    inside.clear();
    bool served = false;
    for (int round = 0; round < 60 && !served; ++round) {
        writeAll(input.get(), nativeFrame("{\"ping\":1}"));
        for (const Fd& app : waiting)
            if (readable(app.get(), 50)) served = true;
    }
    EXPECT_TRUE(served);
    input.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace zendrik
