/*
 * Checks starting at login through XDG autostart entries, using a temporary folder in place of the
 * real configuration. XdgAutostart looks at the user's entry and at entries in system folders, and
 * setEnabled returns an error text, or nothing on success. The free functions are tested on their
 * own: one decides whether an entry's content lets it start, the other writes a program path in
 * the form the Exec key needs. Where GIO is available, GLib reads the written entry back as an
 * independent check.
 */
#include "settingswindow/login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef ZENDRIK_HAVE_GIO
#include <gio/gdesktopappinfo.h>
#endif

namespace zendrik {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a search in its content fails the test.
std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class LoginItemTest : public ::testing::Test {
  protected:
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and the result is copied
    // into a path before that buffer goes away. root has to be declared first because home and
    // system are built from it.
    fs::path root = [] {
        std::string t = (fs::temp_directory_path() / "zendrik-login-XXXXXX").string();
        return fs::path(mkdtemp(t.data()));
    }();
    fs::path home = root / "config";
    fs::path system = root / "xdg";
    ~LoginItemTest() override { fs::remove_all(root); }
    // The first system folder is never created, so lookups must get past a missing folder to reach
    // the second.
    XdgAutostart item(const std::string& exe = "/opt/Zendrik.app/bin/zendrik") const {
        return XdgAutostart(home.string(), {(root / "missing").string(), system.string()}, exe);
    }
    void writeSystemEntry(const std::string& content) const {
        fs::create_directories(system / "autostart");
        std::ofstream(system / "autostart" / "zendrik.desktop") << content;
    }
};

TEST_F(LoginItemTest, TurningOnWritesTheUserEntryAndOffRemovesIt) {
    XdgAutostart login = item();
    EXPECT_FALSE(login.isEnabled());
    EXPECT_EQ(login.setEnabled(true), std::nullopt);
    const fs::path entry = home / "autostart" / "zendrik.desktop";
    EXPECT_EQ(login.path(), entry.string());
    ASSERT_TRUE(fs::exists(entry));
    const std::string content = read(entry);
    // rfind with position 0 tests only the very start of the content. The searches below begin
    // with a line break, so each key must start its own line.
    EXPECT_EQ(content.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(content.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(content.find("\nExec=\"/opt/Zendrik.app/bin/zendrik\"\n"), std::string::npos);
    // The mode must be exactly 0644: the owner reads and writes, everyone else only reads.
    EXPECT_EQ(
        fs::status(entry).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(login.isEnabled());
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "autostart"), fs::directory_iterator()), 1);

    EXPECT_EQ(login.setEnabled(false), std::nullopt);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(login.isEnabled());
    EXPECT_EQ(login.setEnabled(false), std::nullopt);  // nothing to remove is no failure
}

TEST_F(LoginItemTest, AFolderThatCannotBeWrittenIsAFailureWithItsReason) {
    // A file where the autostart folder should be (permissions would not stop root).
    fs::create_directories(home);
    std::ofstream(home / "autostart") << "not a folder";
    XdgAutostart login = item();
    const auto error = login.setEnabled(true);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("autostart"), std::string::npos) << *error;
    EXPECT_FALSE(login.isEnabled());

    // An empty configuration folder and an empty program path are each reported as failures too.
    EXPECT_TRUE(XdgAutostart("", {}, "/usr/bin/zendrik").setEnabled(true).has_value());
    EXPECT_TRUE(XdgAutostart(home.string(), {}, "").setEnabled(true).has_value());
}

