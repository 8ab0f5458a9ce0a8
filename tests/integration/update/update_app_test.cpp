#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "app/zendrik_app.h"
#include "base/app_bundle.h"
#include "harness/test_desktop.h"
#include "platform/update/sodium_signatures.h"
#include "update/update_fixture.h"
#include "update/updater.h"

namespace zendrik::update::testing {
namespace {

using zendrik::testing::TestDesktop;

// The processes whose executable is `exe`.
std::vector<pid_t> processesRunning(const fs::path& exe) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        if (fs::read_symlink(e.path() / "exe", linkError) == exe) out.push_back(std::stoi(name));
    }
    return out;
}

bool exited(pid_t child, int* status) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != child)
        return false;
    *status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return true;
}

// `make bundle` into `stage` (its script, with the output in the test's folder), then signed as
// version `version` into `out`.
void makeBundleArchive(const fs::path& stage, const std::string& version, const fs::path& out) {
    const Ran r =
        run({"cmake", "-DBUILD=" ZENDRIK_BUILD_DIR, "-DSTAGE=" + stage.string(),
             "-DINFO=" ZENDRIK_BUILD_DIR "/packaging/Info.json", "-DZIP=" + (stage / "unsigned.zip").string(),
             "-P", ZENDRIK_SOURCE_DIR "/cmake/MakeBundle.cmake"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    makeUpdateArchive(version, out, stage / "Zendrik.app");
}

// A user's copy of Zendrik 1.0.0 from `make bundle`, installed with --install-user, finds 2.0.0 on
// an HTTPS feed 30 seconds (here: one second) after it starts, offers it, and on Return downloads,
// verifies, replaces itself and comes back as 2.0.0.
TEST(UpdateApp, AnInstalledCopyUpdatesItselfAndComesBackAsTheNewVersion) {
    TestDesktop desk;
    const fs::path root = desk.tempDir();
    const fs::path home = root / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(root / "site/linux");
    makeBundleArchive(root / "stage", "1.0.0", root / "v1.zip");
    makeUpdateArchive("2.0.0", root / "site/Zendrik-2.0.0.zip", root / "stage/Zendrik.app");
    // Installed as a user installs it: the archive unpacked anywhere, then --install-user.
    ASSERT_EQ(run({"unzip", "-q", (root / "v1.zip").string(), "-d", (root / "downloads").string()}).status,
              0);
    const std::vector<std::string> env = {"HOME=" + home.string(),
                                          "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                          "XDG_DATA_HOME=" + (home / ".local/share").string()};
    const Ran installing =
        run({(root / "downloads/Zendrik.app/bin/zendrik").string(), "--install-user"}, env);
    ASSERT_EQ(installing.status, 0) << installing.out << installing.err;
    const fs::path installed = home / ".local/opt/Zendrik.app";
    const fs::path exe = installed / "bin/zendrik";
    ASSERT_EQ(AppBundle::version(installed), "1.0.0");

    const Certificate certificate = Certificate::make(root);
    FeedServer server(certificate, root / "site");
    spit(root / "site/linux/latest.json",
         R"({"version":"2.0.0","url":")" + server.url("/Zendrik-2.0.0.zip") + R"(","notes":"Update test."})");

    // Started through the launcher in ~/.local/bin, as a user starts it.
    std::vector<std::string> command = {"/usr/bin/env"};
    command.insert(command.end(), env.begin(), env.end());
    command.insert(command.end(),
                   {"QT_QPA_PLATFORM=xcb", "ZENDRIK_UPDATE_FEED_URL=" + server.url("/linux/latest.json"),
                    "ZENDRIK_UPDATE_CA_FILE=" + certificate.cert.string(), "ZENDRIK_UPDATE_FIRST_CHECK=1",
                    (home / ".local/bin/zendrik").string()});
    const pid_t old = desk.spawn(command);
    const std::uint32_t alert = desk.waitForWindow("Zendrik", std::chrono::seconds(40));
    ASSERT_NE(alert, 0u) << "no offer appeared";
    // Return takes the default button, "Install and Restart" (again if the first press came
    // before the window had the keyboard).
    ASSERT_TRUE(waitUntil(30s, [&] {
        desk.run({"xdotool", "windowactivate", "--sync", std::to_string(alert), "key", "Return"});
        return waitUntil(3s, [&] { return desk.findWindow("Zendrik") == 0; });
    })) << "the offer did not take Return";

    int status = -1;
    ASSERT_TRUE(waitUntil(60s, [&] { return exited(old, &status); })) << "the old version did not quit";
    EXPECT_EQ(status, 0);
    std::vector<pid_t> running;
    ASSERT_TRUE(waitUntil(30s, [&] {
        running = processesRunning(fs::canonical(exe));
        return !running.empty() && fs::exists(desk.runtimeDir() + "/zendrik/instance");
    })) << "the new version did not start";
    EXPECT_EQ(AppBundle::version(installed), "2.0.0");
    std::string why;
    EXPECT_TRUE(Updater::isSignedByUs(installed, SodiumSignatures(),
                                      {KeyPair::development().publicKey, "app.zendrik.linux"}, &why))
        << why;
    EXPECT_EQ(fs::canonical(home / ".local/bin/zendrik"), fs::canonical(exe))
        << "the launcher still leads to it";
    EXPECT_TRUE(fs::exists(home / ".local/share/applications/zendrik.desktop"));
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(home / ".local/opt"))
        beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"Zendrik.app"}) << "nothing left beside the bundle";
    for (const auto& e : fs::directory_iterator(desk.runtimeDir()))
        EXPECT_FALSE(e.path().filename().string().starts_with("ZendrikUpdate-")) << e.path();

    // The new version runs on and does not offer itself again.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(desk.findWindow("Zendrik"), 0u);
    EXPECT_EQ(processesRunning(fs::canonical(exe)), running);

    // It is no child of this test: stop it here.
    for (pid_t p : running) ::kill(p, SIGTERM);
    waitUntil(10s, [&] { return processesRunning(fs::canonical(exe)).empty(); });
    for (pid_t p : processesRunning(fs::canonical(exe))) ::kill(p, SIGKILL);
}

