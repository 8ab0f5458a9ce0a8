// zendrik --install-user's work: a bundle copied into ~/.local/opt, its launcher and menu entry.
#include "app/user_install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/child_process.h"

namespace zendrik::app {
namespace {
namespace fs = std::filesystem;

class UserInstallTest : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("zendrik-install-" + std::to_string(::getpid()));
    // Members are initialised in the order of their declaration, so `dir` has to stay above
    // `places`, which is built from it.
    UserInstallPlaces places{dir / "home", dir / "home" / ".local" / "share"};

    void SetUp() override { fs::create_directories(dir / "home"); }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary that closes at the end of its statement, so the content is written
    // out before the caller goes on. An existing file is overwritten.
    static void write(const fs::path& p, const std::string& content) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
    }

    // A small bundle of the given version.
    fs::path bundle(const std::string& name, const std::string& version) {
        // The separate download folder lets two versions exist side by side, as after two
        // downloads.
        const fs::path app = dir / name / "Zendrik.app";
        write(app / "Info.json",
              R"({"CFBundleIdentifier": "app.zendrik.linux", "CFBundleShortVersionString": ")" + version +
                  "\"}");
        // The version is part of the script's text, so reading the installed program tells which
        // bundle it came from.
        write(app / "bin/zendrik", "#!/bin/sh\necho " + version + "\n");
        // A file written through a stream is not executable, so the permission is added by hand.
        fs::permissions(app / "bin/zendrik", fs::perms::owner_all);
        write(
            app / "share/applications/zendrik.desktop",
            "[Desktop Entry]\nType=Application\nName=Zendrik\nExec=zendrik\nTryExec=zendrik\nIcon=zendrik\n");
        write(app / "share/icons/hicolor/scalable/apps/zendrik.svg", "<svg/>");
        write(app / "share/zendrik/extension/manifest.json", "{}");
        // This file exists in version 0.1 alone; finding it after an update would mean that the
        // new bundle was merged into the old one.
        if (version == "0.1") write(app / "share/old-only.txt", "gone after the update");
        return app;
    }
};

TEST_F(UserInstallTest, InstallsReplacesAndKeepsItsPlaces) {
    installForUser(bundle("download-1", "0.1"), places);
    const fs::path program = places.bundle() / "bin/zendrik";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(fs::read_symlink(places.launcher()), program);
    const std::string entry = testing::slurpFile(places.desktopEntry());
    // The newlines on both sides make this match a whole line. The path is quoted in Exec, which
    // is a command line, but not in TryExec, which is a plain path.
    EXPECT_NE(entry.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nTryExec=" + program.string() + "\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("TryExec=zendrik"), std::string::npos) << entry;
    EXPECT_EQ(testing::slurpFile(places.icon()), "<svg/>");

    // A newer bundle takes the older one's place whole; nothing of the old one stays, no temporary
    // is left beside it, and the launcher still leads to the program.
    installForUser(bundle("download-2", "0.2"), places);
    EXPECT_EQ(testing::slurpFile(program), "#!/bin/sh\necho 0.2\n");
    EXPECT_FALSE(fs::exists(places.bundle() / "share/old-only.txt"));
    // The folder may hold one entry, the bundle itself; a leftover temporary or backup would make
    // it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(places.bundle().parent_path()), {}), 1);
    EXPECT_EQ(fs::read_symlink(places.launcher()), program);

    // Run from the installed bundle itself: nothing to copy, the rest is rewritten.
    fs::remove(places.desktopEntry());
    // Source and destination are the same folder here. Clearing the destination first would delete
    // the program being installed, which the next check would show.
    installForUser(places.bundle(), places);
    EXPECT_EQ(testing::slurpFile(program), "#!/bin/sh\necho 0.2\n");
    EXPECT_TRUE(fs::exists(places.desktopEntry()));
}

TEST_F(UserInstallTest, AnOldLauncherFileIsReplacedAndAFolderIsNoBundle) {
    // A symbolic link cannot be created where a file already exists, so the old copy has to make
    // way first.
    write(places.launcher(), "an older copy of the program");
    installForUser(bundle("download", "0.3"), places);
    EXPECT_TRUE(fs::is_symlink(places.launcher()));

    fs::create_directories(dir / "plain");
    EXPECT_THROW(installForUser(dir / "plain", places), std::runtime_error);
    // An Info.json alone is not enough: this one carries a foreign identifier, while the folder
    // above has no Info.json.
    write(dir / "other/Info.json", R"({"CFBundleIdentifier": "org.example.other"})");
    EXPECT_THROW(installForUser(dir / "other", places), std::runtime_error);
}

}  // namespace
}  // namespace zendrik::app
