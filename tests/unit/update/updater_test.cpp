/*
 * Runs the real Updater against the fakes, with real signature checks on real files. A typical
 * test starts a check, answers the fetch, lets the scheduler settle and then looks at the alert;
 * an installation goes on with a button, a finished download and another settle. The fixture gives
 * each test its own folder holding an installed, signed version 1.0. Since the fakes' queues hold
 * just what is still unanswered, an empty queue or alert list shows that the updater did nothing
 * more.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include "base/app_bundle.h"
#include "base/l10n.h"
#include "fakes/fake_scheduler.h"
#include "platform/update/sodium_signatures.h"
#include "settings/settings.h"
#include "update_support.h"

namespace zendrik {
namespace {

using namespace update::testing;
using update::DownloadResult;

constexpr const char* feed = "https://updates.example/linux/latest.json";
// Newer than the fixture's 1.0, with an https address and notes, so it is a release the updater
// accepts.
constexpr const char* release2 =
    R"({"version":"2.0","url":"https://updates.example/Zendrik-2.0.zip","notes":"Faster scans."})";

// The order of the members matters: `installed` is built from `dir` and `key`, and `unpacker` from
// `dir`, so those come first. The updater is declared after its ports and the scheduler and so is
// destroyed before them. The constructor can call make() because its body runs once the members
// exist.
class UpdaterTest : public ::testing::Test {
  protected:
    UpdaterTest() { make(); }

    // Trusts the key that signed the installed bundle, so what signedRelease makes with `key` is
    // accepted and what it makes with another key is not.
    UpdaterConfig config() {
        UpdaterConfig c;
        c.feedURL = feed;
        c.currentVersion = "1.0";
        c.trust = {key.publicKey, "app.zendrik.linux"};
        c.installedBundle = installed;
        return c;
    }
    // Destroys the old updater before building the next on the same fakes, settings and scheduler.
    // That is what lets a test stand in for a restart of the app: stored settings carry over, the
    // updater's own state doesn't. Without an argument it uses config().
    void make(std::optional<UpdaterConfig> c = std::nullopt) {
        updater.reset();
        updater =
            std::make_unique<Updater>(UpdatePorts{http, unpacker, signatures, replacer, process, alerts},
                                      settings, scheduler, c ? *c : config());
    }
    // A downloaded "archive" the fake unpacker turns into a copy of `folder`.
    fs::path archiveOf(const fs::path& folder) {
        // The file holds nothing but the folder's path, which FakeUnpacker reads back.
        // signedRelease shares the counter, so one test can make several of both without reusing a
        // name.
        const fs::path zip = dir / ("download-" + std::to_string(++archives) + ".zip");
        writeFile(zip, folder.string());
        return zip;
    }
    // A signed bundle of `version` in a folder of its own (as the archive would hold it).
    fs::path signedRelease(const std::string& version, const KeyPair& by) {
        // Returns the folder around Zendrik.app, because the updater expects the app at the top of
        // the unpacked archive.
        const fs::path top = dir / ("release-" + std::to_string(++archives));
        signBundle(makeBundle(top, version), by);
        return top;
    }
    // Uses the user's check, so the offer appears even if the version was shown before. No alert
    // may be open beforehand, or the count below fails; tests that loop clear the list first. It
    // ends with one download pending and the updater installing. A failed ASSERT leaves this
    // helper, not the test that called it.
    void offerAndAccept() {
        updater->check(true);
        http.answer(release2);
        scheduler.settle();
        ASSERT_EQ(alerts.shown.size(), 1u);
        alerts.choose(0);  // "Install and Restart"
    }
    // Empty when no alert is open, so a comparison fails cleanly instead of reading from an empty
    // list.
    std::string lastAlert() const { return alerts.shown.empty() ? std::string() : alerts.last().message; }

    fakes::FakeScheduler scheduler;
    Settings settings{std::make_shared<MemorySettingsStorage>()};
    TempDir dir;
    KeyPair key = KeyPair::development();
    // The lambda is called on the spot, so the signed 1.0 bundle is on disk before the updater is
    // made.
    fs::path installed = [this] {
        const fs::path app = makeBundle(dir / "home/.local/opt", "1.0");
        signBundle(app, key);
        return app;
    }();
    FakeHttp http;
    FakeUnpacker unpacker{dir.path()};
    update::SodiumSignatures signatures;
    FakeReplacer replacer;
    FakeProcess process;
    FakeAlerts alerts;
    std::unique_ptr<Updater> updater;
    int archives = 0;
};

TEST_F(UpdaterTest, ChecksThirtySecondsAfterStartThenEverySixHoursWithoutCacheAndATwentySecondTimeout) {
    updater->start();
    // Were this call to set up a second timer, the counts below would be 2 instead of 1.
    updater->start();  // once only
    scheduler.advance(29.9);
    EXPECT_EQ(http.fetchCount(), 0);
    scheduler.advance(0.1);
    ASSERT_EQ(http.fetchCount(), 1);
    EXPECT_EQ(http.fetches.front().url, feed);
    EXPECT_EQ(http.fetches.front().timeout, std::chrono::seconds(20));
    http.answer(std::nullopt);
    // The clock stands at 30 s and moves to 21599.9 s, just short of six hours. The 0.2 s after
    // that cross 21600 s, which shows that the interval counts from the start and not from the
    // first check.
    scheduler.advance(21600 - 30.1);
    EXPECT_EQ(http.fetchCount(), 0);
    scheduler.advance(0.2);
    EXPECT_EQ(http.fetchCount(), 1);
    // Answered so that the next count shows one new request and not two pending ones.
    http.answer(std::nullopt);
    scheduler.advance(21600);
    EXPECT_EQ(http.fetchCount(), 1);
    scheduler.settle();
    EXPECT_TRUE(alerts.shown.empty()) << "automatic checks that fail stay silent";
}

TEST_F(UpdaterTest, AnAutomaticCheckShowsAVersionOnceTheMenuKeepsOfferingItAndTheUsersCheckAlwaysShows) {
    updater->check(false);
    http.answer(release2);
    scheduler.settle();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.last().message, "Zendrik 2.0 is available");
    EXPECT_EQ(alerts.last().informative, "Faster scans.\n\nYou have version 1.0.");
    EXPECT_EQ(alerts.last().buttons, (std::vector<std::string>{"Install and Restart", "Later"}));
    alerts.choose(1);  // "Later"
    EXPECT_TRUE(http.downloads.empty());
    // "Later" closes the alert but keeps the release, which is what the menu item's title is made
    // from.
    ASSERT_TRUE(updater->available());
    EXPECT_EQ(updater->updateItemTitle(), "Install Update 2.0…");

    updater->check(false);
    http.answer(release2);
    scheduler.settle();
    EXPECT_TRUE(alerts.shown.empty()) << "the same version is offered by an automatic check once";
    EXPECT_EQ(updater->available()->version, "2.0");

    // Also after a restart of the app: the flag is stored with the settings.
    make();
    updater->check(false);
    http.answer(release2);
    scheduler.settle();
    EXPECT_TRUE(alerts.shown.empty());

    // The user's check ignores the remembered version, so 2.0 is shown a third time after two
    // silent automatic checks.
    updater->check(true);
    http.answer(release2);
    scheduler.settle();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(lastAlert(), "Zendrik 2.0 is available");

    // A later version is offered again.
    alerts.choose(1);
    updater->check(false);
    http.answer(R"({"version":"2.1","url":"https://updates.example/Zendrik-2.1.zip"})");
    scheduler.settle();
    ASSERT_EQ(alerts.shown.size(), 1u);
    // This release has no notes, so the text is the version line alone, without the blank line
    // that follows notes.
    EXPECT_EQ(alerts.last().informative, "You have version 1.0.");
}

// An alert takes the keyboard: one that appeared while the search bar is open would close the bar.
TEST_F(UpdaterTest, AnAutomaticOfferWaitsUntilTheSearchClosesTheUsersCheckShowsAtOnce) {
    updater->holdOffers(true);
    updater->check(false);
    http.answer(release2);
    scheduler.settle();
    EXPECT_TRUE(alerts.shown.empty()) << "offered while the search is open";
    EXPECT_EQ(updater->updateItemTitle(), "Install Update 2.0…");
    // Holding is a switch and not a count: two calls with true are undone by the single false
    // below.
    updater->holdOffers(true);  // a second session
    scheduler.settle();
    EXPECT_TRUE(alerts.shown.empty());
    updater->holdOffers(false);
    // There is no settle in between, so the held offer has to appear within holdOffers(false)
    // itself.
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(lastAlert(), "Zendrik 2.0 is available");
    alerts.choose(1);  // "Later"
    // Holding and releasing again must not bring back an offer that was already shown.
    updater->holdOffers(true);
    updater->holdOffers(false);
    updater->check(false);
    http.answer(release2);
    scheduler.settle();
    EXPECT_TRUE(alerts.shown.empty()) << "the held offer counts as the version's one automatic offer";

    // The user's check from the menu shows at once, also while a search is open; an automatic
    // offer of the same version held back meanwhile is then not shown again.
    updater->holdOffers(true);
    updater->check(false);
    http.answer(R"({"version":"2.1","url":"https://updates.example/Zendrik-2.1.zip"})");
    scheduler.settle();
    EXPECT_TRUE(alerts.shown.empty());
    // The version is already held back from the automatic check, and this check shows it despite
    // the hold. That uses up the held offer too.
    updater->check(true);
    http.answer(R"({"version":"2.1","url":"https://updates.example/Zendrik-2.1.zip"})");
    scheduler.settle();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(lastAlert(), "Zendrik 2.1 is available");
    // Closes the alert, so one shown by the release of the hold would be noticed below.
    alerts.choose(1);
    updater->holdOffers(false);
    EXPECT_TRUE(alerts.shown.empty());

    // A held offer the next check withdrew (the feed went back) is not shown.
    updater->holdOffers(true);
    updater->check(false);
    http.answer(R"({"version":"2.2","url":"https://updates.example/Zendrik-2.2.zip"})");
    scheduler.settle();
    // The feed now names 1.0, which isn't newer than the running version. That clears the found
    // release, and letting go of the hold has nothing left to show.
    updater->check(false);
    http.answer(R"({"version":"1.0","url":"https://updates.example/Zendrik-1.0.zip"})");
    scheduler.settle();
    updater->holdOffers(false);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_FALSE(updater->available());
}

TEST_F(UpdaterTest, WithAutomaticUpdatesOffOnlyTheUsersCheckSendsARequest) {
    settings.setAutoUpdate(false);
    updater->start();
    // Eighteen hours cover the first check at 30 s and the repeats at 6, 12 and 18 hours, none of
    // which may send anything.
    scheduler.advance(3 * 21600);
    EXPECT_EQ(http.fetchCount(), 0);
    updater->check(true);
    EXPECT_EQ(http.fetchCount(), 1);
}

TEST_F(UpdaterTest, TheUsersCheckSaysWhyNothingIsOffered) {
    // The first four bodies give no usable release: no answer, no address, an address that isn't
    // https, and text that isn't JSON. The last two are valid but not newer: 1.0.0 counts as equal
    // to 1.0, and the message names the running version as configured, not the feed's spelling.
    struct Case {
        std::optional<std::string> body;
        const char* message;
    } cases[] = {
        {std::nullopt, "Couldn't check for updates. Please try again later."},
        {R"({"version":"2.0"})", "Couldn't check for updates. Please try again later."},
        {R"({"version":"2.0","url":"http://updates.example/Zendrik-2.0.zip"})",
         "Couldn't check for updates. Please try again later."},
        {"<html>Service Unavailable</html>", "Couldn't check for updates. Please try again later."},
        {R"({"version":"1.0.0","url":"https://updates.example/Zendrik-1.0.zip"})",
         "Zendrik 1.0 is the latest version."},
        {R"({"version":"0.9","url":"https://updates.example/Zendrik-0.9.zip"})",
         "Zendrik 1.0 is the latest version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.value_or("(no answer)"));
        // The alert of the previous case was left open and would fail the check for silence.
        alerts.shown.clear();
        // The same body goes through both kinds of check: the automatic one must stay silent, the
        // user's must explain.
        updater->check(false);
        http.answer(c.body);
        scheduler.settle();
        EXPECT_TRUE(alerts.shown.empty()) << "automatic checks stay silent";
        updater->check(true);
        http.answer(c.body);
        scheduler.settle();
        EXPECT_EQ(lastAlert(), c.message);
        EXPECT_FALSE(updater->available());
        EXPECT_EQ(updater->updateItemTitle(), "Check for Updates…");
    }
}

TEST_F(UpdaterTest, ABuildWithoutAFeedNeverAsksAnybody) {
    UpdaterConfig c = config();
    c.feedURL.clear();
    make(c);
    updater->start();
    scheduler.advance(2 * 21600);
    // Choosing the menu item is a check by the user, so it gets an explanation, although no
    // request is sent.
    updater->updateItemChosen();
    scheduler.settle();
    EXPECT_EQ(http.fetchCount(), 0);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(lastAlert(), "This build of Zendrik has no release feed, so it can't check for updates.");
}

TEST_F(UpdaterTest, InstallingReplacesTheBundleAndRestartsTheNewExecutableASecondLater) {
    // A real bundle with a valid manifest, since the updater checks the signature and the version
    // of what it unpacks.
    const fs::path release = signedRelease("2.0", key);
    offerAndAccept();
    EXPECT_TRUE(updater->installing());
    ASSERT_EQ(http.downloads.size(), 1u);
    EXPECT_EQ(http.downloads.front().url, "https://updates.example/Zendrik-2.0.zip");
    const fs::path zip = archiveOf(release);
    http.finishDownload({zip, {}});
    scheduler.settle();

    EXPECT_EQ(replacer.commits, 1);
    EXPECT_EQ(AppBundle::version(installed), "2.0");
    EXPECT_TRUE(updater->isSignedByUs(installed));
    ASSERT_EQ(process.started.size(), 1u);
    // The path is the installed one, not the staged or unpacked one, because both of those are
    // gone by the time the new process starts.
    EXPECT_EQ(process.started.front(), installed / "bin/zendrik");
    EXPECT_EQ(process.delay, std::chrono::seconds(1));
    EXPECT_EQ(process.quits, 1);
    EXPECT_FALSE(fs::exists(zip)) << "the download is removed";
    EXPECT_FALSE(fs::exists(dir / "unpacked-1")) << "the unpacked folder is removed once in place";
    // The offer left the list when its button was chosen, so an alert here would be a failure
    // message.
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(UpdaterTest, WhileInstallingChecksAndInstallsDoNothing) {
    // The download is left unanswered, which keeps the updater installing for the rest of the
    // test.
    offerAndAccept();
    ASSERT_TRUE(updater->installing());
    updater->check(true);
    updater->check(false);
    updater->install(*decodeRelease(release2));
    updater->updateItemChosen();
    // The fetch of the accepted offer was already answered, so a request counted here would come
    // from one of the calls above. The one download is the accepted offer's.
    EXPECT_EQ(http.fetchCount(), 0);
    EXPECT_EQ(http.downloads.size(), 1u);
}

TEST_F(UpdaterTest, AFailedInstallationSaysWhyAndCanBeTriedAgain) {
    const KeyPair other = KeyPair::generate();
    struct Case {
        const char* name;
        // A function, so the files of a case are made when its turn comes and not while the table
        // is built.
        std::function<DownloadResult()> download;
        const char* message;
    } cases[] = {
        {"download error",
         [] {
             return DownloadResult{std::nullopt, "Connection refused"};
         },
         "The update couldn't be installed: Connection refused"},
        {"download without a description",
         [] {
             return DownloadResult{std::nullopt, ""};
         },
         "The update couldn't be installed: The download failed."},
        {"not an archive",
         [this] {
             // The archive names a folder that doesn't exist, which FakeUnpacker reports as an
             // error. The alert shows a general sentence instead of that text.
             return DownloadResult{archiveOf(dir / "nothing-here"), {}};
         },
         "The update couldn't be installed: The download couldn't be unpacked."},
        {"no Zendrik.app at the top",
         [this] {
             // Zendrik.app ends up in "nested", one level below where the updater looks, although
             // its signature is good.
             const fs::path top = dir / "wrong-top";
             signBundle(makeBundle(top / "nested", "2.0"), key);
             return DownloadResult{archiveOf(top), {}};
         },
         "The update couldn't be installed: The download couldn't be unpacked."},
        {"signed by another key",
         [&] {
             // The manifest fits its files; it fails because the key isn't the one the updater
             // trusts.
             return DownloadResult{archiveOf(signedRelease("2.0", other)), {}};
         },
         "The update couldn't be installed: The download isn't signed by Zendrik."},
        {"not newer",
         [this] {
             // The feed promised 2.0 but the bundle says 1.0.0, which equals the installed 1.0. So
             // the version inside the download decides, not the one in the feed.
             return DownloadResult{archiveOf(signedRelease("1.0.0", key)), {}};
         },
         "The update couldn't be installed: The download isn't a newer version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's message is still open, and offerAndAccept expects its offer to be
        // the one alert. That the offer works again also shows that a failure ends the
        // installation.
        alerts.shown.clear();
        offerAndAccept();
        http.finishDownload(c.download());
        scheduler.settle();
        EXPECT_EQ(lastAlert(), c.message);
        EXPECT_FALSE(updater->installing());
        EXPECT_TRUE(process.started.empty());
        EXPECT_EQ(process.quits, 0);
        EXPECT_EQ(AppBundle::version(installed), "1.0");
        // FakeUnpacker creates its folders directly in `dir`, so looking at the top level is
        // enough to find a leftover.
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(e.path().filename().string().starts_with("unpacked-"))
                << "left behind: " << e.path();
    }
}

TEST_F(UpdaterTest, ABundleThatCannotBeReplacedIsHandedToTheUser) {
    // Two ways to the same outcome: first the commit fails with an error, then the updater has no
    // installed bundle it could replace.
    for (const bool fromBuildTree : {false, true}) {
        SCOPED_TRACE(fromBuildTree ? "not running from a bundle" : "the rename fails");
        alerts.shown.clear();
        alerts.revealed.clear();
        UpdaterConfig c = config();
        if (fromBuildTree) c.installedBundle.reset();
        make(c);
        // The replacer outlives make(), so the error of the first round has to be cleared for the
        // second.
        replacer.commitError = fromBuildTree ? "" : "Permission denied";
        offerAndAccept();
        http.finishDownload({archiveOf(signedRelease("2.0", key)), {}});
        scheduler.settle();
        EXPECT_EQ(lastAlert(), L("Drag the new Zendrik into your Applications folder to finish the update."));
        ASSERT_EQ(alerts.revealed.size(), 1u);
        EXPECT_EQ(alerts.last().informative, alerts.revealed.front().string());
        // The revealed app must still be there and pass the signature check, so this path can't
        // delete the unpacked folder as a successful installation does.
        EXPECT_TRUE(updater->isSignedByUs(alerts.revealed.front()))
            << "the verified app is kept for the user";
        EXPECT_FALSE(updater->installing());
        EXPECT_EQ(process.quits, 0);
        EXPECT_EQ(AppBundle::version(installed), "1.0");
    }
}

TEST_F(UpdaterTest, WhatIsPutInPlaceIsCheckedAgainAfterCopying) {
    // One extra byte in the staged program changes its SHA-256, so it no longer matches the
    // manifest. The unpacked original passed its check and isn't touched.
    replacer.tamper = [](const fs::path& staged) {
        std::ofstream(staged / "bin/zendrik", std::ios::app) << "x";
    };
    offerAndAccept();
    http.finishDownload({archiveOf(signedRelease("2.0", key)), {}});
    scheduler.settle();
    EXPECT_EQ(replacer.commits, 0);
    EXPECT_FALSE(fs::exists(installed.parent_path() / ".staged")) << "the bad copy is discarded";
    EXPECT_EQ(AppBundle::version(installed), "1.0");
    // Just the staged copy was bad, so the updater falls back to handing over the unpacked app.
    EXPECT_EQ(lastAlert(), L("Drag the new Zendrik into your Applications folder to finish the update."));
    EXPECT_EQ(process.quits, 0);
}

TEST_F(UpdaterTest, AnInstallOfThePackageManagerIsNeverReplaced) {
    UpdaterConfig c = config();
    c.packageManaged = true;
    make(c);
    updater->check(true);
    http.answer(release2);
    scheduler.settle();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.last().message, "Zendrik 2.0 is available");
    EXPECT_NE(alerts.last().informative.find("package manager"), std::string::npos)
        << alerts.last().informative;
    EXPECT_EQ(alerts.last().buttons, std::vector<std::string>{"OK"});
    // In the usual offer button 0 installs; here it is "OK" and must do no more than close the
    // alert.
    alerts.choose(0);
    EXPECT_EQ(updater->updateItemTitle(), "Install Update 2.0…");
    // The menu item still names the update, but choosing it shows the hint about the package
    // manager again instead of downloading.
    updater->updateItemChosen();
    EXPECT_TRUE(http.downloads.empty());
    EXPECT_FALSE(updater->installing());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_NE(alerts.last().informative.find("package manager"), std::string::npos);
}

TEST_F(UpdaterTest, TheUpdateItemInstallsWhatWasFoundAndChecksOtherwise) {
    EXPECT_EQ(updater->updateItemTitle(), "Check for Updates…");
    // Nothing has been found yet, so the item starts a check, and as a user's check it shows its
    // offer.
    updater->updateItemChosen();
    ASSERT_EQ(http.fetchCount(), 1);
    http.answer(R"({"version":"1.2.3","url":"https://updates.example/Zendrik-1.2.3.zip"})");
    scheduler.settle();
    alerts.choose(1);
    EXPECT_EQ(updater->updateItemTitle(), "Install Update 1.2.3…");
    // With a release known, the item goes straight to the download: no second check and no further
    // question.
    updater->updateItemChosen();
    EXPECT_EQ(http.fetchCount(), 0);
    ASSERT_EQ(http.downloads.size(), 1u);
    EXPECT_EQ(http.downloads.front().url, "https://updates.example/Zendrik-1.2.3.zip");
}

TEST_F(UpdaterTest, ResultsArrivingAfterTheUpdaterIsGoneAreDropped) {
    updater->check(true);
    // Takes the request out of the fake, so its callback outlives the updater. It must then notice
    // that the updater is gone instead of reaching into the destroyed object.
    auto pending = std::move(http.fetches.front());
    http.fetches.clear();
    updater.reset();
    pending.done({std::string(release2), {}});
    // Lets work that the late answer may have queued run, so an alert from it would show up below.
    scheduler.settle();
    EXPECT_TRUE(alerts.shown.empty());
}

}  // namespace
}  // namespace zendrik
