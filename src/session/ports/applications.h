#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zendrik {

// An application the session may return to.
struct RunningApp {
    std::int64_t pid = 0;
    std::string name;  // for diagnostics only
    friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

// The front application and activation.
class Applications {
  public:
    virtual ~Applications() = default;

    // The application whose window has the focus. Called when a session opens; its accessibility
    // text is read during the session and it is reactivated when the session closes.
    virtual std::optional<RunningApp> frontmost() const = 0;
    // This process's id. Called before reading accessibility text and at close.
    virtual std::int64_t ownPid() const = 0;
    // Brings the application's window back to the front. Called when the session closes.
    virtual void activate(const RunningApp& app) = 0;
    // Makes Zendrik the active application so that the bar takes the keyboard. Called when a
    // session opens, right before the panel is made key.
    virtual void activateSelf() = 0;
};

}  // namespace zendrik
