#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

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

// A bundle of the real executable (without its debug information), signed as version `version`.
void makeRealArchive(const fs::path& work, const std::string& version, const fs::path& out) {
    const fs::path app = work / ("bundle-" + version) / "Zendrik.app";
    fs::create_directories(app / "bin");
    const Ran r = run({"objcopy", "--strip-debug", ZENDRIK_EXE, (app / "bin/zendrik").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::permissions(app / "bin/zendrik", fs::perms(0755));
    spit(app / "Info.json", "{}\n");
    makeUpdateArchive(version, out, app);
}

// A user's copy of Zendrik 1.0.0 in ~/.local/opt finds 2.0.0 on an HTTPS feed 30 seconds (here:
// one second) after it starts, offers it, and on Return downloads, verifies, replaces itself and
// comes back as 2.0.0.
TEST(UpdateApp, AnInstalledCopyUpdatesItselfAndComesBackAsTheNewVersion) {
    TestDesktop desk;
    const fs::path root = desk.tempDir();
    const fs::path home = root / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".local/opt");
    fs::create_directories(root / "site/linux");
    makeRealArchive(root, "1.0.0", root / "v1.zip");
    makeRealArchive(root, "2.0.0", root / "site/Zendrik-2.0.0.zip");
    ASSERT_EQ(run({"unzip", "-q", (root / "v1.zip").string(), "-d", (home / ".local/opt").string()}).status,
              0);
    const fs::path installed = home / ".local/opt/Zendrik.app";
    const fs::path exe = installed / "bin/zendrik";

    const Certificate certificate = Certificate::make(root);
    FeedServer server(certificate, root / "site");
    spit(root / "site/linux/latest.json",
         R"({"version":"2.0.0","url":")" + server.url("/Zendrik-2.0.0.zip") + R"(","notes":"Update test."})");

    const pid_t old =
        desk.spawn({"/usr/bin/env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                    "QT_QPA_PLATFORM=xcb", "ZENDRIK_UPDATE_FEED_URL=" + server.url("/linux/latest.json"),
                    "ZENDRIK_UPDATE_CA_FILE=" + certificate.cert.string(), "ZENDRIK_UPDATE_FIRST_CHECK=1",
                    exe.string()});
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
    EXPECT_EQ(bundleVersion(installed), "2.0.0");
    std::string why;
    EXPECT_TRUE(Updater::isSignedByUs(installed, SodiumSignatures(),
                                      {KeyPair::development().publicKey, "app.zendrik.linux"}, &why))
        << why;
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

}  // namespace
}  // namespace zendrik::update::testing
