/*
 * Runs the settings storage against real files in a temporary folder and compares what is on disk
 * with what a load returns. Damaged content is planted by writing the file directly, then a
 * storage, often with a Settings object on top, has to move it aside, answer with defaults and
 * save afresh. The last test forks a writer and kills it again and again, with the file carrying
 * the state from one round to the next. The folder test changes the process environment and puts
 * it back at its end.
 */
#include "settings/file_settings_storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "settings/settings.h"

namespace zendrik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives each test its own root. The settings folder lies two levels below it and does not exist at
// first, so tests can see when it is created and with which rights.
class FileSettingsStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string;
        // afterwards it holds the real name.
        std::string pattern = (fs::path(::testing::TempDir()) / "zendrik-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = root / "config" / "zendrik";
    }
    void TearDown() override { fs::remove_all(root); }

    // A file that cannot be opened reads as an empty string, not as an error.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const fs::path& path, std::string_view content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // Directory order is unspecified, hence the sort. Tests rely on it: "settings.json" comes
    // before "settings.json.corrupt-...", so index 0 is the live file when both exist. The folder
    // must exist, or the iterator throws.
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Permission bits only. If stat fails, the zeroed struct gives 0, which matches none of the
    // expected modes.
    static unsigned mode(const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    fs::path root, folder;
};

TEST_F(FileSettingsStorageTest, SavesCreateAPrivateFileThatLoadsBack) {
    FileSettingsStorage storage(folder.string());
    EXPECT_EQ(storage.load(), json::object());  // no folder yet: nothing stored, nothing created
    EXPECT_FALSE(fs::exists(folder));

    json values = {{"fuzzy", false}, {"hotKeyCode", 4294967295u}, {"recentSearches", {"Grüße", "a\"b"}}};
    ASSERT_TRUE(storage.save(values));
    EXPECT_EQ(mode(folder), 0700u);
    // The missing parent is created on the way and must be just as private.
    EXPECT_EQ(mode(folder.parent_path()), 0700u);
    EXPECT_EQ(mode(storage.path()), 0600u);
    EXPECT_EQ(json::parse(read(storage.path())), values);
    // A second storage object has nothing in memory, so these values can only come from the disk.
    EXPECT_EQ(FileSettingsStorage(folder.string()).load(), values);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"settings.json"});

    // Text that is not valid UTF-8 is stored with replacement characters instead of failing.
    ASSERT_TRUE(storage.save({{"hotKeyKey", std::string("\xff")}}));
    // The byte FF never occurs in UTF-8; these three bytes encode U+FFFD, the replacement
    // character.
    EXPECT_EQ(storage.load()["hotKeyKey"], "\xEF\xBF\xBD");
}

TEST_F(FileSettingsStorageTest, AnUnreadableFileIsMovedAsideAndTheDefaultsAnswer) {
    // Besides text that does not parse, the list has valid JSON whose top level is not an object,
    // and a string holding a byte that is not UTF-8.
    for (std::string_view bad : {"", "{\"fuzzy\": fal", "[1, 2]", "\"text\"", "{\"a\": \"\xff\"}"}) {
        SCOPED_TRACE(std::string(bad));
        fs::remove_all(folder);
        write(folder / "settings.json", bad);

        auto storage = std::make_shared<FileSettingsStorage>(folder.string());
        Settings settings(storage);
        EXPECT_TRUE(settings.fuzzy());
        auto names = filesInFolder();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("settings.json.corrupt-")) << names[0];
        EXPECT_EQ(read(folder / names[0]), bad);  // the user's file is kept as it was

        settings.setFuzzy(false);
        // Only the value that was set is written, not the defaults of the others.
        EXPECT_EQ(json::parse(read(folder / "settings.json")), (json{{"fuzzy", false}}));
        EXPECT_EQ(read(folder / names[0]), bad);
        EXPECT_EQ(filesInFolder().size(), 2u);
    }
}

