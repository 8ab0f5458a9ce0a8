#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "bridge/bridge_host.h"
#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"

namespace zendrik::test {

// A private temporary folder, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/zendrik-bridge-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Points the bridge folder at a fresh private folder for the life of the value.
struct BridgeEnv {
    TempDir runtime;
    BridgeEnv() { ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1); }
    std::string dir() const { return runtime.path + "/zendrik"; }
};

}  // namespace zendrik::test

namespace zendrik {

inline bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Reads one native-messaging frame from the host's output, or nothing within `ms`.
inline std::optional<std::string> readFrame(int fd, int ms = 30000) {
    if (!readable(fd, ms)) return std::nullopt;
    auto head = readExactly(fd, 4);
    if (!head) return std::nullopt;
    std::uint32_t len;
    std::memcpy(&len, head->data(), 4);
    return readExactly(fd, len);
}

// A blocking connection to a socket; none when connecting fails.
// A host's socket file appears at bind(), a moment before it listens (longer on a loaded
// machine): a refused connect is tried again for up to 20 seconds.
inline Fd connectTo(const std::string& path) {
    const auto addr = bridgeSocketAddress(path);
    if (!addr) return Fd();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) return fd;
        if (errno != ECONNREFUSED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Fd();
}

// Reads what arrives on an app connection until `want` bytes are in or nothing comes for `ms`.
// The wait is generous: before the first byte of a 64 MiB frame arrives the host has to read all
// of it, which takes seconds on a loaded machine under the sanitizers.
inline std::string readSome(int fd, std::size_t want, int ms = 30000) {
    std::string out;
    char buf[65536];
    while (out.size() < want && readable(fd, ms)) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

// The relay on pipes, with its socket in a private folder.
class HostUnderTest {
  public:
    explicit HostUnderTest(std::string path, BridgeHost::Config limits = {}) : path_(std::move(path)) {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        inRead_.reset(in[0]);
        inWrite_.reset(in[1]);
        outRead_.reset(out[0]);
        outWrite_.reset(out[1]);
        thread_ = std::thread([this, limits] {
            BridgeHost::Config c = limits;
            c.input = inRead_.get();
            c.output = outWrite_.get();
            c.path = path_;
            status_ = BridgeHost::relay(c);
        });
        for (int i = 0; i < 2000 && !std::filesystem::exists(path_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~HostUnderTest() { stop(); }

    void send(const std::string& bytes) { ASSERT_TRUE(writeAll(inWrite_.get(), bytes)); }
    void sendFrame(const std::string& msg) { send(nativeFrame(msg)); }
    // Waits until the host has read everything sent so far, then gives it a moment to act on it.
    void waitInputTaken() {
        int pending = 1;
        for (int i = 0; i < 400 && ::ioctl(inWrite_.get(), FIONREAD, &pending) == 0 && pending > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(pending, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The next frame the host wrote; none when nothing came for `ms` (a test that expects nothing
    // gives a short time, one that expects a frame waits generously).
    std::optional<std::string> frame(int ms = 30000) { return readFrame(outRead_.get(), ms); }
    int output() const { return outRead_.get(); }
    int input() const { return inWrite_.get(); }
    // Ends input and waits for the relay; returns its status.
    int stop() {
        inWrite_.reset();
        if (thread_.joinable()) thread_.join();
        return status_;
    }
    // An app connection that the host has certainly taken into its client list.
    Fd connectReady() {
        Fd c = connectTo(path_);
        EXPECT_TRUE(c);
        EXPECT_TRUE(writeAll(c.get(), "{\"hello\":1}\n"));
        EXPECT_EQ(frame(), std::optional<std::string>("{\"hello\":1}"));
        return c;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    Fd inRead_, inWrite_, outRead_, outWrite_;
    std::thread thread_;
    int status_ = -1;
};

// The host as the browser starts it: `BridgeHost::run()` in a child process whose standard input
// and output are pipes held here. The child is reaped when this ends if the test did not.
class HostProcess {
  public:
    HostProcess() {
        int in[2], out[2];
        if (::pipe(in) != 0) return;
        if (::pipe(out) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            BridgeHost::run();
        }
        ::close(in[0]);
        ::close(out[1]);
        input = Fd(in[1]);
        output = Fd(out[0]);
    }
    ~HostProcess() {
        if (pid_ <= 0) return;
        input.reset();
        ::kill(pid_, SIGCONT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string socket() const { return BridgePaths::socket(static_cast<std::uint32_t>(pid_)); }
    // Whether the child made its socket within `limit` (seconds on a loaded machine).
    bool socketAppears(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(socket())) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits for the child; returns its wait status, -1 when it cannot be waited for.
    int wait() {
        int status = 0;
        const bool reaped = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return reaped ? status : -1;
    }

    Fd input;   // what the browser writes to the host
    Fd output;  // what the host writes to the browser

  private:
    pid_t pid_ = -1;
};

}  // namespace zendrik
