/*
 * Checks the hint line of the result list: its wording for four kinds of selection, and that it
 * takes up space only while the list has entries.
 */
#include <gtest/gtest.h>

#include "session_fixture.h"

namespace zendrik::testing {
namespace {

struct FooterCase {
    FooterSelection selection;
    const char* text;
};

class FooterHintsTest : public ::testing::TestWithParam<FooterCase> {};

// The English table names the command key the Linux way; the other keys stay as they are.
TEST_P(FooterHintsTest, ReadsInEnglish) {
    EXPECT_EQ(footerHints(GetParam().selection), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, FooterHintsTest,
    ::testing::Values(FooterCase{FooterSelection::none, "↓ choose a result   ↩ next match   esc close"},
                      FooterCase{FooterSelection::screenMatch,
                                 "↩ move the pointer here   Ctrl+↩ click   ↑↓ choose"},
                      FooterCase{FooterSelection::recentSearch, "↩ search   ↑↓ choose   esc close"},
                      FooterCase{FooterSelection::other, "↩ open   ↑↓ choose   esc close"}));

using FooterTest = SessionTest;

TEST_F(FooterTest, ShownOnlyWhileTheListHasEntries) {
    rig.ocr.detailed[0] = {makeLine("hello world", Rect(100, 500, 110, 20))};
    // Remembered searches could fill the list before anything is typed, so they are switched off
    // to start with an empty one.
    rig.settings.setRememberSearches(false);
    open();
    EXPECT_GT(rig.bar.footerLayouts, 0);
    // Hidden means having no frame; the layout has run and the text is set all the same.
    EXPECT_EQ(rig.bar.footerFrame, std::nullopt);
    EXPECT_EQ(rig.bar.footer, footerHints(FooterSelection::none));

    type("hello");
    ASSERT_EQ(c->matchCount(), 1);
    ASSERT_TRUE(rig.bar.footerFrame);
    EXPECT_EQ(rig.bar.footerFrame->height, 15);
    // No recognised line matches this, so the list empties and the footer gives up its frame
    // again.
    type("absent");
    EXPECT_EQ(rig.bar.footerFrame, std::nullopt);
}

}  // namespace
}  // namespace zendrik::testing
