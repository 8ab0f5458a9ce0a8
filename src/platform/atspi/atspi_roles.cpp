/*
 * Translates AT-SPI roles, states and attributes into the reader's AX-style role names, and tells
 * how much must be asked of an element first. The first decision uses the role alone, so it can be
 * made before anything else is fetched; the final name needs the facts gathered after it. The two
 * switches must agree: a role whose name depends on states or attributes has to be listed among
 * those that ask for them.
 */
#include "platform/atspi/atspi_roles.h"

#include <atspi/atspi-constants.h>

namespace zendrik::atspi {

bool hasState(std::uint64_t states, int state) {
    // The range is tested first because shifting a 64-bit value by a negative count or by 64 and
    // more is undefined.
    return state >= 0 && state < 64 && ((states >> state) & 1u);
}

Needs needsOf(std::uint32_t role) {
    switch (role) {
        case ATSPI_ROLE_PASSWORD_TEXT:
            return Needs::nothing;
        case ATSPI_ROLE_SECTION:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_TREE_ITEM:
        case ATSPI_ROLE_TABLE_CELL:
            // The reader role of these depends on editable and multi-line, or on expandable.
            return Needs::statesFirst;
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_HEADING:
        case ATSPI_ROLE_CAPTION:
            // No state changes the reader role of these, so the states need not be fetched.
            return Needs::staticText;
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_SPIN_BUTTON:
        case ATSPI_ROLE_COMBO_BOX:
        case ATSPI_ROLE_PUSH_BUTTON_MENU:
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
        case ATSPI_ROLE_CHECK_BOX:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
        case ATSPI_ROLE_PAGE_TAB:
        case ATSPI_ROLE_LINK:
            return Needs::details;
        default:
            // Roles not listed end as "AXGroup", except the application, whose name follows from
            // its role alone.
            return Needs::nothing;
    }
}

// Either sign is enough: the role, or a text-input-type attribute that is exactly "password",
// compared with case.
bool isPassword(const RoleFacts& f) {
    if (f.role == ATSPI_ROLE_PASSWORD_TEXT) return true;
    auto it = f.attributes.find("text-input-type");
    return it != f.attributes.end() && it->second == "password";
}

std::string readerRole(const RoleFacts& f) {
    // Must come before the switch: an entry marked as a password only by its attribute would
    // otherwise be named "AXTextField".
    if (isPassword(f)) return "AXSecureTextField";
    const bool editable = hasState(f.states, ATSPI_STATE_EDITABLE);
    const bool multiLine = hasState(f.states, ATSPI_STATE_MULTI_LINE);
    const bool expandable = hasState(f.states, ATSPI_STATE_EXPANDABLE);
    switch (f.role) {
        case ATSPI_ROLE_APPLICATION:
            return "AXApplication";
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            return "AXWindow";
        case ATSPI_ROLE_STATIC:
            return f.underTextContainer ? "AXGroup" : "AXStaticText";
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_HEADING:
        case ATSPI_ROLE_CAPTION:
            return "AXStaticText";
        case ATSPI_ROLE_TEXT:
            // Read-only text counts as static text, whereas an entry below stays a field even when
            // it is not editable.
            if (!editable) return "AXStaticText";
            return multiLine ? "AXTextArea" : "AXTextField";
        case ATSPI_ROLE_ENTRY:
            return editable && multiLine ? "AXTextArea" : "AXTextField";
        case ATSPI_ROLE_SPIN_BUTTON:
            return "AXTextField";
        case ATSPI_ROLE_SECTION:
        case ATSPI_ROLE_DOCUMENT_TEXT:
            return editable && multiLine ? "AXTextArea" : "AXGroup";
        case ATSPI_ROLE_COMBO_BOX:
            return editable ? "AXComboBox" : "AXPopUpButton";
        case ATSPI_ROLE_PUSH_BUTTON_MENU:
            return "AXMenuButton";
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON: {
            // The order decides when several signs are present: an expandable push button with
            // haspopup "menu" is a disclosure triangle, and one with a hyperlink is a link. A
            // toggle button with that attribute stays "AXButton", since only push buttons become
            // menu buttons.
            if (expandable) return "AXDisclosureTriangle";
            if (f.hasHyperlink) return "AXLink";
            auto popup = f.attributes.find("haspopup");
            if (f.role == ATSPI_ROLE_PUSH_BUTTON && popup != f.attributes.end() && popup->second == "menu")
                return "AXMenuButton";
            return "AXButton";
        }
        case ATSPI_ROLE_TREE_ITEM:
        case ATSPI_ROLE_TABLE_CELL:
            return expandable ? "AXDisclosureTriangle" : "AXGroup";
        case ATSPI_ROLE_CHECK_BOX:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
            return "AXCheckBox";
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
            return "AXRadioButton";
        case ATSPI_ROLE_PAGE_TAB:
            return "AXTab";
        case ATSPI_ROLE_LINK:
            return "AXLink";
        default:
            return "AXGroup";
    }
}

}  // namespace zendrik::atspi
