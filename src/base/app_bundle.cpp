/*
 * Recognises an application folder by its Info.json and finds paths relative to an executable.
 * Identity and version both come from one guarded read that turns every failure into a JSON null,
 * so callers need only check for an object.
 */
#include "base/app_bundle.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/version.h"

namespace zendrik::AppBundle {
namespace fs = std::filesystem;

namespace {

// Info.json as an object; null when it is missing, not a regular file, too large or not JSON.
nlohmann::json info(const fs::path& folder) {
    std::error_code ec;
    const fs::path path = folder / "Info.json";
    // symlink_status does not follow links, so a linked Info.json is refused. If file_size fails
    // it returns the largest uintmax_t, which the 65536-byte limit also rejects.
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || fs::file_size(path, ec) > (1u << 16)) return {};
    std::ifstream in(path, std::ios::binary);
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    return j.is_object() ? j : nlohmann::json();
}

}  // namespace

bool isBundle(const fs::path& folder) {
    const nlohmann::json j = info(folder);
    // An absent identifier defaults to null, which never equals the string.
    return j.is_object() && j.value("CFBundleIdentifier", nlohmann::json()) == kBundleIdentifier;
}

std::optional<fs::path> containing(const fs::path& executable) {
    if (executable.empty()) return std::nullopt;
    const fs::path folder = executable.parent_path().parent_path();
    // For /opt/Zendrik.app/bin/zendrik the folder is /opt/Zendrik.app; a parent not named bin
    // fails before Info.json is read.
    if (executable.parent_path().filename() != "bin" || !isBundle(folder)) return std::nullopt;
    return folder;
}

fs::path runningExecutable() {
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

fs::path dataDir(const fs::path& executable) {
    return executable.parent_path().parent_path() / "share";
}

std::optional<std::string> version(const fs::path& bundle) {
    const nlohmann::json j = info(bundle);
    const auto v = j.is_object() ? j.find("CFBundleShortVersionString") : j.end();
    if (!j.is_object() || v == j.end() || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

}  // namespace zendrik::AppBundle
