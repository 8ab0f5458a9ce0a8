/*
 * Speaks the i3-ipc protocol with sway over a Unix socket: each message is a fixed header followed
 * by a payload, JSON in the replies. request() sends one message and reads frames until the reply
 * comes, putting events that arrive in between into pending_, which readEvent() empties first. One
 * mutex covers a whole exchange, so threads can share an Ipc without taking each other's replies.
 * After a socket or framing error the connection is closed for good: fd_ is -1, error_ says why,
 * and later requests return nothing.
 */
#include "platform/wayland/sway_ipc.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zendrik::sway {
namespace {

// Spelled as single characters so that sizeof gives 6; a string literal would add a terminating
// null to the frame.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 bytes of magic, then the payload length and the message type at 4 bytes each: 14 in all.
constexpr std::size_t kHeader = sizeof kMagic + 8;
// The top bit of the type marks an event: 0x80000003 is event 3, while a plain 3 is a reply.
constexpr std::uint32_t kEventBit = 0x80000000u;
constexpr std::uint32_t kMaxPayload = 64u << 20;  // a tree of thousands of windows is a few MB

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Never negative, since poll() takes a negative timeout as waiting without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string Ipc::socketPath() {
    if (const char* s = std::getenv("SWAYSOCK"); s && *s) return s;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    const std::string prefix = "sway-ipc." + std::to_string(getuid()) + ".";
    DIR* dir = opendir(runtime);
    if (!dir) return {};
    std::string found;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(".sock")) continue;
        // The 5 is the length of ".sock". For user 1000, "sway-ipc.1000.4242.sock" leaves "4242".
        const std::string pid = name.substr(prefix.size(), name.size() - prefix.size() - 5);
        char* end = nullptr;
        const long p = std::strtol(pid.c_str(), &end, 10);
        // Refuses names whose middle part is empty, not positive or not wholly a number.
        if (p <= 0 || !end || *end) continue;
        // Signal 0 only tests whether the process exists, and EPERM also means that it does. This
        // passes over sockets left behind by a sway that has ended.
        if (kill(static_cast<pid_t>(p), 0) == 0 || errno == EPERM) {
            found = std::string(runtime) + "/" + name;
            break;
        }
    }
    closedir(dir);
    return found;
}

Ipc::Ipc(const std::string& path) {
    if (path.empty()) {
        error_ = "no sway IPC socket (SWAYSOCK is not set)";
        return;
    }
    sockaddr_un addr{};
    // A path of exactly this size is refused too, because the terminating null needs a byte. The
    // copy below leaves the null out and relies on addr being zeroed.
    if (path.size() >= sizeof addr.sun_path) {
        error_ = "the sway IPC socket path is too long";
        return;
    }
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error_ = "cannot connect to sway's IPC socket " + path + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
    }
}

Ipc::~Ipc() {
    if (fd_ >= 0) ::close(fd_);
}

