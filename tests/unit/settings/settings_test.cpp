/*
 * Checks the typed settings on top of a MemorySettingsStorage: reads fall back to registered
 * defaults, while writes go to the storage and post through the notification centre. The fixture
 * counts those posts and can relaunch, which builds a second Settings on the same storage, so a
 * test can tell stored values from values held only in memory. Further tests cover hot key texts,
 * damaged stored values, the recent searches list, one-time markers, migration from an older
 * domain, failed saves, concurrent writers and the shared instance.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "text/matcher.h"

namespace zendrik {
namespace {

using nlohmann::json;

// Member order matters here: settings is built from storage and center, and the token comes last
// so that it is dropped first, before the counter its block writes to and the Settings it came
// from.
class SettingsTest : public ::testing::Test {
  protected:
    std::shared_ptr<MemorySettingsStorage> storage = std::make_shared<MemorySettingsStorage>();
    NotificationCenter center;
    std::unique_ptr<Settings> settings = std::make_unique<Settings>(storage, center);
    int posts = 0;
    ObserverToken token = settings->observe(Delivery::postingThread, [this] { ++posts; });

    // A new launch on the same stored values.
    void relaunch() {
        // Storage, centre and the posts count carry over to the new Settings. A test that wants a
        // fresh count has to set posts to 0 itself.
        token.reset();
        settings = std::make_unique<Settings>(storage, center);
        token = settings->observe(Delivery::postingThread, [this] { ++posts; });
    }
    using Recent = std::vector<std::string>;
};

TEST_F(SettingsTest, FreshUserGetsEveryDefaultAndNothingIsWritten) {
    // Pairs each getter with its expected default. A failure prints the row's index, since a
    // member pointer has no readable name.
    const std::vector<std::pair<bool (Settings::*)() const, bool>> flags = {
        {&Settings::allScreens, true},           {&Settings::liveUpdate, true},
        {&Settings::useAccessibility, true},     {&Settings::fuzzy, true},
        {&Settings::scrollToContinue, true},     {&Settings::searchOtherDesktops, false},
        {&Settings::searchCoveredWindows, true}, {&Settings::searchChromeTabs, true},
        {&Settings::autoUpdate, true},           {&Settings::wordStart, false},
        {&Settings::caseSensitive, false},       {&Settings::showLoupe, true},
        {&Settings::rememberSearches, true},     {&Settings::prepareSearches, true},
    };
    for (size_t i = 0; i < flags.size(); ++i)
        EXPECT_EQ(((*settings).*flags[i].first)(), flags[i].second) << i;
    EXPECT_EQ(settings->hotKeyCode(), 3u);
    // 2304 is 2048 + 256, which is ⌥ and ⌘ as symbols but Alt and Ctrl as text.
    EXPECT_EQ(settings->hotKeyModifiers(), 2304u);
    EXPECT_EQ(settings->hotKeyKey(), "F");
    EXPECT_EQ(settings->hotKeyDisplay(), "⌥⌘F");
    EXPECT_EQ(settings->hotKeyLabel(), "Ctrl+Alt+F");
    EXPECT_TRUE(settings->recentSearches().empty());
    EXPECT_EQ(settings->matchOptions(), (MatchOptions{false, false}));
    // Fourteen flags and three hot key values add up to 17, so another registered default means
    // raising this number.
    EXPECT_EQ(Settings::registeredDefaults().size(), 17u);
    // Reading a default must not save it. Migration copies only keys that are missing, so a
    // default written here would block the old value.
    EXPECT_EQ(storage->saves(), 0);
    EXPECT_EQ(storage->stored(), json::object());
}

TEST_F(SettingsTest, EveryWriteIsStoredAndPostsEvenWhenUnchanged) {
    settings->setWordStart(true);
    settings->setWordStart(true);
    settings->setSearchOtherDesktops(true);
    EXPECT_EQ(posts, 3);
    // Setting wordStart twice leaves one key, and untouched settings do not appear in the storage
    // at all.
    EXPECT_EQ(storage->stored(), (json{{"wordStart", true}, {"searchOtherDesktops", true}}));
    relaunch();
    EXPECT_TRUE(settings->wordStart());
    settings->setCaseSensitive(true);
    // wordStart comes back from the storage and caseSensitive was set a moment ago; matchOptions
    // has to combine both.
    EXPECT_EQ(settings->matchOptions(), (MatchOptions{true, true}));
    EXPECT_TRUE(settings->searchOtherDesktops());
    EXPECT_TRUE(settings->fuzzy());  // still the registered default, not stored
}

TEST_F(SettingsTest, SetHotKeyStoresAllThreeAndPostsOnce) {
    settings->setHotKey(40, HotKeyModifier::control | HotKeyModifier::shift, "K");
    EXPECT_EQ(posts, 1);
    relaunch();
    EXPECT_EQ(settings->hotKeyCode(), 40u);
    // The sum is 4608. Control leads the symbols as ⌃ but ends the modifiers in the label as
    // Super.
    EXPECT_EQ(settings->hotKeyModifiers(), 4096u + 512u);
    EXPECT_EQ(settings->hotKeyDisplay(), "⌃⇧K");
    EXPECT_EQ(settings->hotKeyLabel(), "Shift+Super+K");
}

TEST(HotKeyText, SymbolsAndLinuxNamesKeepTheirOrder) {
    // Each bit has a symbol and a Linux name: 256 is ⌘ and Ctrl, 512 is ⇧ and Shift, 2048 is ⌥ and
    // Alt, 4096 is ⌃ and Super. Symbols come out as ⌃⌥⇧⌘ and names as Ctrl, Alt, Shift, Super,
    // whatever order the bits were added in. So 4864 gives ⌃⇧⌘F but Ctrl+Shift+Super+F, with Super
    // last.
    struct Case {
        std::uint32_t modifiers;
        const char* symbols;
        const char* text;
    } cases[] = {
        {0, "F", "F"},
        {256, "⌘F", "Ctrl+F"},
        {2304, "⌥⌘F", "Ctrl+Alt+F"},
        {4096 + 512 + 256, "⌃⇧⌘F", "Ctrl+Shift+Super+F"},
        {256 + 4096 + 512, "⌃⇧⌘F", "Ctrl+Shift+Super+F"},
        {4096 + 2048 + 512 + 256, "⌃⌥⇧⌘F", "Ctrl+Alt+Shift+Super+F"},
        {2048 | 1 | 0x10000, "⌥F", "Alt+F"},  // bits that are no modifier are ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hotKeySymbols(c.modifiers, "F"), c.symbols) << c.modifiers;
        EXPECT_EQ(hotKeyText(c.modifiers, "F"), c.text) << c.modifiers;
    }
    // Without a key the text ends at the last modifier, with no trailing plus sign.
    EXPECT_EQ(hotKeyText(2304, ""), "Ctrl+Alt");
}

TEST_F(SettingsTest, StoredValuesOfTheWrongShapeReadSafely) {
    // This is 4294967296, the first value past 32 bits. The first row below holds 4294967295, the
    // largest that still fits.
    const std::uint64_t tooBig = std::uint64_t(std::numeric_limits<std::uint32_t>::max()) + 1;
    struct Case {
        json stored;
        std::uint32_t code, modifiers;
        std::string key;
    } cases[] = {
        {{{"hotKeyCode", 4294967295u}, {"hotKeyModifiers", 256}, {"hotKeyKey", "X"}}, 4294967295u, 256, "X"},
        // does not fit 32 bits unsigned: the whole hot key falls back to the defaults
        {{{"hotKeyCode", tooBig}, {"hotKeyModifiers", 256}, {"hotKeyKey", "X"}}, 3, 2304, "F"},
        {{{"hotKeyCode", 7}, {"hotKeyModifiers", -1}, {"hotKeyKey", "X"}}, 3, 2304, "F"},
        // the wrong type reads as the type's empty value
        {{{"hotKeyCode", "7"}, {"hotKeyModifiers", true}, {"hotKeyKey", 5}}, 0, 0, ""},
        {{{"hotKeyCode", 7}, {"hotKeyModifiers", 256}}, 7, 256, "F"},
    };
    // The rows separate three kinds of bad data. A number out of range discards all three values,
    // a wrong type gives 0 or an empty text instead of the default, and a missing key takes only
    // its own default, so the last row keeps 7 and 256 and adds F.
    for (const auto& c : cases) {
        storage->setStored(c.stored);
        relaunch();
        EXPECT_EQ(settings->hotKeyCode(), c.code) << c.stored;
        EXPECT_EQ(settings->hotKeyModifiers(), c.modifiers) << c.stored;
        EXPECT_EQ(settings->hotKeyKey(), c.key) << c.stored;
    }

    // A flag of the wrong type reads as false, even though fuzzy and showLoupe default to true;
    // the number 1 does not count as true either.
    storage->setStored({{"fuzzy", "yes"}, {"showLoupe", 1}, {"recentSearches", {"a", 2}}});
    relaunch();
    EXPECT_FALSE(settings->fuzzy());
    EXPECT_FALSE(settings->showLoupe());
    EXPECT_TRUE(settings->recentSearches().empty());
    settings->addRecentSearch("b");  // a list that is not all text is replaced, not extended
    EXPECT_EQ(settings->recentSearches(), Recent{"b"});

    // Here nothing can be looked up by key, so fuzzy returns to its default of true, unlike the
    // wrongly typed value above.
    storage->setStored(json::array({1, 2}));  // not an object at all
    relaunch();
    EXPECT_TRUE(settings->fuzzy());
}

TEST_F(SettingsTest, RecentSearchesAreTrimmedDeduplicatedAndCapped) {
    settings->addRecentSearch("  invoice\n");
    settings->addRecentSearch("Total");
    // The no-break space in front is trimmed like ordinary white space. What is left matches the
    // stored "invoice" by case folding, and the newer spelling replaces it.
    settings->addRecentSearch("\u00a0INVOICE\t");  // other spelling moves to the top, once
    EXPECT_EQ(settings->recentSearches(), (Recent{"INVOICE", "Total"}));
    EXPECT_EQ(posts, 3);

    // Letter case is ignored (with full case folding), accents are not.
    settings->addRecentSearch("straße");
    // Full folding turns ß into ss, so this replaces "straße", while "café" and "cafe" stay two
    // entries. That makes five in the list.
    settings->addRecentSearch("STRASSE");
    settings->addRecentSearch("café");
    settings->addRecentSearch("cafe");
    EXPECT_EQ(settings->recentSearches(), (Recent{"cafe", "café", "STRASSE", "INVOICE", "Total"}));

    posts = 0;
    // Each of these is empty once trimmed, the line separator U+2028 included, so nothing is added
    // and no observer is told.
    for (const char* empty : {"", "   ", "\n\t ", "\u2028"}) settings->addRecentSearch(empty);
    EXPECT_EQ(posts, 0);

    // Nine more on top of the five would make 14. The cap of eight keeps q9 down to q2 and drops
    // q1 with all the older entries.
    for (int i = 1; i <= 9; ++i) settings->addRecentSearch("q" + std::to_string(i));
    auto list = settings->recentSearches();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front(), "q9");
    EXPECT_EQ(list.back(), "q2");

    settings->clearRecentSearches();
    EXPECT_TRUE(settings->recentSearches().empty());
    relaunch();
    EXPECT_TRUE(settings->recentSearches().empty());
}

TEST_F(SettingsTest, RememberSearchesOffForgetsTheListAndPostsTwice) {
    settings->addRecentSearch("alpha");
    posts = 0;
    settings->setRememberSearches(false);
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(settings->recentSearches().empty());
    // The key stays in the storage with an empty array; it is not removed.
    EXPECT_EQ(storage->stored()["recentSearches"], json::array());

    posts = 0;
    // While remembering is off, an added search is dropped without a post.
    settings->addRecentSearch("beta");
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(settings->recentSearches().empty());

    settings->setBool("rememberSearches", true);  // the generic setter keeps the rule
    // Switching on posts once, as there is no list to forget; only switching off brings the second
    // post.
    EXPECT_EQ(posts, 1);
    settings->addRecentSearch("beta");
    settings->setBool("rememberSearches", false);
    EXPECT_TRUE(settings->recentSearches().empty());
}

TEST_F(SettingsTest, OnceAnswersTrueOnlyTheFirstTimePerName) {
    // The first call stores a marker under "done." plus the name. The marker survives a relaunch,
    // and writing it does not post, unlike a setting.
    EXPECT_TRUE(settings->once("axPrompt"));
    EXPECT_FALSE(settings->once("axPrompt"));
    EXPECT_TRUE(settings->once("loginItem"));
    relaunch();
    EXPECT_FALSE(settings->once("axPrompt"));
    EXPECT_TRUE(settings->once("update.1.2.0"));
    EXPECT_EQ(storage->stored()["done.axPrompt"], true);
    EXPECT_EQ(posts, 0);
}

TEST_F(SettingsTest, MigrationCopiesOnlyMissingKeysAndRunsOnce) {
    settings->setFuzzy(false);
    // Of these four keys only fuzzy already has a stored value, so the other three are copied. The
    // copied marker makes once("axPrompt") answer false below.
    storage->setDomain(
        "local.zendrik",
        {{"fuzzy", true}, {"liveUpdate", false}, {"recentSearches", {"old"}}, {"done.axPrompt", true}});
    EXPECT_TRUE(settings->migrateFromDomain("local.zendrik"));
    EXPECT_FALSE(settings->fuzzy());  // the user's own value stays
    EXPECT_FALSE(settings->liveUpdate());
    EXPECT_EQ(settings->recentSearches(), Recent{"old"});
    EXPECT_FALSE(settings->once("axPrompt"));
    EXPECT_EQ(storage->loadDomain("local.zendrik")["liveUpdate"], false);  // the old domain is left as it is

    relaunch();
    EXPECT_FALSE(settings->liveUpdate());  // copied values were stored
    EXPECT_FALSE(settings->migrateFromDomain("local.zendrik"));
}

TEST_F(SettingsTest, MigrationWithNothingToCopyStillRunsOnlyOnce) {
    // The result tells whether anything was copied, not whether migration ran. The marker is
    // written either way, so the domain that turns up later is ignored and liveUpdate keeps its
    // default of true.
    EXPECT_FALSE(settings->migrateFromDomain("local.zendrik"));
    EXPECT_EQ(storage->stored()["done.migratedOldIdentifier"], true);
    storage->setDomain("local.zendrik", {{"liveUpdate", false}});  // appears later: too late
    relaunch();
    EXPECT_FALSE(settings->migrateFromDomain("local.zendrik"));
    EXPECT_TRUE(settings->liveUpdate());
}

TEST_F(SettingsTest, AFailedSaveKeepsTheValueForThisRun) {
    // With saves failing, the setter still changes the value in memory and still posts.
    storage->setFailSaves(true);
    settings->setAutoUpdate(false);
    EXPECT_FALSE(settings->autoUpdate());
    EXPECT_EQ(posts, 1);
}

TEST_F(SettingsTest, ConcurrentWritersLoseNothingAndOnceStaysOnce) {
    std::atomic<int> seen{0}, firsts{0};
    auto counting = settings->observe(Delivery::postingThread, [&] { ++seen; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The other
        // captures are references, which stay valid because the threads are joined before the test
        // ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                settings->setFuzzy(i % 2 == 0);
                settings->addRecentSearch("t" + std::to_string(t) + "-" + std::to_string(i));
                if (settings->once("shared")) ++firsts;
                (void)settings->recentSearches();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Four threads, 100 rounds and two posting calls a round give 800. once and recentSearches add
    // no posts.
    EXPECT_EQ(seen.load(), 4 * 100 * 2);
    EXPECT_EQ(firsts.load(), 1);
    // The 400 texts all differ, so the list must end exactly at its cap, in memory and in the
    // storage alike.
    EXPECT_EQ(settings->recentSearches().size(), 8u);
    EXPECT_EQ(storage->stored()["recentSearches"].size(), 8u);
}

TEST(SettingsShared, InstalledStoreIsTheSharedOne) {
    auto storage = std::make_shared<MemorySettingsStorage>();
    storage->setDomain("local.zendrik", {{"allScreens", false}});
    Settings mine(storage);
    Settings::setShared(&mine);
    EXPECT_EQ(&Settings::shared(), &mine);
    EXPECT_TRUE(Settings::migrateFromOldIdentifier());
    EXPECT_FALSE(mine.allScreens());
    // setShared was handed the address of a local, so it has to be taken back before mine is
    // destroyed.
    Settings::setShared(nullptr);
}

}  // namespace
}  // namespace zendrik