TEST_F(LoginItemTest, ASystemEntryCountsAndTurningOffHidesIt) {
    writeSystemEntry("[Desktop Entry]\nType=Application\nName=Zendrik\nExec=zendrik\n");
    XdgAutostart login = item();
    EXPECT_TRUE(login.isEnabled());
    // The system entry stays where it is, so turning off writes a user entry of the same name with
    // Hidden=true, which takes precedence. Turning on again has to undo that entry.
    EXPECT_EQ(login.setEnabled(false), std::nullopt);
    EXPECT_NE(read(home / "autostart" / "zendrik.desktop").find("Hidden=true"), std::string::npos);
    EXPECT_FALSE(login.isEnabled());
    EXPECT_TRUE(fs::exists(system / "autostart" / "zendrik.desktop"));
    EXPECT_EQ(login.setEnabled(true), std::nullopt);
    EXPECT_TRUE(login.isEnabled());
}

TEST(AutostartEntry, HiddenOrSwitchedOffEntriesDoNotStart) {
    // An entry starts unless its [Desktop Entry] group says otherwise. Spaces around the equals
    // sign are allowed, while the same key in another group or in a comment has no effect.
    const struct {
        const char* content;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nExec=zendrik\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=zendrik\n", true},
        {"# Hidden=true\n[Desktop Entry]\n", true},
    };
    for (const auto& c : cases) EXPECT_EQ(autostartEntryEnabled(c.content), c.enabled) << c.content;
}

TEST(AutostartEntry, ExecQuotesAndEscapesWhatTheFormatReserves) {
    // Two layers of escaping are at work. Quoting puts a backslash before a dollar sign, backtick,
    // quote or backslash, and the file format then doubles each backslash, so $ becomes \\$ and
    // one backslash becomes four. A percent sign is doubled because it starts a field code, and a
    // line break is written as a backslash and an n.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/zendrik", R"("/usr/bin/zendrik")"},
        {"/home/a b/zendrik", R"("/home/a b/zendrik")"},
        {"/x/$HOME/z", R"("/x/\\$HOME/z")"},
        {"/x/say \"hi\"/z", R"("/x/say \\"hi\\"/z")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
        {"/x/`id`", R"("/x/\\`id\\`")"},
        {"/x/100%/z", R"("/x/100%%/z")"},
        {"/x/new\nline", R"("/x/new\nline")"},
    };
    for (const auto& c : cases) EXPECT_EQ(desktopEntryExec(c.path), c.exec) << c.path;
}

#ifdef ZENDRIK_HAVE_GIO
// GLib, as the desktops that use it read the entry, runs exactly the program that was written.
TEST_F(LoginItemTest, GLibReadsTheProgramBack) {
    // Not a percent sign: GLib looks for the program before it expands %%, so it would not find it.
    for (const std::string name : {"my apps", "$HOME `id` \"q\" back\\slash ;&|<>*?#~'()", "tab\there"}) {
        // GLib skips entries whose program does not exist.
        const fs::path folder = root / name;
        fs::create_directories(folder);
        const std::string exe = (folder / "zendrik").string();
        std::ofstream(exe) << "#!/bin/sh\n";
        // GLib looks for an executable program, so the file needs its execute bit as well as its
        // name.
        fs::permissions(exe, fs::perms::owner_all);
        SCOPED_TRACE(exe);
        // Each round overwrites the same user entry with the next path.
        ASSERT_EQ(item(exe).setEnabled(true), std::nullopt);
        GDesktopAppInfo* info =
            g_desktop_app_info_new_from_filename((home / "autostart" / "zendrik.desktop").c_str());
        ASSERT_NE(info, nullptr);
        std::string line = g_app_info_get_commandline(G_APP_INFO(info));
        g_object_unref(info);
        // Field codes first (%% is a percent sign), then the shell-like quoting, as GLib launches.
        for (std::size_t at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 1))
            line.replace(at, 2, "%");
        int argc = 0;
        char** argv = nullptr;
        // Exactly one argument must come out; a space or shell character that escaped the quoting
        // would split the path or change it.
        ASSERT_TRUE(g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) << line;
        ASSERT_EQ(argc, 1) << line;
        EXPECT_EQ(std::string(argv[0]), exe);
        g_strfreev(argv);
    }
}
#endif

}  // namespace
}  // namespace zendrik