void Ipc::fail(const std::string& why) {
    error_ = why;
    // After a broken exchange the place in the byte stream is unknown, so the next bytes could not
    // be read as a header. Closing makes later calls stop at the fd_ test.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Ipc::send(Message type, std::string_view payload) {
    if (fd_ < 0) return false;
    std::string frame(kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    const auto code = static_cast<std::uint32_t>(type);
    // The protocol uses the machine's own byte order, so both numbers are copied as they lie in
    // memory.
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(&code), 4);
    frame.append(payload);
    std::size_t done = 0;
    while (done < frame.size()) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error; otherwise SIGPIPE would by
        // default end the process. A send may take only part of the frame, hence the loop.
        const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(std::string("sway IPC: ") + std::strerror(errno));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Ipc::Frame> Ipc::readFrame(int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string data;
    std::size_t want = kHeader;
    bool haveHeader = false;
    Frame frame;
    while (data.size() < want) {
        pollfd p{fd_, POLLIN, 0};
        // Once a frame has begun it is read to its end (sway sends it at once).
        const int wait = data.empty() ? remainingMs(end) : std::max(remainingMs(end), 1000);
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
            // Silence before the first byte is a plain timeout and leaves the connection open.
            // Within a frame it closes it, because the rest could arrive later and be taken for a
            // new header.
            if (!data.empty()) fail("sway IPC: a reply stopped half-way");
            return std::nullopt;
        }
        if (r < 0) {
            fail(std::string("sway IPC: ") + std::strerror(errno));
            return std::nullopt;
        }
        char buf[65536];
        // Asks for no more than the current frame still lacks, first the 14 header bytes and then
        // the payload, so the start of the next frame stays in the socket.
        const std::size_t ask = std::min(sizeof buf, want - data.size());
        const ssize_t n = ::recv(fd_, buf, ask, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            fail("sway IPC: the connection was closed");
            return std::nullopt;
        }
        data.append(buf, static_cast<std::size_t>(n));
        if (!haveHeader && data.size() >= kHeader) {
            if (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) {
                fail("sway IPC: a reply without the i3-ipc header");
                return std::nullopt;
            }
            std::uint32_t length = 0;
            std::memcpy(&length, data.data() + sizeof kMagic, 4);
            std::memcpy(&frame.type, data.data() + sizeof kMagic + 4, 4);
            if (length > kMaxPayload) {
                fail("sway IPC: a reply of " + std::to_string(length) + " bytes");
                return std::nullopt;
            }
            haveHeader = true;
            // With a length of 0 the loop ends here and the payload is empty.
            want = kHeader + length;
        }
    }
    frame.payload = data.substr(kHeader);
    return frame;
}

std::optional<nlohmann::json> Ipc::request(Message type, std::string_view payload, int timeoutMs) {
    std::lock_guard lock(mutex_);
    if (!send(type, payload)) return std::nullopt;
    // One deadline covers all frames read below, so a stream of events does not restart the
    // timeout.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        auto frame = readFrame(remainingMs(end));
        if (!frame) return std::nullopt;
        // With exceptions turned off, malformed JSON comes back as a discarded value, which is
        // tested below.
        auto json = nlohmann::json::parse(frame->payload, nullptr, false);
        if (frame->type & kEventBit) {
            if (!json.is_discarded()) pending_.push_back({frame->type & ~kEventBit, std::move(json)});
            continue;
        }
        if (frame->type != static_cast<std::uint32_t>(type) || json.is_discarded()) return std::nullopt;
        return json;
    }
}

std::vector<CommandResult> Ipc::command(const std::string& commands, int timeoutMs) {
    // Stays empty when no array came back, which callers take as failure; otherwise it holds one
    // result for each entry of the reply.
    std::vector<CommandResult> out;
    const auto reply = request(Message::runCommand, commands, timeoutMs);
    if (!reply || !reply->is_array()) return out;
    for (const auto& r : *reply) {
        CommandResult c;
        c.success = r.value("success", false);
        c.error = r.value("error", std::string());
        out.push_back(std::move(c));
    }
    return out;
}

bool Ipc::subscribe(const std::vector<std::string>& events) {
    const auto reply = request(Message::subscribe, nlohmann::json(events).dump());
    return reply && reply->is_object() && reply->value("success", false);
}

std::optional<Event> Ipc::readEvent(int timeoutMs) {
    std::lock_guard lock(mutex_);
    // Queued events are older than anything still in the socket, so they go first. They are handed
    // out even after the connection has closed, as fd_ is tested only afterwards.
    if (!pending_.empty()) {
        Event e = std::move(pending_.front());
        pending_.erase(pending_.begin());
        return e;
    }
    if (fd_ < 0) return std::nullopt;
    // The mutex stays held during the wait, so a request() on the same object from another thread
    // has to wait for it.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        auto frame = readFrame(remainingMs(end));
        if (!frame) return std::nullopt;
        if (!(frame->type & kEventBit)) continue;  // a reply nobody waits for
        auto json = nlohmann::json::parse(frame->payload, nullptr, false);
        if (json.is_discarded()) continue;
        return Event{frame->type & ~kEventBit, std::move(json)};
    }
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Quotes and backslashes get a backslash in front so that they do not end the string
        // early: the three characters a"b become "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace zendrik::sway
