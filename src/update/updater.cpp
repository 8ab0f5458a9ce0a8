/*
 * Drives an update from a check of the feed to a restart in the new bundle: check and finishCheck
 * find a release, offer asks the user, install downloads it, prepare unpacks and verifies it,
 * swapAndRestart puts it in place and finishSwap restarts or reports the failure. State changes
 * happen on the main queue; the slow work runs elsewhere on captured copies and port references
 * and posts its result back. A weak token tells those late callbacks whether the updater still
 * exists. installing_ is set from the download until the app quits, and a failure on the way
 * clears it.
 */
#include "update/updater.h"

#include <atomic>
#include <system_error>

#include "base/app_bundle.h"
#include "base/l10n.h"
#include "base/log.h"
#include "settings/settings.h"

namespace zendrik {

namespace fs = std::filesystem;

namespace {

// Not owned: setShared stores the pointer and the destructor of that same instance clears it.
std::atomic<Updater*> installed{nullptr};

constexpr const char* packageManagerText =
    "This copy of Zendrik was installed by the system's package manager. Update it there.";

// One piece of a version as a number written without leading zeros; "0" when it is not a number.
std::string_view numberOf(std::string_view piece) {
    if (piece.empty()) return "0";
    for (char c : piece)
        if (c < '0' || c > '9') return "0";
    // "007" becomes "7" and "000" becomes "0", the form compareNumbers relies on. A mixed piece
    // such as "3-beta" has already counted as "0" above.
    const std::size_t first = piece.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : piece.substr(first);
}

// The pieces are views into `version`, which must outlive them. Empty pieces are dropped, so
// "1..2" gives 1 and 2.
std::vector<std::string_view> piecesOf(std::string_view version) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= version.size()) {
        const std::size_t end = std::min(version.find('.', start), version.size());
        if (end > start) out.push_back(numberOf(version.substr(start, end - start)));
        // After the last piece end equals the size, so start moves one past it and the loop ends.
        start = end + 1;
    }
    return out;
}

// Compares numbers of any length given as digits without leading zeros.
int compareNumbers(std::string_view a, std::string_view b) {
    // Without leading zeros the longer number is the larger one: "10" beats "9", which plain text
    // order would reverse. Nothing is converted, so no length can overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

}  // namespace

// self_ holds only a pointer to this object and does not keep it alive. Callbacks lock it on the
// main queue, where the updater lives, so it cannot go away while one of them runs.
Updater::Updater(UpdatePorts ports, Settings& settings, Scheduler& scheduler, UpdaterConfig config)
    : ports_(ports),
      settings_(settings),
      scheduler_(scheduler),
      config_(std::move(config)),
      self_(std::make_shared<Updater*>(this)) {}

Updater::~Updater() {
    if (firstCheck_) firstCheck_->cancel();
    if (timer_) timer_->cancel();
    // Clears the shared pointer only if it still names this instance; another one set in the
    // meantime stays. The exchange needs a variable of its own because it writes the found value
    // back on a mismatch.
    Updater* me = this;
    installed.compare_exchange_strong(me, nullptr);
}

// Dereferences without a check, so setShared must have come first; hasShared tells.
Updater& Updater::shared() {
    return *installed.load();
}

bool Updater::hasShared() {
    return installed.load() != nullptr;
}

void Updater::setShared(Updater* updater) {
    installed.store(updater);
}

bool Updater::isNewer(std::string_view a, std::string_view b) {
    const auto pa = piecesOf(a);
    const auto pb = piecesOf(b);
    // The shorter version is filled up with zeros: "1.2" and "1.2.0" are equal, so neither is
    // newer. "1.10" against "1.9" is decided at the second piece, where 10 is larger.
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::string_view x = i < pa.size() ? pa[i] : "0";
        const std::string_view y = i < pb.size() ? pb[i] : "0";
        if (const int c = compareNumbers(x, y); c != 0) return c > 0;
    }
    return false;
}