// The automatic check finds a release while the user searches: the offer waits until the bar
// closes (its window would take the keyboard, and the bar closes when it loses the keyboard).
TEST(UpdateApp, AnAutomaticOfferWaitsUntilTheSearchCloses) {
    TestDesktop desk;
    const fs::path root = desk.tempDir();
    const Certificate certificate = Certificate::make(root);
    // The feed is answered only once the bar is open and has the keyboard.
    const fs::path gate = root / "feed-gate";
    FeedServer server(certificate, root / "site", "serve", gate);
    spit(root / "site/linux/latest.json",
         R"({"version":"99.0.0","url":")" + server.url("/Zendrik-99.0.0.zip") + R"(","notes":"Later."})");
    auto term = desk.startXterm({.file = desk.writeFile("words.txt", "zebra crossing ahead\n"),
                                 .x = 200,
                                 .y = 200,
                                 .title = "words"});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    desk.run({"xdotool", "mousemove", "600", "500"});
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());

    zendrik::testing::Zendrik app{desk};
    app.env = {"ZENDRIK_DEBUG=1", "ZENDRIK_UPDATE_FEED_URL=" + server.url("/linux/latest.json"),
               "ZENDRIK_UPDATE_CA_FILE=" + certificate.cert.string(), "ZENDRIK_UPDATE_FIRST_CHECK=0"};
    app.start();
    const std::uint32_t bar = app.openWithHotKey();
    ASSERT_NE(bar, 0u) << "the hot key did not open the bar";
    ASSERT_TRUE(waitUntil(20s, [&] { return zendrik::testing::focusWindow(conn.get()) == bar; }))
        << "the bar never had the keyboard";
    desk.run({"xdotool", "type", "--delay", "30", "zebra"});

    spit(gate, "");
    const std::string held = "update 99.0.0 offered once the search closes";
    ASSERT_TRUE(waitUntil(
        60s, [&] { return app.log().find(held) != std::string::npos || desk.findWindow("Zendrik") != 0; }))
        << "the check never ended:\n"
        << app.log();
    EXPECT_EQ(desk.findWindow("Zendrik"), 0u) << "the offer appeared over the open bar";
    // The bar goes on as before: open, with the keyboard, taking keys.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(app.bar(), bar) << "the bar closed";
    EXPECT_EQ(zendrik::testing::focusWindow(conn.get()), bar);
    EXPECT_EQ(desk.findWindow("Zendrik"), 0u);

    // Closed: now the offer shows, once.
    zendrik::testing::pressKey(desk, "Escape");
    ASSERT_TRUE(waitUntil(10s, [&] { return app.bar() == 0; }));
    EXPECT_TRUE(waitUntil(30s, [&] { return desk.findWindow("Zendrik") != 0; }))
        << "no offer after the search closed:\n"
        << app.log();
}

}  // namespace
}  // namespace zendrik::update::testing
