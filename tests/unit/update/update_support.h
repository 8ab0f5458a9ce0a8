/*
 * Writes small app bundles to disk, signs them with libsodium, and stands in for the updater's
 * ports. A bundle from makeBundle goes through signBundle, which hashes its files and stores the
 * signed list beside them. FakeHttp and FakeAlerts park the callbacks they get until the test
 * answers, so the test decides when each step goes on. FakeUnpacker and FakeReplacer do real
 * copies and renames inside the test's folder, while FakeProcess just records what it was asked.
 */
#pragma once

// Helpers of the updater's tests: temporary folders, bundles signed like
// scripts/make-update-archive signs them, and fakes of the updater's ports.

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/bundle_manifest.h"
#include "update/update_ports.h"

namespace zendrik::update::testing {

namespace fs = std::filesystem;

// A new folder under the temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zendrik-update-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so the pattern has to be
        // a mutable string and path_ is taken from it after the call.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // With an error_code a failed removal doesn't throw; an exception leaving a destructor
        // would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Two copies would own the same folder, and the first one destroyed would delete it under the
    // other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline void writeFile(const fs::path& file, const std::string& contents, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(file.parent_path());
    // The unnamed stream is closed at the end of this statement, so the contents are on file
    // before the mode is set. An existing file is replaced, not appended to.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
    fs::permissions(file, mode);
}

// A file that can't be opened gives an empty string rather than an error; FakeUnpacker counts on
// this for a missing archive.
inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An Ed25519 key pair. The development key's private half is the seed in its PEM file (the last
// 32 bytes of the PKCS#8 structure).
struct KeyPair {
    // Both vectors get their full size up front because libsodium writes through data() and can't
    // grow them.
    std::vector<std::uint8_t> publicKey = std::vector<std::uint8_t>(crypto_sign_PUBLICKEYBYTES);
    std::vector<std::uint8_t> secretKey = std::vector<std::uint8_t>(crypto_sign_SECRETKEYBYTES);

    // The seed must hold at least 32 bytes, since libsodium reads that many without knowing the
    // vector's size. The same seed gives the same pair. sodium_init returns 1 when it has run
    // before, so just a negative result is a failure.
    static KeyPair fromSeed(const std::vector<std::uint8_t>& seed) {
        if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
        KeyPair k;
        crypto_sign_seed_keypair(k.publicKey.data(), k.secretKey.data(), seed.data());
        return k;
    }
    static KeyPair generate() {
        if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
        KeyPair k;
        crypto_sign_keypair(k.publicKey.data(), k.secretKey.data());
        return k;
    }
    // Joins the base64 lines between the "-----" lines and decodes them in one go. The buffer is
    // as long as the text, which is more than enough because four characters decode to at most
    // three bytes. The check for 32 bytes keeps the subtraction below inside the buffer: 48
    // decoded bytes give the seed at 16 to 47, and a file that can't be opened ends in the
    // exception.
    static KeyPair development() {
        std::ifstream in(std::string(ZENDRIK_TEST_DATA) + "/update/development-key.pem");
        std::string line, body;
        while (std::getline(in, line))
            if (!line.starts_with("-----")) body += line;
        std::vector<std::uint8_t> der(body.size());
        std::size_t length = 0;
        if (sodium_base642bin(der.data(), der.size(), body.c_str(), body.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0 ||
            length < 32)
            throw std::runtime_error("cannot read the development key");
        return fromSeed(std::vector<std::uint8_t>(der.begin() + static_cast<long>(length) - 32,
                                                  der.begin() + static_cast<long>(length)));
    }
    // The signature covers the exact bytes of `message` and is kept apart from them, so the caller
    // has to store that same text unchanged.
    std::string sign(const std::string& message) const {
        std::vector<std::uint8_t> sig(crypto_sign_BYTES);
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secretKey.data());
        return toHex(sig);
    }
};

inline std::string sha256Of(const std::string& data) {
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return toHex(digest);
}