void Updater::start() {
    // A second run would overwrite the two handles that the destructor cancels.
    if (started_) return;
    started_ = true;
    auto self = weak();
    firstCheck_ = scheduler_.postMainAfter(config_.firstCheckDelay, [self] {
        if (auto u = self.lock()) (*u)->check(false);
    });
    scheduleRepeat();
}

void Updater::scheduleRepeat() {
    auto self = weak();
    // Each timer fires once, so the callback sets the next one before it checks. The chain goes on
    // even when check returns early, and automatic checks resume at the next tick once the setting
    // is turned on again.
    timer_ = scheduler_.postMainAfter(config_.checkInterval, [self] {
        if (auto u = self.lock()) {
            (*u)->scheduleRepeat();
            (*u)->check(false);
        }
    });
}

void Updater::check(bool userInitiated) {
    if (!userInitiated && !settings_.autoUpdate()) return;
    if (installing_) return;
    if (!isHttpsURL(config_.feedURL)) {
        // A build without a release feed (a developer's) never asks anybody.
        if (userInitiated)
            alert(L("This build of Zendrik has no release feed, so it can't check for updates."));
        return;
    }
    auto self = weak();
    // The completion may run on any thread, perhaps after the updater is gone, so it captures the
    // scheduler itself and touches no member.
    Scheduler& scheduler = scheduler_;
    ports_.http.fetch(config_.feedURL, config_.feedTimeout,
                      [self, &scheduler, userInitiated](update::FetchResult r) {
                          std::optional<Release> release;
                          if (r.body) release = decodeRelease(*r.body);
                          if (!r.body) logLine("Zendrik: update check failed: " + r.error);
                          scheduler.postMain([self, release, userInitiated] {
                              if (auto u = self.lock()) (*u)->finishCheck(release, userInitiated);
                          });
                      });
}

void Updater::finishCheck(const std::optional<Release>& release, bool userInitiated) {
    if (release && isNewer(release->version, config_.currentVersion)) {
        // Set before any return below, so the menu item can name the release even when the offer
        // is held or was shown before.
        available_ = release;
        // An installation may have begun while this check was under way; no alert then interrupts
        // it.
        if (installing_) return;
        if (userInitiated) {
            // The user sees it now: an automatic offer of it held back is done with.
            if (heldOffer_ && heldOffer_->version == release->version) {
                // The result is ignored: the call marks the version as offered, so a later
                // automatic check does not show it again.
                settings_.once("update." + release->version);
                heldOffer_.reset();
            }
            offer(*release);
        } else if (offersHeld_) {
            logDebug("Zendrik: update " + release->version + " offered once the search closes");
            heldOffer_ = release;
        } else {
            offerOnce(*release);
        }
        return;
    }
    // A failed check arrives here too, with no release, and the menu item goes back to checking.
    available_.reset();
    if (!userInitiated) return;
    if (!release)
        alert(L("Couldn't check for updates. Please try again later."));
    else
        alert(L("Zendrik %@ is the latest version.", config_.currentVersion));
}

void Updater::holdOffers(bool held) {
    offersHeld_ = held;
    if (held || !heldOffer_) return;
    // A copy, because the reset destroys the held release before it is offered.
    const Release release = *heldOffer_;
    heldOffer_.reset();
    // Only what is still the newest release found, and nothing while an installation runs.
    if (installing_ || !available_ || available_->version != release.version) return;
    offerOnce(release);
}

void Updater::offerOnce(const Release& release) {
    // An automatic check offers each version in an alert once; the menu keeps offering it.
    if (settings_.once("update." + release.version)) offer(release);
}

