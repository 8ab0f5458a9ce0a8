#pragma once

// The relocatable Zendrik.app folder (docs/packaging.md): bin/zendrik, its resources under share/
// and Info.json with the bundle's identifier and version.

#include <filesystem>
#include <optional>
#include <string>

namespace zendrik::AppBundle {

inline constexpr const char* folderName = "Zendrik.app";

// Whether `folder` holds an Info.json (a regular file) whose "CFBundleIdentifier" is ours.
bool isBundle(const std::filesystem::path& folder);
// The bundle `executable` belongs to: the folder two levels above it when it is one.
std::optional<std::filesystem::path> containing(const std::filesystem::path& executable);
// The running executable (/proc/self/exe, links resolved); empty when it cannot be read.
std::filesystem::path runningExecutable();
// The folder of the program's resources beside `executable`: <executable>/../../share, that is
// Zendrik.app/share in a bundle and /usr/share for /usr/bin/zendrik.
std::filesystem::path dataDir(const std::filesystem::path& executable);
// "CFBundleShortVersionString" of a bundle's Info.json; none when it cannot be read.
std::optional<std::string> version(const std::filesystem::path& bundle);

}  // namespace zendrik::AppBundle
