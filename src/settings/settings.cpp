/*
 * Keeps the preferences as one JSON object in memory, loaded from the storage when the store is
 * built. A read looks in that object first, then among the registered defaults, and ends at null.
 * A write changes the object and hands the whole of it to the storage while the mutex is held, and
 * posts the change only after the mutex is released. Methods ending in Locked expect the caller to
 * hold the mutex, which is not recursive, so code that holds it must not call the public readers
 * and writers. once() and migrateFromDomain() save without posting anything.
 */
#include "settings/settings.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>

#include "base/log.h"
#include "settings/file_settings_storage.h"

namespace zendrik {

namespace {

using nlohmann::json;

constexpr std::string_view kHotKeyCode = "hotKeyCode";
constexpr std::string_view kHotKeyModifiers = "hotKeyModifiers";
constexpr std::string_view kHotKeyKey = "hotKeyKey";
constexpr std::string_view kRecentSearches = "recentSearches";
constexpr std::string_view kRememberSearches = "rememberSearches";
constexpr std::string_view kMigrated = "done.migratedOldIdentifier";

// Replaces invalid UTF-8 with U+FFFD so that what is stored is what is read back.
std::string validUtf8(std::string_view text) {
    // Three bytes such as 'a', 0xFF, 'b' come out as five, because U+FFFD takes three bytes in
    // UTF-8.
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUTF8String(out);
    return out;
}

// Trims Unicode white space and line breaks from both ends.
std::string_view trimmed(std::string_view text) {
    // The result is a view into the caller's bytes, so it is valid only as long as they are.
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // A negative c marks an ill-formed sequence. It counts as text and ends the trimming, and
        // begin still points in front of it because only next has moved.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    // The backward scan stops at begin. For text that is all white space begin already equals
    // length, so the loop is skipped and the view is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// Compares by full Unicode case folding rather than byte by byte, so "Straße" and "STRASSE" are
// equal.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

// An integer preference read as unsigned 32-bit: nothing when it does not fit, 0 when the stored
// value is not an integer at all.
std::optional<std::uint32_t> readUInt32(const json& value) {
    // Unsigned values are tested first because is_number_integer() is also true for them, and one
    // above the int64 range would be misread below. 4294967295 is accepted, 4294967296 gives
    // nothing.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }
    // Strings, booleans, null and floating-point numbers end here; even 3.0 reads as 0.
    return 0u;
}

// Not owned. While it is null, shared() answers with the store it creates itself.
std::atomic<Settings*> installed{nullptr};

}  // namespace

// With modifiers 2304 (2048 + 256) and key "F" this gives "⌥⌘F". Bits other than the four tested
// are ignored.
std::string hotKeySymbols(std::uint32_t modifiers, std::string_view key) {
    std::string out;
    if (modifiers & HotKeyModifier::control) out += "⌃";
    if (modifiers & HotKeyModifier::option) out += "⌥";
    if (modifiers & HotKeyModifier::shift) out += "⇧";
    if (modifiers & HotKeyModifier::command) out += "⌘";
    out += key;
    return out;
}

// The separator is added only between parts that are not empty, so 2304 with "F" gives
// "Ctrl+Alt+F" and with an empty key "Ctrl+Alt", without a trailing plus.
std::string hotKeyText(std::uint32_t modifiers, std::string_view key) {
    std::string out;
    auto add = [&](std::string_view part) {
        if (part.empty()) return;
        if (!out.empty()) out += '+';
        out += part;
    };
    if (modifiers & HotKeyModifier::command) add("Ctrl");
    if (modifiers & HotKeyModifier::option) add("Alt");
    if (modifiers & HotKeyModifier::shift) add("Shift");
    if (modifiers & HotKeyModifier::control) add("Super");
    add(key);
    return out;
}

const std::vector<std::pair<std::string, json>>& Settings::registeredDefaults() {
    // Built once, on the first call. A vector rather than a map keeps the registration order that
    // callers are promised. There is no entry for recentSearches, so an unset list reads as null.
    static const std::vector<std::pair<std::string, json>> defaults = {
        {"hotKeyCode", defaultHotKeyCode},
        {"hotKeyModifiers", defaultHotKeyModifiers},
        {"hotKeyKey", std::string(defaultHotKeyKey)},
        {"allScreens", true},
        {"liveUpdate", true},
        {"prepareSearches", true},
        {"useAccessibility", true},
        {"fuzzy", true},
        {"scrollToContinue", true},
        {"searchOtherDesktops", false},
        {"searchCoveredWindows", true},
        {"searchChromeTabs", true},
        {"autoUpdate", true},
        {"wordStart", false},
        {"caseSensitive", false},
        {"showLoupe", true},
        {"rememberSearches", true},
    };
    return defaults;
}

Settings::Settings(std::shared_ptr<SettingsStorage> storage, NotificationCenter& center)
    : storage_(std::move(storage)), center_(center) {
    // Without a storage the store still works, but in memory only.
    values_ = storage_ ? storage_->load() : json::object();
    // Writing by key needs an object: operator[] with a string key throws on an array or a number.
    if (!values_.is_object()) values_ = json::object();
}

Settings& Settings::shared() {
    if (Settings* s = installed.load()) return *s;
    // Created by the first caller that finds nothing installed, and never deleted, so it stays
    // usable while other static objects are destroyed at exit.
    static Settings* own =
        new Settings(std::make_shared<FileSettingsStorage>(FileSettingsStorage::defaultFolder()));
    return *own;
}

// The caller keeps ownership and must keep the store alive while it is installed. Passing null
// brings back the process's own store; references handed out earlier still point to the former
// one.
void Settings::setShared(Settings* settings) {
    installed.store(settings);
}

ObserverToken Settings::observe(Delivery delivery, std::function<void()> block) const {
    // Notifications carry no sender, so the block also runs for changes of another store that
    // shares this centre.
    return center_.addObserver(std::string(didChange), delivery, std::move(block));
}

// A key stored with the value null counts as set and hides its registered default. The answer is a
// copy, so it does not depend on later changes to values_.
json Settings::valueLocked(std::string_view key) const {
    auto it = values_.find(key);
    if (it != values_.end()) return *it;
    for (const auto& [name, value] : registeredDefaults())
        if (name == key) return value;
    return nullptr;
}

// Saves the complete object, so changes made directly in values_ beforehand are written by the
// same call.
void Settings::storeLocked(std::string_view key, json value) {
    values_[std::string(key)] = std::move(value);
    if (storage_) storage_->save(values_);
}

// Must be called without the mutex: observers with postingThread delivery run inside this call,
// and reading a setting from one of them would otherwise deadlock.
void Settings::post() const {
    center_.post(didChange);
}

json Settings::storedValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? json() : *it;
}

bool Settings::boolValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    json v = valueLocked(key);
    // A stored value of another type reads as false, not as the registered default.
    return v.is_boolean() && v.get<bool>();
}