// What goes into a signed manifest; tests change it to make bad ones.
struct ManifestOptions {
    // Matches the identifier makeBundle puts into Info.json; a test that changes it gets a
    // manifest that disagrees with the bundle.
    std::string bundleID = "app.zendrik.linux";
    std::string keyID;  // empty: the signer's
    int format = 1;
};

// Writes Manifest.json for every regular file of `app`, signed by `key`.
inline void signBundle(const fs::path& app, const KeyPair& key, const ManifestOptions& options = {}) {
    // Made an array explicitly, so a folder without files is written as [] and not as null.
    nlohmann::json files = nlohmann::json::array();
    // Directory iteration has no fixed order, so the paths are collected and sorted first to list
    // the same files in the same order. The manifest itself is skipped, which lets a bundle be
    // signed again.
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(app))
        if (e.is_regular_file() && e.path().filename() != manifestFileName) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
        // Four octal digits and the terminator fit easily; the mask drops everything but the
        // permission bits, so an executable gives "0755" and a plain file "0644".
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(fs::status(p).permissions()) & 0777u);
        files.push_back({{"path", p.lexically_relative(app).generic_string()},
                         {"mode", mode},
                         {"sha256", sha256Of(readFile(p))}});
    }
    const nlohmann::json manifest = {
        {"format", options.format},
        {"CFBundleIdentifier", options.bundleID},
        {"keyID", options.keyID.empty() ? keyIDFor(key.publicKey) : options.keyID},
        {"files", files}};
    // The list is turned into text once, and that text is both signed and stored as a JSON string.
    // Nested as an object it could be formatted differently later, and the signature would no
    // longer fit. A file changed after this point no longer matches its hash.
    const std::string text = manifest.dump(1);
    writeFile(app / std::string(manifestFileName),
              nlohmann::json({{"signed", text}, {"signature", key.sign(text)}}).dump());
}

// A small bundle of version `version`: bin/zendrik, Info.json and a resource.
inline fs::path makeBundle(const fs::path& parent, const std::string& version) {
    // Returns the app folder, not `parent`: signBundle needs the first, while an archive is made
    // of the second. The bundle has no manifest until signBundle runs.
    const fs::path app = parent / "Zendrik.app";
    writeFile(app / "bin/zendrik", "#!/bin/sh\necho " + version + "\n", fs::perms(0755));
    writeFile(app / "Info.json", nlohmann::json({{"CFBundleShortVersionString", version},
                                                 {"CFBundleIdentifier", "app.zendrik.linux"}})
                                     .dump());
    writeFile(app / "share/zendrik/extension/manifest.json", "{}\n");
    return app;
}

// ---- fakes of the ports ----

class FakeHttp final : public Http {
  public:
    // A request waits here with its callback until the test answers it.
    struct Fetch {
        std::string url;
        std::chrono::seconds timeout;
        std::function<void(FetchResult)> done;
    };
    struct Download {
        std::string url;
        std::function<void(DownloadResult)> done;
    };
    void fetch(const std::string& url, std::chrono::seconds timeout,
               std::function<void(FetchResult)> done) override {
        fetches.push_back({url, timeout, std::move(done)});
    }
    void download(const std::string& url, std::function<void(DownloadResult)> done) override {
        downloads.push_back({url, std::move(done)});
    }
    // Answers the oldest pending fetch with `body` (none: a failed request).
    void answer(std::optional<std::string> body, std::string error = "timed out") {
        // Taken off the queue before the callback runs, because the callback may send a new
        // request into the same queue. At least one fetch must be pending.
        Fetch f = std::move(fetches.front());
        fetches.pop_front();
        // Asking `body` after the move still works, since a moved-from optional stays engaged: an
        // answer gets an empty error and a failure gets `error`.
        f.done({std::move(body), body ? std::string() : std::move(error)});
    }
    void finishDownload(DownloadResult result) {
        // Works like answer: a download must be pending, and it leaves the queue before its
        // callback runs.
        Download d = std::move(downloads.front());
        downloads.pop_front();
        d.done(std::move(result));
    }
    std::deque<Fetch> fetches;
    std::deque<Download> downloads;
    // Counts the requests still waiting, not those ever sent, so it drops with each answer.
    int fetchCount() const { return static_cast<int>(fetches.size()); }
};

