#include "bridge/chrome_bridge.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "base/log.h"
#include "bridge/bridge_io.h"
#include "bridge/bridge_paths.h"

namespace zendrik::ChromeBridge {

namespace {

std::mutex idLock;
long long nextID = -1;  // the last id used; set from the clock the first time it is needed

long long takeID() {
    std::lock_guard lock(idLock);
    if (nextID < 0) nextID = static_cast<long long>(std::time(nullptr)) % 100000;
    return ++nextID;
}

bool isOwnReply(const nlohmann::json& j, long long id) {
    if (!j.is_object()) return false;
    auto it = j.find("id");
    if (it == j.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned()) return it->get<unsigned long long>() == static_cast<unsigned long long>(id);
    return it->get<long long>() == id;
}

using Clock = std::chrono::steady_clock;

// Hosts that did not answer in time are skipped for a while (kSkipUnanswered), so that a stuck
// browser costs one time-out, not one per keystroke. A host is known by its socket file: a new host
// with the same process id makes a new file and is asked at once.
constexpr auto kSkipUnanswered = std::chrono::seconds(60);

struct SocketFile {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    long long changed = 0;  // nanoseconds: a new file may get the number of a removed one
    bool operator<(const SocketFile& o) const {
        return std::tie(path, dev, ino, changed) < std::tie(o.path, o.dev, o.ino, o.changed);
    }
};

std::mutex skipLock;
std::map<SocketFile, Clock::time_point> unanswered;  // until when each is skipped

bool skipped(const SocketFile& f, Clock::time_point now) {
    std::lock_guard lock(skipLock);
    std::erase_if(unanswered, [now](const auto& e) { return e.second <= now; });
    return unanswered.count(f) > 0;
}

void skipFromNowOn(const SocketFile& f) {
    std::lock_guard lock(skipLock);
    unanswered[f] = Clock::now() + kSkipUnanswered;
}

// Logs a line once per process and path.
void logOnce(const std::string& key, const std::string& line) {
    static std::mutex onceLock;
    static std::set<std::string> told;
    std::lock_guard lock(onceLock);
    if (told.size() < 256 && told.insert(key).second) logLine(line);
}

bool peerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == ::geteuid();
}

// One host being asked: connected without blocking, written and read as the socket allows.
struct Ask {
    std::string path;
    SocketFile file{};
    Fd fd;
    std::size_t sent = 0;
    std::string buffer;
    std::optional<nlohmann::json> reply;
    bool done = false;  // answered, closed or failed
};

// Connects to a host's socket without waiting: only a socket file of this user, and only a
// listener of this user behind it. False (and done) when there is nobody to ask.
bool start(Ask& a, Clock::time_point now) {
    a.done = true;
    const auto addr = bridgeSocketAddress(a.path);
    if (!addr) {
        logOnce(a.path, "Zendrik bridge: ignored the socket " + a.path + ", whose path is longer than " +
                            std::to_string(kSocketPathBytes) + " bytes");
        return false;
    }
    struct stat st {};
    if (::lstat(a.path.c_str(), &st) != 0) return false;  // gone meanwhile
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
        logOnce(a.path, "Zendrik bridge: ignored " + a.path + ", which is not a socket of this user");
        return false;
    }
    a.file = {a.path, st.st_dev, st.st_ino, st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
    if (skipped(a.file, now)) return false;
    a.fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!a.fd) return false;
    if (::connect(a.fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) {
            // Nobody listens there any more: the host has died and left its file behind.
            ::unlink(a.path.c_str());
        } else if (errno == EAGAIN) {
            // Its backlog is full: the host is not accepting (stopped, or hung).
            skipFromNowOn(a.file);
        }
        return false;
    }
    if (!peerIsThisUser(a.fd.get())) {
        logOnce(a.path, "Zendrik bridge: ignored " + a.path + ", whose listener is another user");
        return false;
    }
    a.done = false;
    return true;
}

