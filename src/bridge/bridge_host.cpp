/*
 * Relays messages between the browser's length-prefixed stream and app connections on a Unix
 * socket. An input thread reads the browser's frames, puts each into the inbox as a
 * newline-terminated message and wakes the poll loop through a pipe; the loop hands it to the
 * connections open at that moment. In the other direction, lines from the apps are framed and
 * share one queue to the browser. Connections and output queues are touched by the loop alone, so
 * only the inbox needs a lock.
 */
#include "bridge/bridge_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/log.h"
#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"

namespace zendrik {

namespace {

using Message = std::shared_ptr<const std::string>;
using Clock = std::chrono::steady_clock;

// The kernel supplies these credentials, not the peer. A failed query counts as a different user.
bool samePeerUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == ::geteuid();
}

// The flag sits on the open file description, so descriptors duplicated from this one become
// non-blocking too.
bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Messages waiting to be written to one descriptor, in order; one message may be shared by the
// queues of several connections.
class OutQueue {
  public:
    void push(Message m) {
        waiting_ += m->size();
        items_.push_back(std::move(m));
    }
    std::size_t bytes() const { return waiting_; }
    bool empty() const { return items_.empty(); }
    void clear() {
        items_.clear();
        offset_ = waiting_ = 0;
    }
    // Writes what the descriptor takes without blocking; false when it fails (the peer is gone).
    template <class Write>
    bool flush(Write write) {
        // With messages of 10 and 5 bytes and a write that takes 7, offset_ becomes 7 and waiting_
        // 8; the next write offers the 3 bytes left of the first message before the second is
        // started.
        while (!items_.empty()) {
            const std::string& front = *items_.front();
            const ssize_t w = write(front.data() + offset_, front.size() - offset_);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            // Nothing is popped here, so an empty message would hold up the queue for good. Those
            // pushed in this file have at least a newline or a four-byte length.
            if (w == 0) return true;
            offset_ += static_cast<std::size_t>(w);
            waiting_ -= static_cast<std::size_t>(w);
            if (offset_ == front.size()) {
                offset_ = 0;
                items_.pop_front();
            }
        }
        return true;
    }

  private:
    std::deque<Message> items_;
    std::size_t offset_ = 0;   // bytes of the front message already written
    std::size_t waiting_ = 0;  // bytes not yet written
};

struct AppConnection {
    explicit AppConnection(Fd f) : fd(std::move(f)) {}
    Fd fd;
    LineSplitter lines{kMaxFrameToBrowser};
    OutQueue out;
    bool closed = false;  // removed at the next sweep
};

// Messages from the input thread to the relay loop.
struct Inbox {
    std::mutex lock;
    std::deque<Message> messages;
    bool ended = false;
};

}  // namespace

void BridgeHost::readFrames(int input, const std::function<void(std::string&&)>& deliver) {
    for (;;) {
        auto head = readExactly(input, 4);
        if (!head) return;
        std::uint32_t length = 0;
        // The length is in the machine's own byte order: on a little-endian one, 05 00 00 00
        // announces five bytes. A length of 0 is valid and delivers an empty message.
        std::memcpy(&length, head->data(), 4);
        if (length >= kMaxFrameFromBrowser) return;
        auto message = readExactly(input, length);
        if (!message) return;
        deliver(std::move(*message));
    }
}

bool BridgeHost::isBridgeInvocation(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].rfind("chrome-extension://", 0) == 0) return true;
    return false;
}

void BridgeHost::run() {
    std::signal(SIGPIPE, SIG_IGN);
    // relay() neither creates nor checks the folder, so this has to come first.
    if (!BridgePaths::ensureDir()) {
        logLine("Zendrik bridge: the socket folder " + BridgePaths::dir() +
                " is not a private folder of this user");
        std::_Exit(1);
    }
    Config config;
    config.path = BridgePaths::socket(static_cast<std::uint32_t>(::getpid()));
    // Standard output carries the frames and nothing else; _exit skips every buffered stream.
    config.onInputEnd = [] { ::_exit(0); };
    // The hook ends the process on the input thread before ended is set, so relay() returns here
    // only when its set-up failed.
    const int status = relay(config);
    ::_exit(status);
}

