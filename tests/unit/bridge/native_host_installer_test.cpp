/*
 * Checks the installer that registers the native messaging host with Chromium-family browsers by
 * writing a JSON manifest below each browser's config folder. Most checks pass a temporary folder
 * as the config base and compare the files on disk with what manifest() returns for the same
 * executable path. The return value of install() lists the manifests it wrote, so an empty list
 * means that nothing needed to change. The last test calls install() without arguments and depends
 * on the environment being set first.
 */
#include "bridge/native_host_installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "unit/bridge/bridge_test_util.h"

namespace zendrik {
namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte, so that comparisons with manifest() also cover whitespace and key
// order. A missing file gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path manifestIn(const std::string& base, const std::string& browser) {
    return fs::path(base) / browser / "NativeMessagingHosts" / "app.zendrik.bridge.json";
}

TEST(NativeHostInstaller, ManifestNamesTheExecutableAndTheExtension) {
    const auto m = nlohmann::json::parse(NativeHostInstaller::manifest("/opt/Zendrik.app/bin/zendrik"));
    // The exact count makes the test fail if a key is added, not only if one of the five is lost
    // or altered.
    EXPECT_EQ(m.size(), 5u);
    EXPECT_EQ(m["name"], "app.zendrik.bridge");
    EXPECT_EQ(m["description"], "Lets Zendrik search your browser tabs");
    EXPECT_EQ(m["path"], "/opt/Zendrik.app/bin/zendrik");
    EXPECT_EQ(m["type"], "stdio");
    EXPECT_EQ(m["allowed_origins"],
              nlohmann::json::array({"chrome-extension://gkjbfaembdbecohimennfepccbkaoigm/"}));
}

TEST(NativeHostInstaller, WritesOnlyForInstalledBrowsersAndOnlyWhenChanged) {
    test::TempDir base;
    // Only these two browser folders exist, one without and one with its hosts folder; other
    // browsers count as not installed and must not get a folder.
    fs::create_directories(fs::path(base.path) / "google-chrome");
    fs::create_directories(fs::path(base.path) / "vivaldi" / "NativeMessagingHosts");  // reused

    auto written = NativeHostInstaller::install("/usr/bin/zendrik", base.path);
    EXPECT_EQ(written.size(), 2u);
    for (const char* b : {"google-chrome", "vivaldi"})
        EXPECT_EQ(slurp(manifestIn(base.path, b)), NativeHostInstaller::manifest("/usr/bin/zendrik")) << b;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(base.path)) ++entries;
    EXPECT_EQ(entries, 6u);  // two browser folders, their hosts folders, two manifests: nothing else

    const auto before = fs::last_write_time(manifestIn(base.path, "vivaldi"));
    EXPECT_TRUE(NativeHostInstaller::install("/usr/bin/zendrik", base.path).empty());
    // An unchanged time stamp shows that the file was left alone, and not rewritten with the same
    // content.
    EXPECT_EQ(fs::last_write_time(manifestIn(base.path, "vivaldi")), before);

    // Moved executable: every manifest points at the new place.
    EXPECT_EQ(NativeHostInstaller::install("/opt/zendrik", base.path).size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(slurp(manifestIn(base.path, "google-chrome")))["path"], "/opt/zendrik");

    // Same content in another key order or with extra keys is still replaced.
    auto edited = nlohmann::json::parse(slurp(manifestIn(base.path, "vivaldi")));
    // The path is still right here and only an unknown key was added, so comparing the path alone
    // would miss the difference.
    edited["extra"] = 1;
    // The temporary stream is closed at the end of this statement, so the edit is on disk before
    // install() reads the file.
    std::ofstream(manifestIn(base.path, "vivaldi")) << edited.dump();
    // Just the edited manifest is reported; the one for google-chrome already matches and is
    // skipped.
    EXPECT_EQ(NativeHostInstaller::install("/opt/zendrik", base.path),
              std::vector<std::string>{manifestIn(base.path, "vivaldi").string()});
    EXPECT_EQ(slurp(manifestIn(base.path, "vivaldi")), NativeHostInstaller::manifest("/opt/zendrik"));
}

TEST(NativeHostInstaller, InstallUsesTheRunningExecutableAndConfigHome) {
    test::TempDir base;
    fs::create_directories(fs::path(base.path) / "chromium");
    ::setenv("XDG_CONFIG_HOME", base.path.c_str(), 1);
    // With no arguments, the config base comes from XDG_CONFIG_HOME, which is why the variable is
    // set first; otherwise the call could write to the real config folder of whoever runs the
    // tests.
    NativeHostInstaller::install();
    const auto m = nlohmann::json::parse(slurp(manifestIn(base.path, "chromium")));
    // The link in /proc names the test binary itself, so the expected path holds wherever the
    // tests were built.
    EXPECT_EQ(m["path"], fs::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace zendrik
