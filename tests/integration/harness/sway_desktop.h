#pragma once

// A private headless sway for the Wayland integration tests, started and stopped by the test.
//
//   #include "harness/sway_desktop.h"
//   using zendrik::testing::SwayDesktop;
//
//   TEST(MyAdapter, SeesTheTerminal) {
//       SwayDesktop sway;                                  // two headless outputs, D-Bus, AT-SPI
//       auto file = sway.writeFile("text.txt", "hello\n");
//       auto term = sway.startFoot({.file = file, .output = 1});   // waits until sway lists it
//       ... term.id (con_id), term.pid, sway.window(term.id).rect ...
//   }                                                      // everything is stopped, the user removed
//
// - sway refuses to run as root: when the test runs as root (as CI does), a throw-away system user
//   is made for the desktop and removed at the end; sway, the applications and everything run()
//   or spawn() starts run as that user, with its own XDG_RUNTIME_DIR (0700) and session bus.
//   As another user, everything runs as that user.
// - WLR_BACKENDS=headless, WLR_RENDERER=pixman, no input devices, Xwayland off; the outputs are
//   HEADLESS-1 (1920x1080 at 0,0) and HEADLESS-2 (1280x1024 at 1920,0) unless `outputs` says
//   otherwise.
// - Accessibility: a private session bus with org.a11y.Status.IsEnabled on before any
//   application starts (GTK_A11Y=atspi, QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
// - Keys go through a virtual keyboard (wtype); the pointer moves through sway's `seat cursor`.
// - Failures to start throw std::runtime_error with a description.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/sway_tree.h"

namespace zendrik::sway {
class Ipc;
}

namespace zendrik::testing {

struct SwayOutput {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int scale = 1;
};

struct SwayDesktopOptions {
    std::vector<SwayOutput> outputs = {{"HEADLESS-1", 0, 0, 1920, 1080, 1},
                                       {"HEADLESS-2", 1920, 0, 1280, 1024, 1}};
    bool accessibility = true;
    std::string extraConfig;  // more lines for sway's configuration
};

// A window of a started application, as sway lists it.
struct SwayWindow {
    pid_t pid = 0;
    std::int64_t id = 0;  // sway's container id
    std::string title;
};

struct FootOptions {
    std::string file;                  // shown with cat and held open; or:
    std::vector<std::string> command;  // run inside the terminal instead
    int output = 0;                    // index into the outputs
    std::string title;                 // unique; a generated one when empty
    int fontSize = 12;
    std::string background = "ffffff";  // RRGGBB
    std::string foreground = "000000";
};

struct GtkWindowOptions {
    std::vector<std::string> lines;
    int output = 0;
    std::string title;
    int width = 600;
    int height = 400;
};

class SwayDesktop {
  public:
    using Options = SwayDesktopOptions;
    SwayDesktop() : SwayDesktop(Options{}) {}
    explicit SwayDesktop(Options options);
    ~SwayDesktop();
    SwayDesktop(const SwayDesktop&) = delete;
    SwayDesktop& operator=(const SwayDesktop&) = delete;

    const Options& options() const { return options_; }
    const std::string& tempDir() const { return tempDir_; }        // owned by the desktop's user
    const std::string& runtimeDir() const { return runtimeDir_; }  // XDG_RUNTIME_DIR, 0700
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    const std::string& swaySocket() const { return swaySocket_; }
    uid_t uid() const { return uid_; }

    // The environment of the desktop's programs (WAYLAND_DISPLAY, SWAYSOCK, the bus, ...; no DISPLAY).
    std::vector<std::string> environment() const;
    // Writes a file the desktop's user can read into tempDir().
    std::string writeFile(const std::string& name, const std::string& content) const;

    // Starts a program as the desktop's user without waiting; stopped with the desktop.
    pid_t spawn(const std::vector<std::string>& argv);
    // Runs one to completion; its exit status (-1 on a time-out).
    int run(const std::vector<std::string>& argv,
            std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Stops one started program now.
    void stop(pid_t pid);

    // A foot terminal showing a file, moved to an output and waited for.
    SwayWindow startFoot(const FootOptions& options);
    // A GTK 3 window with the lines as labels (harness/gtk_text_window.py), on an output.
    SwayWindow startGtkWindow(const GtkWindowOptions& options);
    // Waits until sway lists a window with this title; its container id, 0 on a time-out.
    std::int64_t waitForWindow(const std::string& title,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // sway's windows now (bottom to top), and one of them.
    std::vector<sway::Window> windows() const;
    std::optional<sway::Window> window(std::int64_t id) const;
    std::optional<sway::Window> focused() const;
    std::string focusedOutput() const;
    // Moves a window to an output (its visible workspace there) and focuses it.
    void moveToOutput(std::int64_t id, int output) const;
    // Focuses an output, where the next window opens.
    void focusOutput(int output) const;
    // Runs sway commands; true when all succeeded.
    bool command(const std::string& commands) const;

    // The pointer to a layout position (sway moves the focus with it across outputs).
    void movePointer(int x, int y) const;
    // Keys through a virtual keyboard: text typed, one key (xkb name: "Return", "Escape"), a
    // combination ("ctrl+alt+f").
    void type(const std::string& text) const;
    void key(const std::string& name) const;
    void combination(const std::string& keys) const;
    // A screenshot of a layout area (grim); the PNG's path.
    std::string screenshot(const std::string& name, int x, int y, int width, int height) const;

  private:
    void makeUser();
    void startBus();
    void startSway();
    void stopAll();
    pid_t start(const std::vector<std::string>& argv, int* readFd);

    Options options_;
    std::string user_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool switchUser_ = false;
    std::string tempDir_;
    std::string runtimeDir_;
    std::string busAddress_;
    std::string waylandDisplay_;
    std::string swaySocket_;
    std::vector<pid_t> children_;
    std::unique_ptr<sway::Ipc> ipc_;
    int counter_ = 0;
};

}  // namespace zendrik::testing
