#pragma once

#include <mutex>
#include <string>

#include "settings/settings_storage.h"

namespace zendrik {

// Settings in a JSON file: `<folder>/settings.json` for the app's domain and
// `<folder>/<domain>.json` for other domains (read only). The folder is created with mode 0700.
// Every save replaces the file atomically (temporary file in the same folder, fsync, rename, fsync
// of the folder), so a crash during a save leaves either the old or the new file. A file that
// cannot be read or parsed is moved aside as `settings.json.corrupt-<UTC timestamp>`, logged once,
// and reads as empty; so is anything but a regular file (a symbolic link, FIFO, device or folder),
// a file over 1 MiB and JSON nested more than 64 levels deep, none of which is read.
class FileSettingsStorage final : public SettingsStorage {
  public:
    explicit FileSettingsStorage(std::string folder);

    // `$XDG_CONFIG_HOME/zendrik`, or `$HOME/.config/zendrik`; empty when neither is usable.
    static std::string defaultFolder();

    nlohmann::json load() override;
    bool save(const nlohmann::json& values) override;
    nlohmann::json loadDomain(std::string_view domain) override;

    const std::string& folder() const { return folder_; }
    std::string path() const { return folder_ + "/settings.json"; }

  private:
    bool ensureFolder(std::string& error);

    std::mutex mutex_;
    std::string folder_;
    // Set when a bad file could not be moved aside: saving then would destroy it.
    bool keepBadFile_ = false;
};

}  // namespace zendrik
