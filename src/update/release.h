#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zendrik {

// One release announced by the feed.
struct Release {
    std::string version;
    std::string url;    // where the zip archive is downloaded from; always https
    std::string notes;  // release notes shown in the offer; may be empty

    bool operator==(const Release&) const = default;
};

// Why a downloaded update was not installed: `message` is shown to the user, `detail` only logged.
struct UpdateError {
    std::string message;
    std::string detail;
};

// Whether `url` is an absolute https address with a host.
bool isHttpsURL(std::string_view url);

// The release a feed body announces: a JSON object with the strings "version" and "url" (and
// optionally "notes"); other keys are ignored. A body that is not such an object, or whose url is
// not https, announces no release: code is never fetched over plain HTTP.
std::optional<Release> decodeRelease(std::string_view body);

}  // namespace zendrik