// Takes what has arrived; done once the own reply is in or the connection has ended.
void readReplies(Ask& a, long long id, std::string& chunk) {
    for (;;) {
        const ssize_t r = ::recv(a.fd.get(), chunk.data(), chunk.size(), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (r <= 0) {
            a.done = true;
            return;
        }
        a.buffer.append(chunk.data(), static_cast<std::size_t>(r));
        std::size_t start = 0;
        for (std::size_t nl; (nl = a.buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
            auto j =
                nlohmann::json::parse(a.buffer.begin() + static_cast<std::ptrdiff_t>(start),
                                      a.buffer.begin() + static_cast<std::ptrdiff_t>(nl), nullptr, false);
            if (!j.is_discarded() && isOwnReply(j, id)) {
                a.reply = std::move(j);
                a.done = true;
                return;
            }
        }
        a.buffer.erase(0, start);
        // No reply is longer than the host relays; a peer that says more without a newline is
        // not a host.
        if (a.buffer.size() > kMaxFrameFromBrowser) {
            a.done = true;
            return;
        }
    }
}

template <class T>
T value(const nlohmann::json& obj, const char* key, T fallback);

template <>
int value<int>(const nlohmann::json& obj, const char* key, int fallback) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return fallback;
    return static_cast<int>(it->get<long long>());
}
template <>
bool value<bool>(const nlohmann::json& obj, const char* key, bool fallback) {
    auto it = obj.find(key);
    return (it != obj.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}
template <>
std::string value<std::string>(const nlohmann::json& obj, const char* key, std::string fallback) {
    auto it = obj.find(key);
    return (it != obj.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

std::optional<int> optionalInt(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    return static_cast<int>(it->get<long long>());
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::vector<Reply> request(nlohmann::json message, double timeout, const std::optional<std::string>& only) {
    if (!message.is_object()) return {};
    const long long id = takeID();
    message["id"] = id;
    std::string line;
    try {
        line = message.dump();
    } catch (const nlohmann::json::exception&) {
        return {};  // not encodable (invalid UTF-8 in a string): nothing is sent
    }
    line.push_back('\n');
    const std::vector<std::string> sockets = only ? std::vector<std::string>{*only} : BridgePaths::all();
    std::vector<Reply> replies;
    if (!(timeout > 0) || sockets.empty()) return replies;

    // Every host at once, so that the whole request takes at most the time-out.
    const auto now = Clock::now();
    const auto deadline =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    std::vector<Ask> asks(sockets.size());
    for (std::size_t k = 0; k < sockets.size(); ++k) {
        asks[k].path = sockets[k];
        start(asks[k], now);
    }
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Ask*> waiting;
        for (Ask& a : asks) {
            if (a.done) continue;
            fds.push_back({a.fd.get(), static_cast<short>(POLLIN | (a.sent < line.size() ? POLLOUT : 0)), 0});
            waiting.push_back(&a);
        }
        if (waiting.empty()) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            Ask& a = *waiting[k];
            const short revents = fds[k].revents;
            if ((revents & POLLOUT) && a.sent < line.size()) {
                const ssize_t w =
                    ::send(a.fd.get(), line.data() + a.sent, line.size() - a.sent, MSG_NOSIGNAL);
                if (w > 0)
                    a.sent += static_cast<std::size_t>(w);
                else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    a.done = true;
            }
            if (!a.done && (revents & (POLLIN | POLLHUP | POLLERR))) readReplies(a, id, chunk);
        }
    }
    for (Ask& a : asks) {
        if (a.reply)
            replies.push_back({a.path, std::move(*a.reply)});
        else if (!a.done)
            skipFromNowOn(a.file);  // connected, but no answer in time
    }
    return replies;
}

ChromeTabMatch tabFromJson(const nlohmann::json& tab, const std::string& socket) {
    ChromeTabMatch m;
    m.tabId = value<int>(tab, "tabId", 0);
    m.windowId = value<int>(tab, "windowId", 0);
    m.title = value<std::string>(tab, "title", "");
    m.url = value<std::string>(tab, "url", "");
    m.active = value<bool>(tab, "active", false);
    m.count = value<int>(tab, "count", 0);
    m.snippet = value<std::string>(tab, "snippet", "");
    m.socket = socket;
    m.index = optionalInt(tab, "index");
    m.tabCount = optionalInt(tab, "tabCount");
    m.windowNumber = optionalInt(tab, "windowNumber");
    m.sleeping = value<bool>(tab, "sleeping", false);
    return m;
}

SearchResult search(const std::string& query, bool wordStart, bool caseSensitive) {
    const auto replies = request(
        {{"type", "search"}, {"query", query}, {"wordStart", wordStart}, {"caseSensitive", caseSensitive}},
        1.5);
    SearchResult result;
    result.connected = !replies.empty();
    for (const Reply& r : replies) {
        auto tabs = r.reply.find("tabs");
        if (tabs == r.reply.end() || !tabs->is_array()) continue;
        for (const auto& t : *tabs)
            if (t.is_object()) result.tabs.push_back(tabFromJson(t, r.socket));
    }
    std::stable_sort(result.tabs.begin(), result.tabs.end(),
                     [](const ChromeTabMatch& a, const ChromeTabMatch& b) { return a.count > b.count; });
    return result;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            if (c == '=' && last && k >= 2) {
                ++pad;
                v[k] = 0;
                continue;
            }
            if (pad > 0) return std::nullopt;  // data after padding
            v[k] = base64Value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) |
                                (static_cast<std::uint32_t>(v[1]) << 12) |
                                (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> faviconBytes(const std::string& dataUrl) {
    if (dataUrl.rfind("data:image/", 0) != 0) return std::nullopt;
    const std::size_t comma = dataUrl.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto bytes = decodeBase64(dataUrl.substr(comma + 1));
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

std::optional<ChromeTabDetails> details(const ChromeTabMatch& match, const std::string& query, bool wordStart,
                                        bool caseSensitive, const ImageCheck& isImage) {
    const auto replies = request({{"type", "details"},
                                  {"tabId", match.tabId},
                                  {"query", query},
                                  {"wordStart", wordStart},
                                  {"caseSensitive", caseSensitive}},
                                 1.0, match.socket);
    if (replies.empty()) return std::nullopt;
    const nlohmann::json& r = replies.front().reply;
    auto context = r.find("context");
    if (context == r.end() || !context->is_string()) return std::nullopt;
    ChromeTabDetails d;
    d.context = context->get<std::string>();
    if (auto fav = r.find("favicon"); fav != r.end() && fav->is_string()) {
        d.favicon = faviconBytes(fav->get<std::string>());
        if (d.favicon && isImage && !isImage(*d.favicon)) d.favicon.reset();
    }
    if (auto pos = r.find("positions"); pos != r.end() && pos->is_array()) {
        const bool allNumbers =
            std::all_of(pos->begin(), pos->end(), [](const auto& p) { return p.is_number(); });
        if (allNumbers)
            for (const auto& p : *pos) d.positions.push_back(p.template get<double>());
    }
    d.count = value<int>(r, "count", match.count);
    return d;
}

void open(const ChromeTabMatch& match, const std::string& query) {
    nlohmann::json msg = {
        {"type", "open"}, {"tabId", match.tabId}, {"windowId", match.windowId}, {"query", query}};
    std::thread([msg = std::move(msg), socket = match.socket]() mutable {
        request(std::move(msg), 5.0, socket);
    }).detach();
}

bool isConnected() {
    return !request({{"type", "ping"}}, 0.5).empty();
}

}  // namespace zendrik::ChromeBridge