void Updater::offer(const Release& release) {
    std::string informative = release.notes.empty() ? std::string() : release.notes + "\n\n";
    informative += L("You have version %@.", config_.currentVersion);
    if (config_.packageManaged) {
        ports_.alerts.show({L("Zendrik %@ is available", release.version),
                            informative + "\n\n" + L(packageManagerText),
                            {L("OK")}},
                           [](int) {});
        return;
    }
    auto self = weak();
    ports_.alerts.show(
        {L("Zendrik %@ is available", release.version), informative, {L("Install and Restart"), L("Later")}},
        [self, release](int chosen) {
            // Button 0 is "Install and Restart". The release was captured by value, so what gets
            // installed is what the alert named, even if a later check changed available_.
            if (auto u = self.lock(); u && chosen == 0) (*u)->install(release);
        });
}

std::string Updater::updateItemTitle() const {
    return available_ ? L("Install Update %@…", available_->version) : L("Check for Updates…");
}

void Updater::updateItemChosen() {
    if (available_)
        install(*available_);
    else
        check(true);
}

void Updater::install(const Release& release) {
    if (installing_) return;
    if (config_.packageManaged) {
        // Never replace what the package manager owns: say where the update comes from instead.
        offer(release);
        return;
    }
    // Decoded releases have passed this test already; it covers a caller that passes a release of
    // its own.
    if (!isHttpsURL(release.url)) return;
    installing_ = true;
    logLine("Zendrik: downloading update " + release.version);
    auto self = weak();
    Scheduler& scheduler = scheduler_;
    const update::Unpacker& unpacker = ports_.unpacker;
    const update::Signatures& signatures = ports_.signatures;
    // The jobs hold copies: the updater may be gone when they run.
    ports_.http.download(release.url, [self, &scheduler, &unpacker, &signatures, config = config_,
                                       release](update::DownloadResult d) {
        // The completion may be on a network thread, so unpacking and hashing move to a background
        // job.
        scheduler.postBackground([self, &scheduler, &unpacker, &signatures, config, release, d] {
            PreparedUpdate prepared;
            if (!d.file) {
                prepared.error =
                    UpdateError{d.error.empty() ? L("The download failed.") : d.error, "download failed"};
            } else {
                prepared = prepare(*d.file, unpacker, signatures, config);
                std::error_code ec;
                // The archive is the caller's to remove and is not needed again, whether prepare
                // accepted it or not.
                fs::remove(*d.file, ec);
            }
            scheduler.postMain([self, prepared, release] {
                if (auto u = self.lock()) (*u)->finishInstall(prepared, release);
            });
        });
    });
}

void Updater::finishInstall(const PreparedUpdate& prepared, const Release& release) {
    if (prepared.ok()) {
        // installing_ stays set here, since the swap is still part of the same installation.
        swapAndRestart(prepared.app, release);
        return;
    }
    installing_ = false;
    logLine("Zendrik: update " + release.version + " refused: " + prepared.error->detail);
    alert(L("The update couldn't be installed: %@", prepared.error->message));
}

// Static, with all it needs passed in, so it can run in the background without an updater. On
// success the unpacked folder is left for the caller; after unpacking, each refusal goes through
// `refuse`, which deletes it.
PreparedUpdate Updater::prepare(const fs::path& zip, const update::Unpacker& unpacker,
                                const update::Signatures& signatures, const UpdaterConfig& config) {
    const update::UnpackResult unpacked = unpacker.unpack(zip, config.limits);
    if (!unpacked.ok())
        return {{},
                UpdateError{L("The download couldn't be unpacked."), "unpacking failed: " + unpacked.error}};
    auto refuse = [&](const std::string& message, const std::string& detail) {
        std::error_code ec;
        fs::remove_all(unpacked.folder, ec);
        return PreparedUpdate{{}, UpdateError{message, detail}};
    };
    const fs::path app = unpacked.folder / appFolderName;
    std::error_code ec;
    // symlink_status does not follow links, so a link named Zendrik.app is refused even if it
    // leads to a folder. A missing entry fails the same test.
    if (!fs::is_directory(fs::symlink_status(app, ec)))
        return refuse(L("The download couldn't be unpacked."),
                      "no Zendrik.app folder at the top of the archive");
    std::string why;
    if (!isSignedByUs(app, signatures, config.trust, &why))
        return refuse(L("The download isn't signed by Zendrik."), why);
    // Taken from the bundle that just passed the signature check, not from the feed, so a feed
    // announcing "2.0" cannot bring in an older signed app. A bundle without a version counts as
    // "0", which is newer than nothing.
    const std::string version = AppBundle::version(app).value_or("0");
    if (!isNewer(version, config.currentVersion))
        return refuse(L("The download isn't a newer version."),
                      "version " + version + " is not newer than " + config.currentVersion);
    return {app, std::nullopt};
}