void Settings::setBool(std::string_view key, bool on) {
    // This key has a setter of its own that also forgets the searches, so the generic access must
    // go through it.
    if (key == kRememberSearches) return setRememberSearches(on);
    {
        std::lock_guard lock(mutex_);
        storeLocked(key, on);
    }
    post();
}

// Reads all three parts under the caller's single lock, so they come from the same setHotKey()
// call.
Settings::HotKey Settings::hotKeyLocked() const {
    auto code = readUInt32(valueLocked(kHotKeyCode));
    auto modifiers = readUInt32(valueLocked(kHotKeyModifiers));
    // An unset key has already been answered by its default, so nothing here means a number out of
    // range. All three parts are then replaced together, as a stored code with a default mask
    // would be a combination nobody chose.
    if (!code || !modifiers)
        return {defaultHotKeyCode, defaultHotKeyModifiers, std::string(defaultHotKeyKey)};
    json key = valueLocked(kHotKeyKey);
    return {*code, *modifiers, key.is_string() ? key.get<std::string>() : std::string()};
}

std::uint32_t Settings::hotKeyCode() const {
    std::lock_guard lock(mutex_);
    return hotKeyLocked().code;
}

std::uint32_t Settings::hotKeyModifiers() const {
    std::lock_guard lock(mutex_);
    return hotKeyLocked().modifiers;
}

std::string Settings::hotKeyKey() const {
    std::lock_guard lock(mutex_);
    return hotKeyLocked().key;
}

std::string Settings::hotKeyDisplay() const {
    std::lock_guard lock(mutex_);
    auto hotKey = hotKeyLocked();
    return hotKeySymbols(hotKey.modifiers, hotKey.key);
}

std::string Settings::hotKeyLabel() const {
    std::lock_guard lock(mutex_);
    auto hotKey = hotKeyLocked();
    return hotKeyText(hotKey.modifiers, hotKey.key);
}

void Settings::setHotKey(std::uint32_t code, std::uint32_t modifiers, std::string key) {
    {
        std::lock_guard lock(mutex_);
        // The first two values only change the object in memory; storeLocked() below saves all
        // three at once, and a single notification follows.
        values_[std::string(kHotKeyCode)] = code;
        values_[std::string(kHotKeyModifiers)] = modifiers;
        storeLocked(kHotKeyKey, validUtf8(key));
    }
    post();
}

// Defines a getter and setter pair that forwards to boolValue() and setBool(). rememberSearches is
// written out by hand because its setter does more than store.
#define ZENDRIK_BOOL_PREFERENCE(getter, setter, key) \
    bool Settings::getter() const {                  \
        return boolValue(key);                       \
    }                                                \
    void Settings::setter(bool on) {                 \
        setBool(key, on);                            \
    }

