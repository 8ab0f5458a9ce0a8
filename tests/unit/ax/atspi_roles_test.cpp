/*
 * Pins down how AT-SPI roles become the AX role names the reader works with, and how much has to
 * be asked about an element first. needsOf() judges by the role number alone, so it can run before
 * anything else is fetched; readerRole() then decides from the collected facts: role, states,
 * hyperlink, attributes and whether a container already gave the text.
 */
#include "platform/atspi/atspi_roles.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace zendrik::atspi {
namespace {

// AT-SPI states are bit positions, not masks: states 1 and 3 give 2 + 8 = 10, and an empty list
// gives 0. The shift is done in 64 bits, so a state has to lie between 0 and 63.
std::uint64_t bits(std::initializer_list<int> states) {
    std::uint64_t out = 0;
    for (int s : states) out |= std::uint64_t(1) << s;
    return out;
}

// Many rows differ from a neighbour in a single fact, which shows what that fact decides: a push
// button becomes a menu button through "haspopup" and a link through a hyperlink. The password
// rows are also editable, so they show that the password rule wins over the text field rule.
TEST(AtspiRoles, MapsRolesAndStatesToReaderRoles) {
    struct Case {
        std::uint32_t role;
        std::uint64_t states;
        bool hyperlink;
        std::map<std::string, std::string> attributes;
        bool underText;
        const char* expected;
    } cases[] = {
        {ATSPI_ROLE_LABEL, 0, false, {}, false, "AXStaticText"},
        {ATSPI_ROLE_PARAGRAPH, 0, false, {}, false, "AXStaticText"},
        {ATSPI_ROLE_STATIC, 0, false, {}, false, "AXStaticText"},
        {ATSPI_ROLE_STATIC, 0, false, {}, true, "AXGroup"},  // its container already gave the text
        {ATSPI_ROLE_TEXT, 0, false, {}, false, "AXStaticText"},
        {ATSPI_ROLE_TEXT, bits({ATSPI_STATE_EDITABLE}), false, {}, false, "AXTextField"},
        {ATSPI_ROLE_TEXT,
         bits({ATSPI_STATE_EDITABLE, ATSPI_STATE_MULTI_LINE}),
         false,
         {},
         false,
         "AXTextArea"},
        {ATSPI_ROLE_ENTRY, bits({ATSPI_STATE_EDITABLE}), false, {}, false, "AXTextField"},
        {ATSPI_ROLE_ENTRY,
         bits({ATSPI_STATE_EDITABLE, ATSPI_STATE_MULTI_LINE}),
         false,
         {},
         false,
         "AXTextArea"},
        {ATSPI_ROLE_SECTION, 0, false, {}, false, "AXGroup"},
        {ATSPI_ROLE_SECTION,
         bits({ATSPI_STATE_EDITABLE, ATSPI_STATE_MULTI_LINE}),
         false,
         {},
         false,
         "AXTextArea"},
        {ATSPI_ROLE_COMBO_BOX, bits({ATSPI_STATE_EDITABLE}), false, {}, false, "AXComboBox"},
        {ATSPI_ROLE_COMBO_BOX, 0, false, {}, false, "AXPopUpButton"},
        {ATSPI_ROLE_PUSH_BUTTON, 0, false, {}, false, "AXButton"},
        {ATSPI_ROLE_PUSH_BUTTON, 0, false, {{"haspopup", "menu"}}, false, "AXMenuButton"},
        {ATSPI_ROLE_PUSH_BUTTON, 0, true, {}, false, "AXLink"},
        {ATSPI_ROLE_TOGGLE_BUTTON, bits({ATSPI_STATE_EXPANDABLE}), false, {}, false, "AXDisclosureTriangle"},
        {ATSPI_ROLE_TREE_ITEM, bits({ATSPI_STATE_EXPANDABLE}), false, {}, false, "AXDisclosureTriangle"},
        {ATSPI_ROLE_TREE_ITEM, 0, false, {}, false, "AXGroup"},
        {ATSPI_ROLE_CHECK_MENU_ITEM, 0, false, {}, false, "AXCheckBox"},
        {ATSPI_ROLE_RADIO_BUTTON, 0, false, {}, false, "AXRadioButton"},
        {ATSPI_ROLE_PAGE_TAB, 0, false, {}, false, "AXTab"},
        {ATSPI_ROLE_LINK, 0, false, {}, false, "AXLink"},
        {ATSPI_ROLE_FILLER, 0, false, {}, false, "AXGroup"},
        // Password fields, by role or by Chromium's input type, whatever else they claim.
        {ATSPI_ROLE_PASSWORD_TEXT, bits({ATSPI_STATE_EDITABLE}), false, {}, false, "AXSecureTextField"},
        {ATSPI_ROLE_ENTRY,
         bits({ATSPI_STATE_EDITABLE}),
         false,
         {{"text-input-type", "password"}},
         false,
         "AXSecureTextField"},
    };
    // Fresh facts for each row, so nothing carries over from the one before.
    for (const Case& c : cases) {
        RoleFacts f;
        f.role = c.role;
        f.states = c.states;
        f.hasHyperlink = c.hyperlink;
        f.attributes = c.attributes;
        f.underTextContainer = c.underText;
        EXPECT_EQ(readerRole(f), c.expected) << "role " << c.role;
    }
}

TEST(AtspiRoles, PasswordFieldsAreAskedNothingMore) {
    EXPECT_EQ(needsOf(ATSPI_ROLE_PASSWORD_TEXT), Needs::nothing);
    EXPECT_EQ(needsOf(ATSPI_ROLE_ENTRY), Needs::details);  // attributes tell a password input
    EXPECT_EQ(needsOf(ATSPI_ROLE_TEXT), Needs::details);   // editable text tells by its states
    EXPECT_EQ(needsOf(ATSPI_ROLE_LABEL), Needs::staticText);
    // A section is a plain group or, when editable and multi-line, a text area, so its states come
    // first and decide whether more is worth asking.
    EXPECT_EQ(needsOf(ATSPI_ROLE_SECTION), Needs::statesFirst);
    EXPECT_EQ(needsOf(ATSPI_ROLE_PANEL), Needs::nothing);
}

}  // namespace
}  // namespace zendrik::atspi
