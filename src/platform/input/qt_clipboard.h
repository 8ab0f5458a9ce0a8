#pragma once

#include "session/ports/clipboard.h"

namespace zendrik::x11 {

// The desktop clipboard (the CLIPBOARD selection) through Qt.
class QtClipboard : public Clipboard {
public:
    void setText(const std::string& text) override;
};

}  // namespace zendrik::x11
