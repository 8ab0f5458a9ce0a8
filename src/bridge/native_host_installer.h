#pragma once

#include <string>
#include <vector>

namespace zendrik {

// Writes the native-messaging host manifest that points the browsers at this executable.
struct NativeHostInstaller {
    static constexpr const char* name = "app.zendrik.bridge";
    // The companion extension's fixed ID (from the public key in extension/manifest.json).
    static const std::vector<std::string>& extensionIDs();
    // Browser profile folders relative to $XDG_CONFIG_HOME, in the order they are served.
    static const std::vector<std::string>& browsers();

    // The manifest for `executable`: pretty-printed with sorted keys, so equal content gives equal bytes.
    static std::string manifest(const std::string& executable);

    // For the running executable under $XDG_CONFIG_HOME (default ~/.config). Never fails visibly.
    static void install();
    // For `executable` under `baseFolder`. Returns the manifest files written (unchanged ones are not).
    static std::vector<std::string> install(const std::string& executable, const std::string& baseFolder);
};

}  // namespace zendrik
