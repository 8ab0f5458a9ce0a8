#pragma once

#include <cstdint>
#include <string>

namespace zendrik::wayland {

class SwayDesktop;

// The hot key on sway, where no client may grab a key: a binding that runs `<executable>
// --activate`, added at run time through sway's IPC and removed again with the object. A
// combination the user's sway configuration already binds to something else is left to it and
// reported (not registered); one it binds to Zendrik's own --activate counts as registered. The
// stored form of the combination is the Apple virtual key code and the Carbon modifier mask.
class SwayHotKey {
  public:
    SwayHotKey(const SwayDesktop& desktop, std::uint32_t keyCode, std::uint32_t carbonModifiers,
               const std::string& executable);
    ~SwayHotKey();
    SwayHotKey(const SwayHotKey&) = delete;
    SwayHotKey& operator=(const SwayHotKey&) = delete;

    bool isRegistered() const { return registered_; }
    // Why it is not registered (for the log), empty when it is.
    const std::string& problem() const { return problem_; }
    // sway's name of the combination ("Ctrl+Alt+f"), empty for keys without one.
    const std::string& combination() const { return combination_; }

    // The combination in sway's notation; empty for a key code without a keysym.
    static std::string combinationOf(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // Whether sway's configuration leaves the combination to us (unbound, or bound to Zendrik's
    // --activate); false without sway.
    static bool isFree(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // The line for sway's configuration file that binds it.
    static std::string configLine(const std::string& combination, const std::string& executable);

  private:
    const SwayDesktop& desktop_;
    std::string combination_;
    bool registered_ = false;
    bool added_ = false;  // by us at run time: removed again
    std::string problem_;
};

}  // namespace zendrik::wayland
