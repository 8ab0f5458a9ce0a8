/*
 * Takes a real Updater from the check to the replaced bundle on disk. The fixture's constructor
 * installs version 1.0 in a temporary home; serve() starts a server and writes its feed, and
 * make() then builds the HTTP client and the updater around that server's address, so serve() has
 * to come first. The tests turn Qt's event loop through spin(), which userCheck() uses to wait for
 * an alert. Afterwards they compare what the fakes recorded with the files left in the home and
 * runtime folders.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/qt_scheduler.h"
#include "app/update_http.h"
#include "base/app_bundle.h"
#include "platform/update/archive_unpacker.h"
#include "platform/update/bundle_replacer.h"
#include "platform/update/sodium_signatures.h"
#include "settings/settings.h"
#include "update/update_fixture.h"
#include "update/updater.h"

namespace zendrik::update::testing {
namespace {

// The updater with its real network, unpacking, signature and replacement adapters against an
// HTTPS server on 127.0.0.1 whose self-signed certificate it is told to trust. Only the alerts
// (answered by the test) and the restart (recorded) are fakes.
class UpdateOverHttps : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static because the application object keeps references to them beyond this function.
        static int argc = 1;
        static char name[] = "update_https_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object at a time, so an existing one is kept; it is left alive
        // until the process ends.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    UpdateOverHttps() {
        fs::create_directories(root / "runtime");
        // Mode 0700, as for a real XDG runtime folder. fs::permissions replaces the mode, so
        // rights that the umask left to others go away.
        fs::permissions(root / "runtime", fs::perms::owner_all);
        // The installed app: version 1.0 in the user's home, as --install-user puts it.
        fs::create_directories(root / "home/.local/opt");
        makeUpdateArchive("1.0", root / "v1.zip");
        const Ran r =
            run({"unzip", "-q", (root / "v1.zip").string(), "-d", (root / "home/.local/opt").string()});
        // Thrown because GoogleTest's ASSERT macros can't be used in a constructor.
        if (r.status != 0) throw std::runtime_error("unzip failed: " + r.err);
        installed = root / "home/.local/opt/Zendrik.app";
    }
    ~UpdateOverHttps() override {
        // The updater goes first, while the ports, settings and scheduler it was built with still
        // exist; background work is drained before those are destroyed.
        updater.reset();
        scheduler.drainBackground();
    }

    // Serves `feed` as /linux/latest.json (and `files` beside it) from the server `mode`.
    void serve(const std::string& feedTemplate, const std::string& mode = "serve") {
        fs::create_directories(root / "site/linux");
        server = std::make_unique<FeedServer>(certificate, root / "site", mode);
        std::string feed = feedTemplate;
        for (std::size_t at; (at = feed.find("{base}")) != std::string::npos;)
            feed.replace(at, 6, server->url(""));
        spit(root / "site/linux/latest.json", feed);
    }
    // With `trustTheServer` false the client gets no extra authority, and the self-signed
    // certificate has nobody to vouch for it.
    void make(bool trustTheServer = true, std::chrono::seconds feedTimeout = std::chrono::seconds(20)) {
        app::QtUpdateHttp::Options options;
        if (trustTheServer)
            options.extraAuthorities = app::QtUpdateHttp::certificatesFrom(certificate.cert.string());
        // The same folder as the unpacker's, so one look at `runtime` shows leftovers of both the
        // download and the unpacking.
        options.downloadFolder = root / "runtime";
        http = std::make_unique<app::QtUpdateHttp>(options);
        UpdaterConfig c;
        c.feedURL = server->url("/linux/latest.json");
        c.currentVersion = "1.0";
        c.trust = {KeyPair::development().publicKey, "app.zendrik.linux"};
        c.installedBundle = installed;
        c.feedTimeout = feedTimeout;
        updater = std::make_unique<Updater>(
            UpdatePorts{*http, unpacker, signatures, replacer, process, alerts}, settings, scheduler, c);
    }
    // Runs the event loop until `ok` or the time is up.
    bool spin(std::chrono::milliseconds timeout, const std::function<bool()>& ok) {
        // `ok` is tested before the first turn of the loop, so a condition that already holds
        // returns without handling events. Callers must therefore clear old results before they
        // wait for new ones.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!ok() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return ok();
    }
    std::string userCheck() {
        // An alert left from an earlier check would end the wait below at once.
        alerts.shown.clear();
        updater->check(true);
        // The wait is longer than the default feed timeout of 20 seconds, so a feed timeout can
        // still show its alert. No alert comes back as text, which makes the caller's comparison
        // fail with a readable message.
        if (!spin(40s, [&] { return !alerts.shown.empty(); })) return "(no alert)";
        return alerts.last().message;
    }

    // Declared first because the certificate and the unpacker are initialised from it; it is also
    // destroyed last, after the server that reads from it.
    TempDir root;
    Certificate certificate = Certificate::make(root.path());
    std::unique_ptr<FeedServer> server;
    app::QtScheduler scheduler;
    Settings settings{std::make_shared<MemorySettingsStorage>()};
    std::unique_ptr<app::QtUpdateHttp> http;
    ArchiveUnpacker unpacker{root / "runtime"};
    SodiumSignatures signatures;
    BundleReplacer replacer;
    FakeProcess process;
    FakeAlerts alerts;
    // Declared after the ports, settings and scheduler that it is built with.
    std::unique_ptr<Updater> updater;
    fs::path installed;
};

TEST_F(UpdateOverHttps, ChecksOffersDownloadsVerifiesReplacesAndRestarts) {
    serve(R"({"version":"2.0.0","url":"{base}/Zendrik-2.0.0.zip","notes":"Now with updates."})");
    makeUpdateArchive("2.0.0", root / "site/Zendrik-2.0.0.zip");
    make();
    EXPECT_EQ(userCheck(), "Zendrik 2.0.0 is available");
    EXPECT_EQ(alerts.last().informative, "Now with updates.\n\nYou have version 1.0.");
    alerts.choose(0);
    // An alert ends the wait too, so a failed installation is reported by the next line instead of
    // after 60 seconds. This counts on choose() having removed the offer from `shown`.
    ASSERT_TRUE(spin(60s, [&] { return process.quits > 0 || !alerts.shown.empty(); }));
    ASSERT_TRUE(alerts.shown.empty()) << alerts.last().message << " " << alerts.last().informative;
    // The restart must use the path of the old version, since the new bundle takes its place.
    ASSERT_EQ(process.started, std::vector<fs::path>{installed / "bin/zendrik"});
    EXPECT_EQ(AppBundle::version(installed), "2.0.0");
    std::string why;
    EXPECT_TRUE(Updater::isSignedByUs(installed, signatures,
                                      {KeyPair::development().publicKey, "app.zendrik.linux"}, &why))
        << why;
    EXPECT_EQ(treeOf(root / "home/.local/opt").front(), "Zendrik.app") << "no copy left beside it";
    for (const std::string& p : treeOf(root / "home/.local/opt"))
        EXPECT_TRUE(p.starts_with("Zendrik.app")) << p;
    EXPECT_TRUE(treeOf(root / "runtime").empty()) << "download and unpacked folder are removed";
}

TEST_F(UpdateOverHttps, AServerThatAnswersGarbageOrAnOlderVersionOffersNothing) {
    serve(R"({"version":"0.9","url":"{base}/Zendrik-0.9.zip"})");
    make();
    EXPECT_EQ(userCheck(), "Zendrik 1.0 is the latest version.");
    EXPECT_FALSE(updater->available());

    // The new server has its own port, hence the second make(). An unreadable answer has to be
    // told apart from an older version: the first is a failure, the second means up to date.
    serve("", "garbage");
    make();
    EXPECT_EQ(userCheck(), "Couldn't check for updates. Please try again later.");
}

TEST_F(UpdateOverHttps, AServerThatHangsIsGivenUpAfterTheTimeOut) {
    serve("", "hang");
    make(true, std::chrono::seconds(2));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(userCheck(), "Couldn't check for updates. Please try again later.");
    // With a limit of 2 seconds, 5 % early is 1.9 seconds; 1.85 leaves a little more room.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Qt's coarse timers may fire up to 5 % early.
    EXPECT_GE(took, 1.85);
    // Roomy for a slow machine, yet below the 40 seconds after which userCheck() gives up.
    EXPECT_LT(took, 30);
}

TEST_F(UpdateOverHttps, ACertificateNobodyVouchesForIsRefused) {
    // The feed itself is good and newer than 1.0, so a client that accepted the certificate would
    // show an offer instead of the failure.
    serve(R"({"version":"2.0.0","url":"{base}/Zendrik-2.0.0.zip"})");
    make(false);
    EXPECT_EQ(userCheck(), "Couldn't check for updates. Please try again later.");
}

TEST_F(UpdateOverHttps, AMissingArchiveIsAFailedDownload) {
    // No file of this name is put in the site folder, so the check succeeds and only the download
    // fails.
    serve(R"({"version":"2.0.0","url":"{base}/missing.zip"})");
    make();
    ASSERT_EQ(userCheck(), "Zendrik 2.0.0 is available");
    alerts.choose(0);
    ASSERT_TRUE(spin(30s, [&] { return !alerts.shown.empty(); }));
    EXPECT_TRUE(alerts.last().message.starts_with("The update couldn't be installed: "))
        << alerts.last().message;
    // The reason phrase of the HTTP 404 answer has to reach the user's message.
    EXPECT_NE(alerts.last().message.find("Not Found"), std::string::npos) << alerts.last().message;
    EXPECT_FALSE(updater->installing());
    // The failure comes before the replacement, so the installed bundle must still be the old one.
    EXPECT_EQ(AppBundle::version(installed), "1.0");
    EXPECT_TRUE(treeOf(root / "runtime").empty());
}

}  // namespace
}  // namespace zendrik::update::testing