// "Unpacks" by copying a prepared folder into a new one under `base`.
class FakeUnpacker final : public Unpacker {
  public:
    explicit FakeUnpacker(fs::path base) : base_(std::move(base)) {}
    UnpackResult unpack(const fs::path& archive, const UnpackLimits&) const override {
        // Failed calls count too, so the first call of a test is the one that may create
        // "unpacked-1". The counter is mutable because the port's method is const.
        ++calls;
        const std::string from = readFile(archive);  // the archive names the folder to copy
        if (from.empty() || !fs::is_directory(from)) return {{}, "not a zip archive"};
        const fs::path folder = base_ / ("unpacked-" + std::to_string(calls));
        fs::create_directories(folder);
        // Copies what is inside `from`, so a Zendrik.app directly in it ends up directly in the
        // new folder.
        fs::copy(from, folder, fs::copy_options::recursive);
        return {folder, {}};
    }
    mutable int calls = 0;

  private:
    fs::path base_;
};

// Puts bundles in place with real file operations. Setting stageError or commitError makes that
// step fail before it touches the disk.
class FakeReplacer final : public Replacer {
  public:
    StageResult stage(const fs::path& replacement, const fs::path& installed) override {
        staged.push_back(replacement);
        if (!stageError.empty()) return {{}, stageError};
        // Staged beside the installed bundle, so the rename in commit stays within one folder. A
        // copy left from an earlier attempt is removed first, or the two would be merged.
        const fs::path to = installed.parent_path() / ".staged";
        fs::remove_all(to);
        fs::copy(replacement, to, fs::copy_options::recursive);
        // Runs after the copy, so the staged files change while the unpacked source stays as it
        // was.
        if (tamper) tamper(to);
        return {to, {}};
    }
    std::string commit(const fs::path& from, const fs::path& installed) override {
        // Leaves before the removal below, so a failed commit keeps the installed bundle.
        if (!commitError.empty()) return commitError;
        // A folder can't be renamed over one that has files in it, so the old bundle goes first.
        fs::remove_all(installed);
        fs::rename(from, installed);
        ++commits;
        return {};
    }
    void discard(const fs::path& staged) override { fs::remove_all(staged); }

    std::vector<fs::path> staged;
    int commits = 0;
    std::string stageError;
    std::string commitError;
    std::function<void(const fs::path&)> tamper;  // changes the staged copy
};

// Starts and ends nothing: it keeps each requested path, the latest delay and the number of quits.
class FakeProcess final : public Process {
  public:
    bool startAfterExit(const fs::path& executable, std::chrono::milliseconds delay) override {
        started.push_back(executable);
        this->delay = delay;
        return true;
    }
    void quit() override { ++quits; }
    std::vector<fs::path> started;
    std::chrono::milliseconds delay{0};
    int quits = 0;
};

class FakeAlerts final : public Alerts {
  public:
    struct Shown {
        Alert alert;
        std::function<void(int)> chosen;
    };
    void show(const Alert& alert, std::function<void(int)> chosen) override {
        shown.push_back({alert, std::move(chosen)});
    }
    void reveal(const fs::path& path) override { revealed.push_back(path); }
    // Chooses button `index` of the newest alert.
    void choose(int index) {
        // Removed before the callback runs, because the callback may show another alert, which
        // then stays as the newest. There must be an open alert, as for last().
        Shown s = std::move(shown.back());
        shown.pop_back();
        s.chosen(index);
    }
    const Alert& last() const { return shown.back().alert; }
    std::vector<Shown> shown;
    std::vector<fs::path> revealed;
};

}  // namespace zendrik::update::testing