ZENDRIK_BOOL_PREFERENCE(allScreens, setAllScreens, "allScreens")
ZENDRIK_BOOL_PREFERENCE(liveUpdate, setLiveUpdate, "liveUpdate")
ZENDRIK_BOOL_PREFERENCE(prepareSearches, setPrepareSearches, "prepareSearches")
ZENDRIK_BOOL_PREFERENCE(useAccessibility, setUseAccessibility, "useAccessibility")
ZENDRIK_BOOL_PREFERENCE(fuzzy, setFuzzy, "fuzzy")
ZENDRIK_BOOL_PREFERENCE(scrollToContinue, setScrollToContinue, "scrollToContinue")
ZENDRIK_BOOL_PREFERENCE(searchOtherDesktops, setSearchOtherDesktops, "searchOtherDesktops")
ZENDRIK_BOOL_PREFERENCE(searchCoveredWindows, setSearchCoveredWindows, "searchCoveredWindows")
ZENDRIK_BOOL_PREFERENCE(searchChromeTabs, setSearchChromeTabs, "searchChromeTabs")
ZENDRIK_BOOL_PREFERENCE(autoUpdate, setAutoUpdate, "autoUpdate")
ZENDRIK_BOOL_PREFERENCE(wordStart, setWordStart, "wordStart")
ZENDRIK_BOOL_PREFERENCE(caseSensitive, setCaseSensitive, "caseSensitive")
ZENDRIK_BOOL_PREFERENCE(showLoupe, setShowLoupe, "showLoupe")

#undef ZENDRIK_BOOL_PREFERENCE

bool Settings::rememberSearches() const {
    return boolValue(kRememberSearches);
}

void Settings::setRememberSearches(bool on) {
    {
        std::lock_guard lock(mutex_);
        storeLocked(kRememberSearches, on);
    }
    post();
    // clearRecentSearches() takes the mutex itself, so it has to run outside the block above.
    if (!on) clearRecentSearches();
}

std::vector<std::string> Settings::recentSearches() const {
    std::lock_guard lock(mutex_);
    json v = valueLocked(kRecentSearches);
    std::vector<std::string> out;
    if (!v.is_array()) return out;
    for (const auto& item : v) {
        // One entry that is not text makes the whole list read as empty.
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

void Settings::addRecentSearch(std::string_view text) {
    std::string query = validUtf8(trimmed(text));
    query = std::string(trimmed(query));
    // rememberSearches() locks the mutex, so it is asked before the lock below is taken.
    if (query.empty() || !rememberSearches()) return;
    {
        std::lock_guard lock(mutex_);
        json list = json::array({query});
        json current = valueLocked(kRecentSearches);
        // Mirrors recentSearches(): a list with any entry that is not text is discarded whole. The
        // check also keeps get_ref() below from throwing.
        bool allText = current.is_array() && std::all_of(current.begin(), current.end(),
                                                         [](const json& j) { return j.is_string(); });
        if (allText) {
            for (const auto& item : current) {
                // The new query already fills one place. With eight older entries and no match,
                // the first seven are kept and the oldest drops out; if one of the eight matches,
                // the other seven all stay.
                if (list.size() >= static_cast<size_t>(maxRecentSearches)) break;
                if (!equalIgnoringCase(item.get_ref<const std::string&>(), query)) list.push_back(item);
            }
        }
        storeLocked(kRecentSearches, std::move(list));
    }
    post();
}

void Settings::clearRecentSearches() {
    {
        std::lock_guard lock(mutex_);
        storeLocked(kRecentSearches, json::array());
    }
    post();
}

// The check and the write share one lock, so of two threads asking for the same name only one gets
// true. The name "migratedOldIdentifier" would share its flag with migrateFromDomain().
bool Settings::once(std::string_view name) {
    std::string key = "done." + std::string(name);
    std::lock_guard lock(mutex_);
    json v = valueLocked(key);
    if (v.is_boolean() && v.get<bool>()) return false;
    storeLocked(key, true);
    return true;
}

bool Settings::migrateFromOldIdentifier() {
    return shared().migrateFromDomain(oldIdentifier);
}

bool Settings::migrateFromDomain(std::string_view domain) {
    std::lock_guard lock(mutex_);
    json done = valueLocked(kMigrated);
    if (done.is_boolean() && done.get<bool>()) return false;
    // Set before the old values are looked at, so an empty or missing domain also counts as done
    // and is not tried again.
    values_[std::string(kMigrated)] = true;
    json old = storage_ ? storage_->loadDomain(domain) : json::object();
    bool copied = false;
    if (old.is_object() && !old.empty()) {
        // Only stored values block a copy, registered defaults do not. If the old domain has fuzzy
        // and autoUpdate and this store has only fuzzy, just autoUpdate is copied.
        for (auto it = old.begin(); it != old.end(); ++it)
            if (!values_.contains(it.key())) values_[it.key()] = it.value();
        copied = true;
    }
    // A single save writes the flag together with the copied values.
    if (storage_) storage_->save(values_);
    return copied;
}

}  // namespace zendrik