int BridgeHost::relay(const Config& config) {
    // Writing to a pipe without a reader then fails with EPIPE, which flush() reports, instead of
    // killing the process. Repeated here because relay() can be called without run().
    std::signal(SIGPIPE, SIG_IGN);
    const std::string& path = config.path;
    const auto addr = bridgeSocketAddress(path);
    if (!addr) {
        logLine("Zendrik bridge: the socket path " + path + " is longer than " +
                std::to_string(kSocketPathBytes) + " bytes; point XDG_RUNTIME_DIR at a shorter folder");
        return 1;
    }
    ::unlink(path.c_str());

    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) return 1;
    // Created 0600 from the start: a chmod after bind would leave a moment for other users.
    const mode_t oldMask = ::umask(0177);
    // bind() fails on an existing path, hence the unlink above. The umask is process-wide, so it
    // is changed only around this call, before the input thread exists.
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    ::umask(oldMask);
    if (bound != 0 || ::listen(listener.get(), 8) != 0) return 1;
    ::chmod(path.c_str(), 0600);

    // Lets the input thread interrupt poll(). The write end is non-blocking so that thread never
    // stalls on a full pipe, the read end so that the draining loop stops once the pipe is empty.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    Fd wakeRead(wake[0]), wakeWrite(wake[1]);
    // Standard output is written only when it takes bytes, so a browser that does not read holds up
    // nothing but its own frames.
    setNonBlocking(config.output);

    Inbox inbox;
    auto wakeUp = [&wakeWrite] {
        const char b = 1;
        (void)!::write(wakeWrite.get(), &b, 1);  // a full pipe already holds a wake-up
    };
    std::thread input([&] {
        readFrames(config.input, [&](std::string&& message) {
            message.push_back('\n');
            {
                std::lock_guard guard(inbox.lock);
                inbox.messages.push_back(std::make_shared<const std::string>(std::move(message)));
            }
            wakeUp();
        });
        ::unlink(path.c_str());
        // Runs before ended is set, so the loop keeps relaying until the hook returns.
        if (config.onInputEnd) config.onInputEnd();
        {
            std::lock_guard guard(inbox.lock);
            inbox.ended = true;
        }
        wakeUp();
    });

    // Held by pointer so that the addresses in polled stay valid when accepting a connection
    // reallocates the vector.
    std::vector<std::unique_ptr<AppConnection>> apps;
    OutQueue toBrowser;
    bool browserGone = false;
    // While descriptors are used up the listener stays readable; it rests until a connection
    // closes or a second has passed.
    std::optional<Clock::time_point> listenerRests;
    bool toldExhausted = false;
    std::string buffer(kReadChunk, '\0');
    auto sendTo = [](int fd) {
        return [fd](const char* data, std::size_t n) { return ::send(fd, data, n, MSG_NOSIGNAL); };
    };

    for (;;) {
        std::deque<Message> fresh;
        {
            std::lock_guard guard(inbox.lock);
            // Messages still in the inbox or in an output queue are dropped at this point.
            if (inbox.ended) break;
            fresh.swap(inbox.messages);
        }
        for (const Message& m : fresh) {
            for (auto& app : apps) {
                if (app->closed) continue;
                // With the default limit of 4 MiB, a 2 MiB message closes a connection that has 3
                // MiB waiting, but is taken when 2 MiB wait, since the sum only equals the limit.
                if (!app->out.empty() && app->out.bytes() + m->size() > config.maxAppQueue) {
                    logLine("Zendrik bridge: closed an app connection that does not read");
                    app->closed = true;
                    continue;
                }
                app->out.push(m);
            }
        }
        // Written at once, so poll() has to watch for POLLOUT only where something is left over.
        for (auto& app : apps)
            if (!app->closed && !app->out.empty() && !app->out.flush(sendTo(app->fd.get())))
                app->closed = true;
        if (!browserGone && !toBrowser.empty() && !toBrowser.flush([&](const char* data, std::size_t n) {
                return ::write(config.output, data, n);
            })) {
            // The browser has gone; the end of its input follows.
            browserGone = true;
            // An empty queue also keeps readApps true: apps are still read, and their lines are
            // thrown away below.
            toBrowser.clear();
        }
        // A closed connection frees a descriptor: the listener may try again.
        if (std::erase_if(apps, [](const auto& app) { return app->closed; }) > 0) listenerRests.reset();

        // Fixed for the whole pass, so the queue can go past the limit by the lines that one read
        // from each connection completes.
        const bool readApps = toBrowser.bytes() < config.maxBrowserQueue;
        std::vector<pollfd> fds;
        fds.push_back({wakeRead.get(), POLLIN, 0});
        const auto now = Clock::now();
        if (listenerRests && now >= *listenerRests) listenerRests.reset();
        const bool listening = !listenerRests;
        // poll() ignores a negative descriptor and reports no events for it. The slot stays in
        // place, so the app connections start at index 3 in every pass.
        fds.push_back({listening ? listener.get() : -1, POLLIN, 0});
        fds.push_back({!toBrowser.empty() ? config.output : -1, POLLOUT, 0});
        std::vector<AppConnection*> polled;
        for (auto& app : apps) {
            const short events =
                static_cast<short>((readApps ? POLLIN : 0) | (app->out.empty() ? 0 : POLLOUT));
            // poll() reports a hang-up even when no events are asked for, so keeping such an entry
            // would make the loop spin while the browser queue is full.
            if (events == 0) continue;  // nothing to do for it now (a hang-up is seen later)
            fds.push_back({app->fd.get(), events, 0});
            polled.push_back(app.get());
        }
        int timeout = 1000;
        // The cast cuts off fractions, so one millisecond is added: with 250.4 ms left the timeout
        // is 251, and the wait does not end just before the deadline.
        if (listenerRests)
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(*listenerRests - now).count() + 1, 1,
                1000));
        // After a failure such as EINTR revents mean nothing; the next pass builds the set anew.
        if (::poll(fds.data(), fds.size(), timeout) < 0) continue;

        // Drained before the inbox is emptied at the top of the loop. A message that arrives after
        // the drain leaves a new byte, so its wake-up is not lost.
        if (fds[0].revents) {
            char drain[64];
            while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
            }
        }
        if (listening && fds[1].revents) {
            // The bound keeps a burst of connects from holding up the relay; those left over keep
            // the listener readable for the next pass.
            for (int k = 0; k < 64; ++k) {
                Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!conn) {
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        listenerRests = Clock::now() + std::chrono::seconds(1);
                        if (!toldExhausted)
                            logLine(
                                "Zendrik bridge: out of file descriptors; new app connections wait until one "
                                "closes");
                        toldExhausted = true;
                    }
                    break;  // EAGAIN: none left; other errors: the connection is already gone
                }
                // An accepted connection ends the shortage, so the message is logged once for each
                // shortage and not on every retry.
                toldExhausted = false;
                if (!samePeerUser(conn.get())) {
                    // Closed here, before anything is read from it or written to it.
                    logLine("Zendrik bridge: refused a connection from another user");
                    continue;
                }
                apps.push_back(std::make_unique<AppConnection>(std::move(conn)));
            }
        }
        // polled[k] belongs to fds[k + 3]. Connections accepted just above are in neither and are
        // first polled in the next pass.
        for (std::size_t k = 0; k < polled.size(); ++k) {
            AppConnection& app = *polled[k];
            const short revents = fds[k + 3].revents;
            if (revents == 0) continue;
            if ((revents & (POLLOUT | POLLERR | POLLHUP)) && !app.out.empty() &&
                !app.out.flush(sendTo(app.fd.get()))) {
                app.closed = true;
                continue;
            }
            // A hang-up goes through read() too: it first yields what the peer had sent, then 0,
            // which closes the connection.
            if (!readApps || !(revents & (POLLIN | POLLERR | POLLHUP))) continue;
            const ssize_t r = ::read(app.fd.get(), buffer.data(), buffer.size());
            if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                app.closed = true;
            } else if (r > 0) {
                auto res = app.lines.push(std::string_view(buffer.data(), static_cast<std::size_t>(r)));
                for (std::size_t d = 0; d < res.dropped; ++d)
                    logLine("Zendrik bridge: dropped a message from the app longer than the browser accepts");
                for (const std::string& line : res.lines)
                    if (!line.empty() && !browserGone)
                        toBrowser.push(std::make_shared<const std::string>(nativeFrame(line)));
            }
        }
    }
    // The input thread still uses the inbox lock and wakeWrite after setting ended, so it must
    // finish before they go out of scope.
    input.join();
    ::unlink(path.c_str());
    return 0;
}

}  // namespace zendrik
