#include "bridge/bridge_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"

namespace zendrik {

namespace {

using Client = std::shared_ptr<Fd>;

struct Shared {
    std::mutex clientsLock;
    std::vector<Client> clients;
    std::mutex outputLock;
    std::atomic<bool> ended{false};
};

bool samePeerUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == ::geteuid();
}

}  // namespace

void BridgeHost::readFrames(int input, const std::function<void(std::string&&)>& deliver) {
    for (;;) {
        auto head = readExactly(input, 4);
        if (!head) return;
        std::uint32_t length = 0;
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
    if (!BridgePaths::ensureDir()) {
        logLine("Zendrik bridge: the socket folder " + BridgePaths::dir() +
                " is not a private folder of this user");
        std::_Exit(1);
    }
    Config config;
    config.path = BridgePaths::socket(static_cast<std::uint32_t>(::getpid()));
    // Standard output carries the frames and nothing else; _exit skips every buffered stream.
    config.onInputEnd = [] { ::_exit(0); };
    const int status = relay(config);
    ::_exit(status);
}

int BridgeHost::relay(const Config& config) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string& path = config.path;
    ::unlink(path.c_str());

    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return 1;
    const sockaddr_un addr = bridgeSocketAddress(path);
    // Created 0600 from the start: a chmod after bind would leave a moment for other users.
    const mode_t oldMask = ::umask(0177);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(oldMask);
    if (bound != 0 || ::listen(listener.get(), 8) != 0) return 1;
    // bind used the address's (possibly cut) path; that is the file to tighten and remove.
    const std::string boundPath(addr.sun_path);
    ::chmod(boundPath.c_str(), 0600);

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return 1;
    Fd wakeRead(wake[0]), wakeWrite(wake[1]);

    Shared shared;
    std::thread input([&] {
        readFrames(config.input, [&shared](std::string&& message) {
            message.push_back('\n');
            std::vector<Client> copy;
            {
                std::lock_guard lock(shared.clientsLock);
                copy = shared.clients;
            }
            // A client whose write fails is dropped by the connection loop when its read fails.
            for (const Client& c : copy) writeAll(c->get(), message);
        });
        ::unlink(boundPath.c_str());
        if (config.onInputEnd) config.onInputEnd();
        shared.ended = true;
        char b = 1;
        (void)!::write(wakeWrite.get(), &b, 1);
    });

    std::map<int, LineSplitter> pending;
    std::string buffer(kReadChunk, '\0');
    while (!shared.ended) {
        std::vector<Client> clients;
        {
            std::lock_guard lock(shared.clientsLock);
            clients = shared.clients;
        }
        std::vector<pollfd> fds;
        fds.push_back({listener.get(), POLLIN, 0});
        for (const Client& c : clients) fds.push_back({c->get(), POLLIN, 0});
        fds.push_back({wakeRead.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
        if (fds.back().revents) break;

        if (fds[0].revents & POLLIN) {
            Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (conn && samePeerUser(conn.get())) {
                std::lock_guard lock(shared.clientsLock);
                shared.clients.push_back(std::make_shared<Fd>(std::move(conn)));
            } else if (conn) {
                // Closed here, before anything is read from it or written to it.
                logLine("Zendrik bridge: refused a connection from another user");
            }
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (fds[i + 1].revents == 0) continue;
            const Client& c = clients[i];
            const int fd = c->get();
            ssize_t r = ::read(fd, buffer.data(), buffer.size());
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                {
                    std::lock_guard lock(shared.clientsLock);
                    std::erase(shared.clients, c);
                }
                pending.erase(fd);
                continue;
            }
            auto it = pending.try_emplace(fd, kMaxFrameToBrowser).first;
            auto res = it->second.push(std::string_view(buffer.data(), static_cast<std::size_t>(r)));
            for (std::size_t d = 0; d < res.dropped; ++d)
                logLine("Zendrik bridge: dropped a message from the app longer than the browser accepts");
            for (const std::string& line : res.lines) {
                if (line.empty()) continue;
                std::lock_guard lock(shared.outputLock);
                writeAll(config.output, nativeFrame(line));
            }
        }
    }
    input.join();
    ::unlink(boundPath.c_str());
    return 0;
}

}  // namespace zendrik
