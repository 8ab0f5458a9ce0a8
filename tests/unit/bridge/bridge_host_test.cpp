/*
 * Exercises the relay between apps on a Unix socket and a browser on standard input and output:
 * lines from an app become length-prefixed frames, and frames from the browser become lines for
 * each connected app. Most relay tests run it on a thread over pipes, while one forks a real host
 * process to watch its exit. Others cover the choice and permissions of the socket folder, the
 * size limits and the refusal of other users.
 */
#include "bridge/bridge_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"
#include "unit/bridge/bridge_test_util.h"

namespace zendrik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class BridgeHostTest : public ::testing::Test {
  protected:
    BridgeHostTest() { EXPECT_TRUE(BridgePaths::ensureDir()); }
    // Must stay declared before `sock`: its constructor sets XDG_RUNTIME_DIR, from which the
    // socket path is computed. The fixture's constructor body runs after both, so the folder it
    // makes is the temporary one.
    test::BridgeEnv env;
    std::string sock = BridgePaths::socket(4711);
};

TEST(BridgeInvocation, OnlyLaterArgumentsCount) {
    struct Case {
        std::vector<std::string> args;
        bool expected;
    } cases[] = {
        {{"zendrik"}, false},
        {{}, false},
        {{"chrome-extension://abc/"}, false},  // the program path itself is never tested
        {{"zendrik", "--find", "x"}, false},
        {{"zendrik", "x-chrome-extension://abc/"}, false},
        {{"zendrik", "chrome-extension://abc/"}, true},
        {{"zendrik", "--parent-window=0", "chrome-extension://abc/"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BridgeHost::isBridgeInvocation(c.args), c.expected) << c.args.size();
}

TEST(BridgePaths, RuntimeFolderElseCacheFolder) {
    const test::TempDir home;
    // Copied to a string because the setenv() below may invalidate what getenv() returned.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "/root";
    ::setenv("HOME", home.path.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(BridgePaths::dir(), "/run/user/1000/zendrik");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", (home.path + "/cache").c_str(), 1);
    EXPECT_EQ(BridgePaths::dir(), home.path + "/cache/zendrik");
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(BridgePaths::dir(), home.path + "/.cache/zendrik");
    // Asking for the path has created nothing so far; listing the sockets must cope with that.
    EXPECT_TRUE(BridgePaths::all().empty());  // missing folder
    ASSERT_TRUE(BridgePaths::ensureDir());
    struct stat st {};
    ASSERT_EQ(::stat(BridgePaths::dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder of ours that others may enter is tightened.
    ::chmod(BridgePaths::dir().c_str(), 0755);
    EXPECT_FALSE(BridgePaths::isPrivateDir(BridgePaths::dir()));
    ASSERT_TRUE(BridgePaths::ensureDir());
    EXPECT_TRUE(BridgePaths::isPrivateDir(BridgePaths::dir()));
    ::setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(BridgeHostTest, SocketIsPrivateAndNamedAfterTheProcess) {
    EXPECT_EQ(sock, env.dir() + "/bridge-4711.sock");
    HostUnderTest host(sock);
    // lstat() looks at the entry itself, so a symbolic link to a socket would not pass.
    struct stat st {};
    ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(env.dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(BridgePaths::all(), std::vector<std::string>{sock});
}

TEST_F(BridgeHostTest, AppLinesBecomeFrames) {
    HostUnderTest host(sock);
    Fd app = host.connectReady();
    // Two lines in one write, then a line split over two writes with a bare "\n" between.
    ASSERT_TRUE(writeAll(app.get(), "{\"a\":1}\n{\"b\":2}\n"));
    EXPECT_EQ(host.frame(), "{\"a\":1}");
    EXPECT_EQ(host.frame(), "{\"b\":2}");
    // The leading newline ends an empty line, which yields no frame: the next one read below is
    // {"c":3}.
    ASSERT_TRUE(writeAll(app.get(), "\n{\"c\":"));
    EXPECT_EQ(host.frame(200), std::nullopt);  // the rest waits for its newline
    ASSERT_TRUE(writeAll(app.get(), "3}\nnot json\n"));
    EXPECT_EQ(host.frame(), "{\"c\":3}");
    EXPECT_EQ(host.frame(), "not json");  // relayed unchanged
    EXPECT_EQ(host.stop(), 0);
}

TEST_F(BridgeHostTest, BrowserFramesReachEveryApp) {
    HostUnderTest host(sock);
    host.sendFrame("{\"nobody\":1}");  // no app connected: read and discarded
    // Without this wait the frame could still be unread when the first app connects, and would
    // then reach it.
    host.waitInputTaken();
    Fd a = host.connectReady();
    Fd b = host.connectReady();
    host.sendFrame("");
    host.sendFrame("{\"id\":7}");
    // Ten bytes: the empty frame gives a lone newline, then eight characters and their newline.
    EXPECT_EQ(readSome(a.get(), 10), "\n{\"id\":7}\n");
    EXPECT_EQ(readSome(b.get(), 10), "\n{\"id\":7}\n");
}

TEST_F(BridgeHostTest, LinesLongerThanTheBrowserAcceptsAreDropped) {
    HostUnderTest host(sock);
    Fd app = host.connectReady();
    const std::string fits(kMaxFrameToBrowser, 'x');
    const std::string tooLong(kMaxFrameToBrowser + 1, 'y');
    // Written from a second thread because lines this long can fill the socket and pipe buffers;
    // if the test wrote everything before reading, it and the host could wait for each other
    // forever.
    std::thread writer([&] {
        // Sent in pieces, as a real peer would, so the drop must span reads.
        writeAll(app.get(), tooLong.substr(0, 300000));
        writeAll(app.get(), tooLong.substr(300000) + "\n" + fits + "\n{\"after\":1}\n");
    });
    EXPECT_EQ(host.frame(), fits);
    EXPECT_EQ(host.frame(), "{\"after\":1}");
    writer.join();
}

TEST_F(BridgeHostTest, FrameLengthLimit) {
    {
        HostUnderTest host(sock);
        Fd app = host.connectReady();
        // The largest frame accepted is one byte below the constant; the app receives one byte
        // more than the frame for the added newline.
        const std::string big(kMaxFrameFromBrowser - 1, 'z');
        std::thread writer([&] { host.sendFrame(big); });
        EXPECT_EQ(readSome(app.get(), big.size() + 1).size(), big.size() + 1);
        writer.join();
        // The socket file is still there, so the large frame did not end the host.
        EXPECT_TRUE(fs::exists(sock));
    }
    HostUnderTest host(sock);
    std::uint32_t len = kMaxFrameFromBrowser;
    // Only the length is sent, with no body, and input stays open. The socket must therefore
    // vanish because of the announced length, not because input ended.
    host.send(std::string(reinterpret_cast<const char*>(&len), 4));
    const auto start = std::chrono::steady_clock::now();
    while (fs::exists(sock) && std::chrono::steady_clock::now() - start < 2s)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(fs::exists(sock));
    EXPECT_EQ(host.stop(), 0);
}

TEST_F(BridgeHostTest, CutFrameEndsTheHost) {
    HostUnderTest host(sock);
    // The header announces 16 bytes but only 3 follow before stop() closes the input. The explicit
    // size of 7 keeps the zero bytes, at which a plain C string would end, and the literal is
    // split because "abc" would otherwise be read as more hex digits of the last escape.
    host.send(
        std::string("\x10\x00\x00\x00"
                    "abc",
                    7));
    EXPECT_EQ(host.stop(), 0);
    EXPECT_FALSE(fs::exists(sock));
}

// A path the socket address cannot hold is refused by the host (no cut name that another host
// would share) and by the app alike; the longest that fits works.
TEST_F(BridgeHostTest, LongPathsAreRefusedOnBothSides) {
    const std::string base = env.dir() + "/bridge-";
    // ".sock" takes 5 bytes, so the padding brings the path to exactly kSocketPathBytes;
    // subtracting 4 further down makes it one byte longer.
    const std::string longest = base + std::string(kSocketPathBytes - base.size() - 5, '7') + ".sock";
    ASSERT_EQ(longest.size(), kSocketPathBytes);
    {
        HostUnderTest host(longest);
        Fd app = host.connectReady();
        EXPECT_EQ(host.stop(), 0);
    }
    const std::string tooLong = base + std::string(kSocketPathBytes - base.size() - 4, '7') + ".sock";
    EXPECT_FALSE(bridgeSocketAddress(tooLong));
    BridgeHost::Config c;
    c.path = tooLong;
    EXPECT_EQ(BridgeHost::relay(c), 1);
    EXPECT_FALSE(fs::exists(tooLong));
    // The name cut to the limit must not exist either, since other long paths would be cut to the
    // same one.
    EXPECT_FALSE(fs::exists(tooLong.substr(0, kSocketPathBytes)));
}

TEST_F(BridgeHostTest, UnusableSocketEndsWithStatusOne) {
    BridgeHost::Config c;
    // The parent folder does not exist, so the socket cannot be created there.
    c.path = env.runtime.path + "/missing-folder/bridge-1.sock";
    EXPECT_EQ(BridgeHost::relay(c), 1);
}

TEST_F(BridgeHostTest, ConnectionsOfOtherUsersAreClosedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    HostUnderTest host(sock);
    // Open the way on purpose, so that only the peer check stands between the other user and us.
    ::chmod(env.runtime.path.c_str(), 0711);
    ::chmod(env.dir().c_str(), 0711);
    ::chmod(sock.c_str(), 0666);
    // The child leaves only through _exit(), so it skips the destructors that would delete the
    // shared temporary folder and join a thread that does not exist after fork(). Statuses 3, 4
    // and 5 tell a failed switch of user, a failed connection and a connection not closed as
    // expected.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        Fd c = connectTo(sock);
        if (!c) ::_exit(4);
        writeAll(c.get(), "{\"intruder\":1}\n");
        char b;
        // The host closes the connection without relaying anything.
        ::_exit(readable(c.get(), 20000) && ::read(c.get(), &b, 1) <= 0 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(host.frame(300), std::nullopt);
}

TEST_F(BridgeHostTest, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    // Root can still enter the folder, so the refusal must come from the check of its owner.
    ASSERT_EQ(::chown(env.dir().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(BridgePaths::ensureDir());
    EXPECT_TRUE(BridgePaths::all().empty());
}

TEST_F(BridgeHostTest, HostProcessLeavesSoonAfterEndOfInput) {
    HostProcess host;
    ASSERT_GT(host.pid(), 0);
    // Taken now because wait() resets the pid from which socket() builds the path.
    const std::string path = host.socket();
    ASSERT_TRUE(host.socketAppears(20s));
    {
        Fd app = connectTo(path);
        ASSERT_TRUE(writeAll(app.get(), "{\"type\":\"ping\",\"id\":1}\n"));
        EXPECT_EQ(readFrame(host.output.get()), "{\"type\":\"ping\",\"id\":1}");
    }
    const auto start = std::chrono::steady_clock::now();
    // Closing the pipe is how the host sees that the browser has gone; no signal is sent.
    host.input.reset();
    const int status = host.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(path));
}

TEST(LineSplitter, KeepsEmptyLinesAndDropsLongOnes) {
    LineSplitter s(4);
    // With a limit of 4, "cdef" just fits. "ghijk" is already too long but has no newline yet, so
    // it is counted as dropped only by the next push.
    auto r = s.push("ab\n\ncdef\nghijk");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"ab", "", "cdef"}));
    EXPECT_EQ(r.dropped, 0u);
    r = s.push("lm\nxy");
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.dropped, 1u);
    // Only "xy" is held: "lm" was the tail of the dropped line and went with it.
    EXPECT_EQ(s.pendingBytes(), 2u);
    r = s.push("\n");
    EXPECT_EQ(r.lines, std::vector<std::string>{"xy"});
}

}  // namespace
}  // namespace zendrik
