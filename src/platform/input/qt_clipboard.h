#pragma once

#include "session/ports/clipboard.h"

namespace zendrik::input {

// The desktop clipboard (the CLIPBOARD selection) through Qt.
class QtClipboard : public Clipboard {
  public:
    void setText(const std::string& text) override;
};

}  // namespace zendrik::input
