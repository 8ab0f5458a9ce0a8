#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "settings/notification_center.h"
#include "settings/settings_storage.h"

namespace zendrik {

struct MatchOptions;  // text/matcher.h

// Modifier bits of a stored hot key (the Carbon encoding the stored values keep).
namespace HotKeyModifier {
inline constexpr std::uint32_t command = 256;
inline constexpr std::uint32_t shift = 512;
inline constexpr std::uint32_t option = 2048;
inline constexpr std::uint32_t control = 4096;
}  // namespace HotKeyModifier

// The hot key with the modifier symbols "⌃⌥⇧⌘" (in that order) followed by the key: "⌥⌘F".
std::string hotKeySymbols(std::uint32_t modifiers, std::string_view key);
// The hot key as Linux users read it: Command is Ctrl, Option is Alt, Shift is Shift, Control is
// Super, in the order Ctrl, Alt, Shift, Super, joined with "+": "Ctrl+Alt+F".
std::string hotKeyText(std::uint32_t modifiers, std::string_view key);

// The app's store of user preferences. Every write is stored at once and then announces
// `didChange` on the store's notification centre, on the thread that made the change. Registered
// defaults answer for keys that were never set and are never written. Safe to use from any thread.
class Settings {
  public:
    static constexpr std::string_view didChange = "ZendrikSettingsDidChange";
    static constexpr int maxRecentSearches = 8;
    static constexpr std::string_view oldIdentifier = "local.zendrik";

    static constexpr std::uint32_t defaultHotKeyCode = 3;  // the F key
    static constexpr std::uint32_t defaultHotKeyModifiers = HotKeyModifier::option | HotKeyModifier::command;
    static constexpr std::string_view defaultHotKeyKey = "F";

    explicit Settings(std::shared_ptr<SettingsStorage> storage,
                      NotificationCenter& center = NotificationCenter::defaultCenter());
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The store of the process: created on first use on the user's settings file, unless a test
    // or a diagnostic mode installed another one with setShared().
    static Settings& shared();
    static void setShared(Settings* settings);

    // Carries over the preferences of builds that used the old identifier, once per user; only
    // keys this store has no value for are copied. Answers true when something was carried over.
    static bool migrateFromOldIdentifier();
    bool migrateFromDomain(std::string_view domain);

    NotificationCenter& center() const { return center_; }
    // Observes `didChange` of this store.
    [[nodiscard]] ObserverToken observe(Delivery delivery, std::function<void()> block) const;

    // The global hot key (written together by setHotKey). A stored code or mask that does not fit
    // 32 bits unsigned makes all three read as the defaults.
    std::uint32_t hotKeyCode() const;
    std::uint32_t hotKeyModifiers() const;
    std::string hotKeyKey() const;
    void setHotKey(std::uint32_t code, std::uint32_t modifiers, std::string key);
    // "⌥⌘F" with the defaults.
    std::string hotKeyDisplay() const;
    // "Ctrl+Alt+F" with the defaults: the text users see.
    std::string hotKeyLabel() const;

    bool allScreens() const;
    void setAllScreens(bool on);
    bool liveUpdate() const;
    void setLiveUpdate(bool on);
    // Whether the screen's text is read again in the background while the bar is closed.
    bool prepareSearches() const;
    void setPrepareSearches(bool on);
    bool useAccessibility() const;
    void setUseAccessibility(bool on);
    bool fuzzy() const;
    void setFuzzy(bool on);
    bool scrollToContinue() const;
    void setScrollToContinue(bool on);
    bool searchOtherDesktops() const;
    void setSearchOtherDesktops(bool on);
    bool searchCoveredWindows() const;
    void setSearchCoveredWindows(bool on);
    bool searchChromeTabs() const;
    void setSearchChromeTabs(bool on);
    bool autoUpdate() const;
    void setAutoUpdate(bool on);
    bool wordStart() const;
    void setWordStart(bool on);
    bool caseSensitive() const;
    void setCaseSensitive(bool on);
    bool showLoupe() const;
    void setShowLoupe(bool on);
    bool rememberSearches() const;
    // Turning it off also forgets the recent searches (didChange is then posted twice).
    void setRememberSearches(bool on);

    // wordStart and caseSensitive as the matcher's options. A template only so that this header
    // does not need the text library; callers include "text/matcher.h".
    template <class Options = MatchOptions>
    Options matchOptions() const {
        return Options{wordStart(), caseSensitive()};
    }

    // Most recent first, at most maxRecentSearches entries.
    std::vector<std::string> recentSearches() const;
    // Puts the trimmed text at the top, dropping entries equal to it when letter case is ignored.
    // Does nothing (and posts nothing) when rememberSearches is off or the trimmed text is empty.
    void addRecentSearch(std::string_view text);
    void clearRecentSearches();

    // True exactly the first time it is asked for `name`, per user and across launches.
    bool once(std::string_view name);

    // Generic access by key, for the settings window and diagnostics.
    bool boolValue(std::string_view key) const;
    void setBool(std::string_view key, bool on);
    // The stored value of a key, or null when it was never set (registered defaults excluded).
    nlohmann::json storedValue(std::string_view key) const;

    // Every preference with a registered default, in registration order.
    static const std::vector<std::pair<std::string, nlohmann::json>>& registeredDefaults();

  private:
    struct HotKey {
        std::uint32_t code;
        std::uint32_t modifiers;
        std::string key;
    };
    HotKey hotKeyLocked() const;
    nlohmann::json valueLocked(std::string_view key) const;
    void storeLocked(std::string_view key, nlohmann::json value);
    void post() const;

    std::shared_ptr<SettingsStorage> storage_;
    NotificationCenter& center_;
    mutable std::mutex mutex_;
    nlohmann::json values_;
};

}  // namespace zendrik
