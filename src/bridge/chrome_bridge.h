#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zendrik {

// One browser tab that holds the query, as the extension reported it.
struct ChromeTabMatch {
    int tabId = 0;
    int windowId = 0;
    std::string title;
    std::string url;
    bool active = false;
    int count = 0;
    std::string snippet;
    std::string socket;  // the host socket whose reply listed the tab; later requests go there only
    std::optional<int> index;
    std::optional<int> tabCount;
    std::optional<int> windowNumber;
    bool sleeping = false;
};

// What the preview shows of one tab.
struct ChromeTabDetails {
    std::string context;
    std::vector<double> positions;  // fractions 0...1 along the page
    int count = 0;
    // The icon's encoded bytes (PNG, ICO, ...); they are turned into an image where images are made.
    std::optional<std::vector<std::uint8_t>> favicon;
};

// Says whether bytes are an image the app can show (the desktop's image decoder).
using ImageCheck = std::function<bool(const std::vector<std::uint8_t>&)>;

// The app's side of the browser bridge. Every call blocks its thread while it waits for replies,
// never longer than its time-out; call from background threads only.
namespace ChromeBridge {

struct Reply {
    std::string socket;
    nlohmann::json reply;
};

// Sends `message` with a fresh "id" to `only`, or else to every socket of BridgePaths::all(), all at
// once, and returns the replies that came within `timeout` seconds, in socket order. Only sockets
// of this user with a listener of this user are asked; connecting never waits, and a host that does
// not answer in time (or whose backlog is full) is skipped for the next minute.
std::vector<Reply> request(nlohmann::json message, double timeout = 1.5,
                           const std::optional<std::string>& only = std::nullopt);

struct SearchResult {
    std::vector<ChromeTabMatch> tabs;  // most matches first; equal counts keep the hosts' order
    bool connected = false;            // at least one host answered
};
SearchResult search(const std::string& query, bool wordStart, bool caseSensitive);
template <class Options>
SearchResult search(const std::string& query, const Options& options) {
    return search(query, options.wordStart, options.caseSensitive);
}

std::optional<ChromeTabDetails> details(const ChromeTabMatch& match, const std::string& query, bool wordStart,
                                        bool caseSensitive, const ImageCheck& isImage);

// Returns at once; the request runs on a thread of its own.
void open(const ChromeTabMatch& match, const std::string& query);

// True when any host answers a ping.
bool isConnected();

// Turns one tab object of a "search" reply into a match; missing or mistyped keys take defaults.
ChromeTabMatch tabFromJson(const nlohmann::json& tab, const std::string& socket);
// The favicon bytes of a "data:image/...,BASE64" URL; nothing for other text or bad Base64.
std::optional<std::vector<std::uint8_t>> faviconBytes(const std::string& dataUrl);
// Strict Base64: any character outside the alphabet, or bad padding, fails.
std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text);

}  // namespace ChromeBridge

}  // namespace zendrik
