#include "bridge/chrome_bridge.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <thread>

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

bool sendAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool isOwnReply(const nlohmann::json& j, long long id) {
    if (!j.is_object()) return false;
    auto it = j.find("id");
    if (it == j.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned()) return it->get<unsigned long long>() == static_cast<unsigned long long>(id);
    return it->get<long long>() == id;
}

std::optional<nlohmann::json> askOne(const std::string& path, const std::string& line, long long id,
                                     double timeout) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    const sockaddr_un addr = bridgeSocketAddress(path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Nobody listens there any more: the host has died and left its file behind.
        if (errno == ECONNREFUSED || errno == ENOENT) ::unlink(path.c_str());
        return std::nullopt;
    }
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout);
    tv.tv_usec = static_cast<suseconds_t>((timeout - std::floor(timeout)) * 1'000'000);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (!sendAll(fd.get(), line)) return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    std::string buffer;
    std::string chunk(kReadChunk, '\0');
    while (std::chrono::steady_clock::now() < deadline) {
        ssize_t r = ::recv(fd.get(), chunk.data(), chunk.size(), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        buffer.append(chunk.data(), static_cast<std::size_t>(r));
        std::size_t start = 0;
        for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
            auto j = nlohmann::json::parse(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                                           buffer.begin() + static_cast<std::ptrdiff_t>(nl), nullptr, false);
            if (!j.is_discarded() && isOwnReply(j, id)) return j;
        }
        buffer.erase(0, start);
    }
    return std::nullopt;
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
    if (!(timeout > 0)) return replies;
    for (const std::string& path : sockets) {
        if (auto reply = askOne(path, line, id, timeout)) replies.push_back({path, std::move(*reply)});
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
