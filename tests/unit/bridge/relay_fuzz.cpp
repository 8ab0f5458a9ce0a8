// libFuzzer target over the host's relay loop: the input is a script of what several app
// connections and the browser do (connect, write in pieces, read a little or nothing, close), run
// against a real relay on a socket with small queues, so that partial writes, slow readers and
// closed connections all happen. Whatever the script, the relay ends soon after its input ends,
// sends the browser only whole lines an app wrote, and sends apps only what the browser sent.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/bridge_host.h"
#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"

using namespace zendrik;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The socket's folder: one private folder per process, removed at exit.
const std::string& socketPath() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/zendrik-relay-fuzz-XXXXXX";
        check(::mkdtemp(tmpl) != nullptr);
        static const std::string dir = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return dir + "/relay.sock";
    }();
    return path;
}

void nonBlocking(int fd) {
    check(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0);
}

// Reads what is there without waiting.
void drain(int fd, std::string& into, std::size_t most) {
    char buf[4096];
    while (most > 0) {
        const ssize_t r = ::read(fd, buf, std::min(most, sizeof buf));
        if (r <= 0) return;
        into.append(buf, static_cast<std::size_t>(r));
        most -= static_cast<std::size_t>(r);
    }
}

struct App {
    Fd fd;
    std::string sent, received;
};

class Script {
  public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string_view bytes(std::size_t n) {
        n = std::min(n, size_ - at_);
        std::string_view out(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return out;
    }

    // Up to 64 KiB from a short pattern of the input: enough to fill a socket's buffer.
    std::string piece() {
        const std::size_t n = std::size_t{byte()} * 256 + byte();
        const std::string_view pattern = bytes(byte() % 8 + 1);
        std::string out;
        if (pattern.empty()) return out;
        while (out.size() < n) out.append(pattern);
        out.resize(n);
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The lines of `text`, without the unfinished rest.
std::vector<std::string> wholeLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = socketPath();
    int in[2], out[2];
    check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0);
    Fd inRead(in[0]), inWrite(in[1]), outRead(out[0]), outWrite(out[1]);
    nonBlocking(outRead.get());
    nonBlocking(inWrite.get());

    BridgeHost::Config config;
    config.input = inRead.get();
    config.output = outWrite.get();
    config.path = path;
    config.maxAppQueue = 2048;  // small, so that slow readers overflow
    config.maxBrowserQueue = 2048;
    int status = -1;
    std::thread relay([&] { status = BridgeHost::relay(config); });
    for (int k = 0; k < 2000 && ::access(path.c_str(), F_OK) != 0; ++k) std::this_thread::yield();

    Script script(data, size);
    std::vector<App> apps;
    std::string browserSent, browserReceived;
    while (script.more()) {
        const std::uint8_t op = script.byte();
        App* app = apps.empty() ? nullptr : &apps[script.byte() % apps.size()];
        switch (op % 8) {
            case 0:  // an app connects
                if (apps.size() < 6) {
                    App a;
                    a.fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
                    const auto addr = bridgeSocketAddress(path);
                    check(addr.has_value());
                    if (::connect(a.fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0)
                        apps.push_back(std::move(a));
                }
                break;
            case 1:  // an app writes a piece, as much as its socket takes
                if (app && app->fd) {
                    const std::string piece = script.piece();
                    const ssize_t w = ::send(app->fd.get(), piece.data(), piece.size(), MSG_NOSIGNAL);
                    if (w > 0) app->sent.append(piece, 0, static_cast<std::size_t>(w));
                }
                break;
            case 2:  // an app reads a little or a lot
                if (app && app->fd) drain(app->fd.get(), app->received, script.byte() * 257u);
                break;
            case 3:  // an app goes away
                if (app) app->fd.reset();
                break;
            case 4: {  // the browser sends a whole message
                const std::string message = script.piece();
                const std::string frame = nativeFrame(message);
                const ssize_t w = ::write(inWrite.get(), frame.data(), frame.size());
                if (w > 0) browserSent.append(frame, 0, static_cast<std::size_t>(w));
                break;
            }
            case 5: {  // the browser sends raw bytes: cut frames, huge lengths
                const std::string_view raw = script.bytes(script.byte() % 16);
                const ssize_t w = ::write(inWrite.get(), raw.data(), raw.size());
                if (w > 0) browserSent.append(raw.substr(0, static_cast<std::size_t>(w)));
                break;
            }
            case 6:  // the browser reads a little
                drain(outRead.get(), browserReceived, script.byte() * 257u);
                break;
            case 7:  // time passes
                ::poll(nullptr, 0, script.byte() % 3);
                break;
        }
    }

    // End of input ends the relay, whatever is still waiting.
    inWrite.reset();
    relay.join();
    check(status == 0);
    check(::access(path.c_str(), F_OK) != 0);

    // The browser got whole frames, each a non-empty line some app wrote whole.
    drain(outRead.get(), browserReceived, SIZE_MAX);
    std::set<std::string> linesSent;
    for (const App& a : apps)
        for (std::string& line : wholeLines(a.sent)) linesSent.insert(std::move(line));
    for (std::size_t at = 0; at + 4 <= browserReceived.size();) {
        std::uint32_t length;
        std::memcpy(&length, browserReceived.data() + at, 4);
        if (at + 4 + length > browserReceived.size()) break;  // the rest was still on its way
        const std::string line = browserReceived.substr(at + 4, length);
        check(!line.empty() && line.find('\n') == std::string::npos && linesSent.count(line) == 1);
        at += 4 + length;
    }
    // Every app got what the browser sent from some message on, each with a newline, up to where
    // it was closed or stopped reading.
    std::string stream;
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + 4 <= browserSent.size();) {
        std::uint32_t length;
        std::memcpy(&length, browserSent.data() + at, 4);
        if (length >= kMaxFrameFromBrowser || at + 4 + length > browserSent.size()) break;
        starts.push_back(stream.size());
        stream.append(browserSent, at + 4, length).push_back('\n');
        at += 4 + length;
    }
    starts.push_back(stream.size());
    for (App& a : apps) {
        if (a.fd) drain(a.fd.get(), a.received, SIZE_MAX);
        bool found = false;
        for (std::size_t start : starts)
            found = found || stream.compare(start, a.received.size(), a.received) == 0;
        check(found);
    }
    return 0;
}
