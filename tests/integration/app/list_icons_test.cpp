// The icons of the results list from the desktop's own sources: a window's icon first, else its
// application's desktop entry through the icon theme; the browser's icon; the recent-search symbol.
// Runs Qt on the private desktop (as the app runs there, without a desktop environment's theme)
// against the machine's icon themes and desktop entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>

#include "app/list_icons_glue.h"
#include "harness/qt_test_desktop.h"

namespace zendrik::app {
namespace {

class ListIcons : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qt_ = new zendrik::testing::QtTestDesktop<QGuiApplication>("list_icons_test");
    }
    static void TearDownTestSuite() {
        delete qt_;
        qt_ = nullptr;
    }
    static inline zendrik::testing::QtTestDesktop<QGuiApplication>* qt_ = nullptr;
};

TEST_F(ListIcons, TheWindowsOwnIconElseItsDesktopEntrysElseNone) {
    auto own = std::make_shared<Image>(16, 16);
    std::vector<std::uint32_t> asked;
    ListIconsGlue glue(
        [&](std::uint32_t id, int side) {
            asked.push_back(id);
            EXPECT_GE(side, 48);  // sharp at a scale of 2
            return id == 1 ? own : nullptr;
        },
        [](std::uint32_t id) -> std::pair<std::string, std::string> {
            if (id == 2) return {"chromium", "Chromium"};
            return {"no-such-app", "No-such-app"};
        });
    EXPECT_EQ(glue.applicationIcon(10, 1), own);
    if (access("/usr/share/applications/chromium.desktop", R_OK) == 0) {
        // Debian's entry names the theme's "chromium".
        const ImagePtr entry = glue.applicationIcon(11, 2);
        ASSERT_NE(entry, nullptr);
        EXPECT_GE(entry->width, 24);
    }
    EXPECT_EQ(glue.applicationIcon(12, 3), nullptr);
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(ListIcons, TheBrowsersIconAndTheRecentSearchSymbol) {
    ListIconsGlue glue(nullptr, nullptr);
    if (access("/usr/share/icons/hicolor/48x48/apps/chromium.png", R_OK) == 0 ||
        access("/usr/share/icons/hicolor/48x48/apps/google-chrome.png", R_OK) == 0) {
        EXPECT_NE(glue.browserIcon(), nullptr);
    }
    // The theme's symbol, or the clock drawn here: there is always one, with ink in it.
    const ImagePtr recent = glue.recentIcon();
    ASSERT_NE(recent, nullptr);
    int ink = 0;
    for (int y = 0; y < recent->height; ++y)
        for (int x = 0; x < recent->width; ++x) ink += recent->row(y)[4 * x + 3] > 128;
    EXPECT_GT(ink, 20);
    EXPECT_EQ(ListIconsGlue(nullptr, nullptr).applicationIcon(1, 1), nullptr);
}

}  // namespace
}  // namespace zendrik::app
