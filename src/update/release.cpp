/*
 * Turns a feed body into a Release, or into nothing when a needed field is missing or its address
 * is not https. The updater puts its feed address and each download through the same address
 * check.
 */
#include "update/release.h"

#include <nlohmann/json.hpp>

namespace zendrik {

bool isHttpsURL(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
    }
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f) return false;
    const std::string_view rest = url.substr(scheme.size());
    const std::size_t hostEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, hostEnd);
    // A host is needed; user information ("user@host") is refused, it only serves to mislead.
    return !authority.empty() && authority.front() != ':' && authority.find('@') == std::string_view::npos;
}

std::optional<Release> decodeRelease(std::string_view body) {
    // Malformed text gives a discarded value here instead of an exception, and that is not an
    // object.
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto version = j.find("version");
    const auto url = j.find("url");
    if (version == j.end() || !version->is_string() || url == j.end() || !url->is_string())
        return std::nullopt;
    Release r{version->get<std::string>(), url->get<std::string>(), {}};
    if (r.version.empty() || !isHttpsURL(r.url)) return std::nullopt;
    if (const auto notes = j.find("notes"); notes != j.end() && notes->is_string())
        r.notes = notes->get<std::string>();
    return r;
}

}  // namespace zendrik
