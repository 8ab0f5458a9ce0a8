#pragma once

#include <string>

namespace zendrik {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Clears the clipboard and puts the text on it as plain UTF-8 text. Called by "copy line"
    // (Cmd-Shift-C) and "copy all text" (Cmd-Option-C).
    virtual void setText(const std::string& text) = 0;
};

}  // namespace zendrik
