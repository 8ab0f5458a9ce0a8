#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zendrik::atspi {

// What the role mapping looks at for one element.
struct RoleFacts {
    std::uint32_t role = 0;     // AtspiRole
    std::uint64_t states = 0;   // bit n = AtspiStateType n
    bool hasText = false;       // Text interface
    bool hasHyperlink = false;  // Hyperlink interface
    std::map<std::string, std::string> attributes;
    // Chromium repeats the text of a container in its "static" children; those are skipped.
    bool underTextContainer = false;
};

bool hasState(std::uint64_t states, int state);

// What more an element of a role must be asked before its reader role and text are known:
// nothing (containers, password fields), its text and name at once (plain text roles, never
// password fields), its states first (roles that only sometimes give text), or its states,
// interfaces, name and attributes.
enum class Needs { nothing, staticText, statesFirst, details };
Needs needsOf(std::uint32_t role);

// Password fields are never read: no text, name or length.
bool isPassword(const RoleFacts& facts);

// The reader's role name for an element: "AXStaticText", "AXTextField", "AXTextArea", "AXComboBox",
// "AXButton", "AXMenuButton", "AXPopUpButton", "AXCheckBox", "AXRadioButton", "AXTab", "AXLink",
// "AXDisclosureTriangle", "AXSecureTextField", "AXWindow", "AXApplication" or "AXGroup".
std::string readerRole(const RoleFacts& facts);

}  // namespace zendrik::atspi