// Files no settings file can be: each must be moved aside at once (no hang, no crash, no gigabytes
// read) and the defaults used, and the next save writes a fresh file.
TEST_F(FileSettingsStorageTest, HostileFilesAreMovedAsideAtOnce) {
    const std::string deep = "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    const std::string nestedStrings = "{\"a\":\"" + std::string(5000, '[') + "\"}";  // text, not nesting
    // One kind of thing found at the settings path: how to put it there, and whether it is
    // expected to be moved aside.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool corrupt;
    } cases[] = {
        {"nested 200,000 deep", [&](const fs::path& p) { write(p, deep); }, true},
        {"nested 101 deep",
         [&](const fs::path& p) { write(p, std::string(101, '[') + std::string(101, ']')); }, true},
        {"brackets inside a string", [&](const fs::path& p) { write(p, nestedStrings); }, false},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
        {"a symbolic link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, true},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, true},
        {"over 1 MiB",
         [&](const fs::path& p) {
             // 1 << 20 is 1,048,576 letters, so with the text around them the file is just over 1
             // MiB. It is otherwise well-formed, which leaves its size as the reason to reject it.
             write(p, "{\"recentSearches\": [\"" + std::string(1 << 20, 'x') + "\"]}");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a symbolic link removes the link itself, so /dev/zero is not touched.
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make(folder / "settings.json");

        auto storage = std::make_shared<FileSettingsStorage>(folder.string());
        // Run apart, so that a load that hangs fails the case instead of the whole test run.
        auto loading = std::async(std::launch::async, [&] {
            Settings settings(storage);
            settings.setFuzzy(false);
            return settings.fuzzy();
        });
        if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let a read blocked on the FIFO go on, then fail.
            const int w = ::open((folder / "settings.json").c_str(), O_WRONLY | O_NONBLOCK);
            // Opening a FIFO for writing with O_NONBLOCK fails when nobody reads it, hence the
            // check. Closing this writer gives a blocked reader the end of the file.
            if (w >= 0) ::close(w);
            // The task uses the storage by reference, so it must end before this round's variables
            // go.
            loading.wait();
            ADD_FAILURE() << "loading the settings hangs";
            continue;
        }
        // get() also rethrows an exception from the task, so a load that throws does not pass
        // unnoticed.
        EXPECT_FALSE(loading.get());
        auto names = filesInFolder();
        // A file that is accepted is saved over under its own name, with nothing set aside.
        if (!c.corrupt) {
            EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
            continue;
        }
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(names[1].starts_with("settings.json.corrupt-")) << names[1];
        EXPECT_EQ(json::parse(read(folder / "settings.json")), (json{{"fuzzy", false}}));
    }
}

TEST_F(FileSettingsStorageTest, SaveReportsFailureWhenTheFolderCannotBeMade) {
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    write(root / "plain-file", "x");
    FileSettingsStorage storage((root / "plain-file" / "zendrik").string());
    EXPECT_FALSE(storage.save({{"fuzzy", true}}));
    EXPECT_EQ(storage.load(), json::object());
    EXPECT_FALSE(FileSettingsStorage("").save({{"fuzzy", true}}));
}

TEST_F(FileSettingsStorageTest, LeftoversOfAnInterruptedSaveAreRemovedAtLoad) {
    write(folder / "settings.json", "{\"fuzzy\": false}");
    // Cut off in the middle, as a killed save would leave it; the complete file beside it must
    // win.
    write(folder / "settings.json.tmp-AbC123", "{\"fuzz");
    FileSettingsStorage storage(folder.string());
    EXPECT_EQ(storage.load(), (json{{"fuzzy", false}}));
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"settings.json"});
}

TEST_F(FileSettingsStorageTest, OtherDomainsAreReadOnlyAndBadOnesReadEmpty) {
    FileSettingsStorage storage(folder.string());
    EXPECT_EQ(storage.loadDomain("local.zendrik"), json::object());
    write(folder / "local.zendrik.json", "{\"liveUpdate\": false}");
    EXPECT_EQ(storage.loadDomain("local.zendrik"), (json{{"liveUpdate", false}}));
    // From root/config/zendrik, "../../escape" leads to this file, which exists and parses. An
    // empty answer therefore means the name was refused, not that the file was missing.
    write(root / "escape.json", "{\"x\": 1}");
    EXPECT_EQ(storage.loadDomain("../../escape"), json::object());

    write(folder / "local.zendrik.json", "not json");
    EXPECT_EQ(storage.loadDomain("local.zendrik"), json::object());
    EXPECT_EQ(read(folder / "local.zendrik.json"), "not json");  // left in place

    // Both files hold "fuzzy" with different values: the one in settings.json must stay, while
    // "liveUpdate", absent there, is taken over.
    write(folder / "local.zendrik.json", "{\"liveUpdate\": false, \"fuzzy\": false}");
    write(folder / "settings.json", "{\"fuzzy\": true}");
    Settings settings(std::make_shared<FileSettingsStorage>(folder.string()));
    EXPECT_TRUE(settings.migrateFromDomain("local.zendrik"));
    EXPECT_TRUE(settings.fuzzy());
    EXPECT_FALSE(settings.liveUpdate());
    EXPECT_EQ(json::parse(read(folder / "settings.json")),
              (json{{"fuzzy", true}, {"liveUpdate", false}, {"done.migratedOldIdentifier", true}}));
}

