#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/scheduler.h"
#include "update/bundle_manifest.h"
#include "update/release.h"
#include "update/update_ports.h"

namespace zendrik {

class Settings;

// What a build and an installation tell the updater.
struct UpdaterConfig {
    // The release feed, an https address ending in "/linux/latest.json"; empty when the build has
    // none (then automatic checks do nothing and the user's check says it cannot check).
    std::string feedURL;
    // The running app's "CFBundleShortVersionString".
    std::string currentVersion = "0";
    // The key and identifier every update must be signed with.
    update::BundleTrust trust;
    // The Zendrik.app folder the running executable belongs to; none when it runs from elsewhere
    // (a build tree), so there is nothing to replace.
    std::optional<std::filesystem::path> installedBundle;
    // Installed by the system's package manager: never replaced, updates come from there.
    bool packageManaged = false;
    update::UnpackLimits limits;
    std::chrono::seconds firstCheckDelay{30};
    std::chrono::seconds checkInterval{6 * 60 * 60};
    std::chrono::seconds feedTimeout{20};
};

// The adapters the updater works through; they outlive the updater and every background job it
// started.
struct UpdatePorts {
    update::Http& http;
    update::Unpacker& unpacker;
    update::Signatures& signatures;
    update::Replacer& replacer;
    update::Process& process;
    update::Alerts& alerts;
};

// An unpacked and verified update, or why it was refused.
struct PreparedUpdate {
    std::filesystem::path app;  // the unpacked Zendrik.app
    std::optional<UpdateError> error;

    bool ok() const { return !error; }
};

// Keeps the app current: checks the release feed (30 s after start, then every 6 hours, and when
// the user asks), offers a newer release, downloads it, accepts it only when it is signed by us and
// really newer, replaces the installed bundle and restarts. Lives on the main queue: every change
// of `available` and `installing` and every alert happen there; network completions, unpacking
// and checking run elsewhere.
class Updater {
  public:
    static constexpr std::string_view bundleID = "app.zendrik.linux";
    static constexpr std::string_view appFolderName = "Zendrik.app";

    Updater(UpdatePorts ports, Settings& settings, Scheduler& scheduler, UpdaterConfig config);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The instance the application installed (set once at start-up).
    static Updater& shared();
    static bool hasShared();
    static void setShared(Updater* updater);

    // Schedules the automatic checks; once.
    void start();
    // One check of the feed; `userInitiated` when the user asked from the menu.
    void check(bool userInitiated);
    // While held (a search is open), the offer of an automatic check waits: it would take the
    // keyboard from the search bar. It is shown when the hold ends. What the user asked for from
    // the menu is shown at once.
    void holdOffers(bool held);
    bool offersHeld() const { return offersHeld_; }
    // Downloads, verifies and installs `release`.
    void install(const Release& release);
    // The status menu's update item: "Check for Updates…", or "Install Update %@…" once a check
    // found a newer release; choosing it installs that release, else checks.
    std::string updateItemTitle() const;
    void updateItemChosen();

    // The newer release the last completed check found.
    const std::optional<Release>& available() const { return available_; }
    // A download or installation is under way; checks and further installs are refused.
    bool installing() const { return installing_; }
    const UpdaterConfig& config() const { return config_; }

    // Whether version `a` is newer than `b`: pieces between dots compared as numbers (a piece that
    // is not a number counts as 0, a missing piece as 0).
    static bool isNewer(std::string_view a, std::string_view b);
    // Unpacks a downloaded archive and verifies it: it must hold Zendrik.app at its top, signed by
    // us, of a version newer than the running one. On failure nothing of it is left.
    static PreparedUpdate prepare(const std::filesystem::path& zip, const update::Unpacker& unpacker,
                                  const update::Signatures& signatures, const UpdaterConfig& config);
    PreparedUpdate prepare(const std::filesystem::path& zip) const;
    // Whether an app bundle carries our signature over exactly its files (see bundle_manifest.h);
    // `why` gets the reason when it does not.
    static bool isSignedByUs(const std::filesystem::path& app, const update::Signatures& signatures,
                             const update::BundleTrust& trust, std::string* why = nullptr);
    bool isSignedByUs(const std::filesystem::path& app) const;
    // Replaces the installed bundle with the unpacked app and restarts from it.
    void swapAndRestart(const std::filesystem::path& app, const Release& release);

  private:
    void finishCheck(const std::optional<Release>& release, bool userInitiated);
    void offer(const Release& release);
    void offerOnce(const Release& release);
    void finishInstall(const PreparedUpdate& prepared, const Release& release);
    void finishSwap(const std::string& error, const std::filesystem::path& app, const Release& release);
    void scheduleRepeat();
    void alert(const std::string& message, const std::string& informative = {});
    std::weak_ptr<Updater*> weak() const { return self_; }

    UpdatePorts ports_;
    Settings& settings_;
    Scheduler& scheduler_;
    const UpdaterConfig config_;
    std::optional<Release> available_;
    bool installing_ = false;
    bool started_ = false;
    bool offersHeld_ = false;
    std::optional<Release> heldOffer_;
    WorkItemPtr firstCheck_;
    WorkItemPtr timer_;
    std::shared_ptr<Updater*> self_;
};

}  // namespace zendrik
