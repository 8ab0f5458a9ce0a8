#include "platform/wayland/keyboard_map.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>

namespace zendrik::wayland {
namespace {

struct Keymap {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, &xkb_keymap_unref};
    explicit Keymap(const char* layout) {
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        keymap.reset(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
};

// Key codes as key events give them: evdev + 8. The digit row starts at 10 ("1").
TEST(KeyboardMap, TheDigitOfADigitRowKeyOnEveryLayout) {
    struct Case {
        const char* layout;
        std::uint32_t key;
        std::optional<int> digit;
    } cases[] = {
        {"us", 10, 1},
        {"us", 18, 9},
        {"us", 19, 0},
        {"fr", 10, 1},  // "&" unshifted, "1" with Shift
        {"fr", 18, 9},
        {"de", 10, 1},
        {"us", 24, std::nullopt},  // "q"
        {"fr", 24, std::nullopt},  // "a"
        {"us", 9, std::nullopt},   // Escape
        {"us", 100000, std::nullopt},
    };
    for (const Case& c : cases) {
        Keymap k(c.layout);
        ASSERT_TRUE(k.keymap) << c.layout;
        EXPECT_EQ(digitOfKey(k.keymap.get(), c.key), c.digit) << c.layout << " key " << c.key;
    }
    EXPECT_EQ(digitOfKey(nullptr, 10), std::nullopt);
}

}  // namespace
}  // namespace zendrik::wayland