TEST(FileSettingsStorageFolder, FollowsTheXdgRules) {
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied because setenv may invalidate what getenv returned. Later the old pointers are only
    // tested for null, to tell an unset variable from an empty one.
    std::string savedConfig = oldConfig ? oldConfig : "", savedHome = oldHome ? oldHome : "";

    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "/custom/config", 1);
    EXPECT_EQ(FileSettingsStorage::defaultFolder(), "/custom/config/zendrik");
    setenv("XDG_CONFIG_HOME", "relative/config", 1);  // relative values are ignored
    EXPECT_EQ(FileSettingsStorage::defaultFolder(), "/home/someone/.config/zendrik");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(FileSettingsStorage::defaultFolder(), "/home/someone/.config/zendrik");

    oldConfig ? setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

// A child writes the settings as fast as it can and is killed at random moments; after every kill
// the file must parse and hold one complete write: the last one or an earlier one, never a mix.
TEST_F(FileSettingsStorageTest, KillDuringSavesLeavesOldOrNewValues) {
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Up to 8 ms, so that a kill may come before the first save, in the middle of one or after
    // many.
    std::uniform_int_distribution<int> delayMicros(0, 8000);

    long last = 0;
    int killedWhileWriting = 0;
    for (int round = 0; round < 150; ++round) {
        // The child sends one byte once it has read its starting number, so the delay counts from
        // there and not from the fork.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            Settings settings(std::make_shared<FileSettingsStorage>(folder.string()));
            // Carry on from the last complete write (which may well equal the default code).
            long n = fs::exists(folder / "settings.json") ? static_cast<long>(settings.hotKeyCode()) : 0;
            (void)!::write(ready[1], "r", 1);
            // Ends only by the kill, so the child never returns into the test framework or runs
            // TearDown on the shared folder.
            for (;;) {
                ++n;
                // The same number goes into the three fields, so a mix of two writes would show as
                // a difference between them.
                settings.setHotKey(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n),
                                   std::to_string(n));
            }
        }
        ::close(ready[1]);
        char c;
        // The parent has closed its own write end, so if the child dies early this returns 0 and
        // fails instead of blocking.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        if (!fs::exists(folder / "settings.json")) continue;  // killed before the first save
        // Counted before the next child loads the settings, since a load removes these leftovers.
        // The count is only recorded, not checked.
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("settings.json.tmp-")) ++killedWhileWriting;
        std::string text = read(folder / "settings.json");
        // With false as third argument a parse error gives a discarded value instead of an
        // exception; is_object() is false for it, so the message can show the text.
        json values = json::parse(text, nullptr, false);
        ASSERT_TRUE(values.is_object()) << "round " << round << ": " << text;
        long code = values["hotKeyCode"].get<long>();
        EXPECT_EQ(values["hotKeyModifiers"].get<long>(), code);
        EXPECT_EQ(values["hotKeyKey"].get<std::string>(), std::to_string(code));
        // Equal is allowed: a child killed before its first save leaves the number of the round
        // before. A smaller one would mean a completed write was lost.
        EXPECT_GE(code, last);
        last = code;
        // A file set aside here would mean that a child had found the settings unreadable when it
        // started.
        for (const auto& entry : fs::directory_iterator(folder))
            ASSERT_FALSE(entry.path().filename().string().starts_with("settings.json.corrupt-"));
    }
    // Without this, the test would pass even if no save had ever completed.
    EXPECT_GT(last, 0);
    RecordProperty("killedWhileWriting", killedWhileWriting);
}

}  // namespace
}  // namespace zendrik
