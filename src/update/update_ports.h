#pragma once

// What the updater needs from the system: HTTP, unpacking, signature checks, replacing the
// installed bundle, starting a process and showing alerts. The adapters live outside the core.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zendrik::update {

struct FetchResult {
    std::optional<std::string> body;  // none when the request failed
    std::string error;                // the failure's description
};

struct DownloadResult {
    std::optional<std::filesystem::path> file;  // a new private file; the caller removes it
    std::string error;                          // the failure's description, may be empty
};

class Http {
  public:
    virtual ~Http() = default;
    // GET `url` without any cache, with TLS certificates verified; gives up when nothing arrives for
    // `timeout`. `done` runs exactly once, on any thread. The HTTP status is not part of the result.
    virtual void fetch(const std::string& url, std::chrono::seconds timeout,
                       std::function<void(FetchResult)> done) = 0;
    // Downloads `url` into a new file that only this user can read; `done` runs exactly once, on
    // any thread.
    virtual void download(const std::string& url, std::function<void(DownloadResult)> done) = 0;
};

// Caps on what one archive may unpack to.
struct UnpackLimits {
    std::uint64_t maxBytes = std::uint64_t(1) << 30;  // all files together
    std::uint64_t maxEntries = 20000;
};

struct UnpackResult {
    std::filesystem::path folder;  // the new folder holding what was unpacked
    std::string error;             // empty on success; on failure nothing of the folder is left

    bool ok() const { return error.empty(); }
};

class Unpacker {
  public:
    virtual ~Unpacker() = default;
    // Unpacks a zip archive into a new folder that only this user can enter. Refuses entries with
    // absolute paths or "..", anything but folders and regular files, and archives beyond `limits`.
    virtual UnpackResult unpack(const std::filesystem::path& archive, const UnpackLimits& limits) const = 0;
};

class Signatures {
  public:
    virtual ~Signatures() = default;
    // Whether `signature` is a valid Ed25519 signature of `message` by `publicKey`.
    virtual bool verify(std::string_view message, std::span<const std::uint8_t> signature,
                        std::span<const std::uint8_t> publicKey) const = 0;
    // The SHA-256 of a file's contents in lower-case hex; empty when it cannot be read.
    virtual std::string sha256File(const std::filesystem::path& file) const = 0;
};

struct StageResult {
    std::filesystem::path staged;  // a copy beside the installed bundle, on its file system
    std::string error;             // empty on success

    bool ok() const { return error.empty(); }
};

class Replacer {
  public:
    virtual ~Replacer() = default;
    // Copies `replacement` into a new hidden folder beside `installed`.
    virtual StageResult stage(const std::filesystem::path& replacement,
                              const std::filesystem::path& installed) = 0;
    // Puts the staged copy in the place of `installed` by renames on one file system: the old
    // bundle stays until the new one is in place and is restored on failure, then it is removed.
    // Empty on success, else the failure's description.
    virtual std::string commit(const std::filesystem::path& staged,
                               const std::filesystem::path& installed) = 0;
    // Removes a staged copy that is not going to be used.
    virtual void discard(const std::filesystem::path& staged) = 0;
};

class Process {
  public:
    virtual ~Process() = default;
    // Starts `executable` (no arguments, this environment) once this process has ended and
    // `delay` has passed. False when it could not be arranged.
    virtual bool startAfterExit(const std::filesystem::path& executable, std::chrono::milliseconds delay) = 0;
    // Ends the application the normal way.
    virtual void quit() = 0;
};

struct Alert {
    std::string message;
    std::string informative;           // plain text
    std::vector<std::string> buttons;  // the first is the default
};

class Alerts {
  public:
    virtual ~Alerts() = default;
    // Brings the app forward and shows a modal alert; `chosen` gets the index of the button the
    // user chose (on the main queue).
    virtual void show(const Alert& alert, std::function<void(int)> chosen) = 0;
    // Shows `path` in the file manager.
    virtual void reveal(const std::filesystem::path& path) = 0;
};

}  // namespace zendrik::update