PreparedUpdate Updater::prepare(const fs::path& zip) const {
    return prepare(zip, ports_.unpacker, ports_.signatures, config_);
}

bool Updater::isSignedByUs(const fs::path& app, const update::Signatures& signatures,
                           const update::BundleTrust& trust, std::string* why) {
    std::string reason = update::checkBundle(app, trust, signatures);
    if (why) *why = reason;
    return reason.empty();
}

bool Updater::isSignedByUs(const fs::path& app) const {
    return isSignedByUs(app, ports_.signatures, config_.trust);
}

// `app` must sit directly in a folder made for it alone, as prepare leaves it, because success
// deletes its parent folder.
void Updater::swapAndRestart(const fs::path& app, const Release& release) {
    if (!config_.installedBundle) {
        finishSwap("this copy of Zendrik does not run from an installed Zendrik.app", app, release);
        return;
    }
    const fs::path installed = *config_.installedBundle;
    auto self = weak();
    Scheduler& scheduler = scheduler_;
    update::Replacer& replacer = ports_.replacer;
    const update::Signatures& signatures = ports_.signatures;
    const update::BundleTrust trust = config_.trust;
    // Copying and checking take a moment: off the main queue.
    scheduler_.postBackground([self, &scheduler, &replacer, &signatures, trust, installed, app, release] {
        std::string error;
        const update::StageResult staged = replacer.stage(app, installed);
        std::string why;
        if (!staged.ok()) {
            error = "copying next to " + installed.string() + " failed: " + staged.error;
        } else if (!isSignedByUs(staged.staged, signatures, trust, &why)) {
            // What is put in place is what was checked: the copy is checked again.
            replacer.discard(staged.staged);
            error = "the copy next to the installed app does not check: " + why;
        } else {
            error = replacer.commit(staged.staged, installed);
        }
        // On failure the unpacked app is kept, since finishSwap shows it to the user for
        // installing by hand.
        if (error.empty()) {
            std::error_code ec;
            fs::remove_all(app.parent_path(), ec);
        }
        scheduler.postMain([self, error, app, release] {
            if (auto u = self.lock()) (*u)->finishSwap(error, app, release);
        });
    });
}

void Updater::finishSwap(const std::string& error, const fs::path& app, const Release& release) {
    if (!error.empty()) {
        installing_ = false;
        logLine("Zendrik: update " + release.version + " not put in place: " + error);
        ports_.alerts.reveal(app);
        alert(L("Drag the new Zendrik into your Applications folder to finish the update."), app.string());
        return;
    }
    // installedBundle has a value here: without one, swapAndRestart passes an error and the branch
    // above returns. The path is that of the old bundle, where the new one now stands.
    const fs::path executable = *config_.installedBundle / "bin" / "zendrik";
    logLine("Zendrik: updated to " + release.version + "; restarting");
    if (!ports_.process.startAfterExit(executable, std::chrono::seconds(1)))
        logLine("Zendrik: could not arrange the restart; start " + executable.string() + " again");
    // Quits even when no restart could be arranged, as the bundle on disk is already the new one;
    // installing_ stays set until the end.
    ports_.process.quit();
}

void Updater::alert(const std::string& message, const std::string& informative) {
    ports_.alerts.show({message, informative, {L("OK")}}, [](int) {});
}

}  // namespace zendrik
