#pragma once

// A private X desktop for integration tests, started and stopped by the test itself.
//
//   #include "harness/test_desktop.h"
//   using zendrik::testing::TestDesktop;
//
//   TEST(MyAdapter, SeesTheXterm) {
//       TestDesktop desk;                          // Xvfb + 2 monitors + openbox + picom + D-Bus/AT-SPI
//       desk.exportEnvironment();                  // DISPLAY etc. for code running in this process
//       auto file = desk.writeFile("text.txt", "hello world\n");
//       auto term = desk.startXterm({.file = file, .x = 100, .y = 100});   // waits until mapped
//       ... term.window (client window id), term.pid, desk.display() (":N") ...
//   }                                              // everything started is stopped here, by pid
//
// CMake: target_link_libraries(my_test PRIVATE zendrik_test_desktop) and label the test
// "integration" (zendrik_integration_test(name SOURCES ... LIBS ...) does both).
//
// - The display number comes from Xvfb itself (-displayfd): the server takes the first number whose
//   lock file and socket are free, so tests run side by side under `ctest -j`.
// - One screen split into two monitors through `xrandr --setmonitor` (the root is their bounding
//   box; the first monitor listed by monitors() is the primary, on the server's only output):
//     sideBySide      LEFT 1920x1080+0+0, RIGHT 1920x1080+1920+0 (the default)
//     stacked         TOP 1920x1080+0+0, BOTTOM 1920x1080+0+1080
//     bottomAligned   LEFT 1920x720+0+360 beside RIGHT 1920x1080+1920+0 (a laptop beside a taller
//                     monitor, bottoms aligned: no monitor starts at the root's top-left corner)
//     verticalOffset  LEFT 1920x1080+0+240, RIGHT 1920x1080+1920+0
//     stackedOffset   BOTTOM 1920x1080+0+1080 under TOP 1920x1080+480+0 (the primary below)
// - Scale: with `scale = 2` the desktop is a HiDPI one (`Xft.dpi: 192` in the server's resources,
//   read by Qt, GTK and xterm's fonts at their start).
// - Compositor: picom (xrender backend, no config file), xcompmgr, or none.
// - Accessibility: a private dbus-daemon session bus with org.a11y.Status.IsEnabled switched on
//   before any application starts; GSETTINGS_BACKEND=memory, QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1,
//   a private XDG_RUNTIME_DIR (0700) that is removed at the end; XDG_CONFIG_HOME, XDG_CACHE_HOME,
//   XDG_STATE_HOME and XDG_DATA_HOME point into tempDir() (config, cache, state, data).
// - environment() is the environment for child processes; startApp() runs any program in it and
//   waits for its window; spawn() runs one without waiting. All of them are stopped in the
//   destructor (SIGTERM to the process group, then SIGKILL), also when a test fails; if the test
//   process dies, the children get SIGTERM from the kernel (construct the desktop on the thread
//   that lives longest, normally the test's main thread).
// - Failures to start throw std::runtime_error with a description.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zendrik::testing {

// One monitor of the private desktop, in root pixels.
struct TestMonitor {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct TestDesktopOptions {
    enum class Layout { sideBySide, stacked, bottomAligned, verticalOffset, stackedOffset };
    enum class Compositor { none, picom, xcompmgr };

    Layout layout = Layout::sideBySide;
    int scale = 1;  // 2: Xft.dpi 192
    Compositor compositor = Compositor::picom;
    bool windowManager = true;  // openbox
    bool accessibility = true;  // session bus with the accessibility bus enabled
};

// A top-level window of a started application.
struct SampleWindow {
    pid_t pid = 0;
    std::uint32_t window = 0;  // the client window (carries WM_NAME), not the window manager's frame
    std::string title;
};

// Where a window is, in root coordinates (top-left origin, pixels).
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct XtermOptions {
    std::string file;                  // shown with `cat` and held open; or:
    std::vector<std::string> command;  // a command run inside the terminal instead of the file
    int x = 0;                         // top-left corner of the window, root coordinates
    int y = 0;
    int columns = 80;
    int rows = 24;
    std::string title;  // unique per desktop; a generated one when empty
    std::string font = "DejaVu Sans Mono";
    int fontSize = 12;
    std::string background = "white";
    std::string foreground = "black";
};

// A GTK 3 window showing lines of text as labels (readable through the accessibility bus).
struct GtkTextWindowOptions {
    std::vector<std::string> lines;
    std::string title;  // unique per desktop; a generated one when empty
    int x = 0;          // top-left corner of the window, root coordinates
    int y = 0;
    int width = 600;
    int height = 400;
    // More than 1: one process opens that many windows, titled title + " 1" to title + " N",
    // each line followed by " (window K)"; the call returns the last one.
    int windows = 1;
};

class TestDesktop {
  public:
    using Options = TestDesktopOptions;
    using Layout = Options::Layout;
    using Compositor = Options::Compositor;

    TestDesktop() : TestDesktop(Options{}) {}
    explicit TestDesktop(Options options);
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    const Options& options() const { return options_; }
    // The monitors of the layout, the primary first.
    const std::vector<TestMonitor>& monitors() const { return monitors_; }
    static std::vector<TestMonitor> monitorsOf(Layout layout);
    const std::string& display() const { return display_; }  // ":N"
    int displayNumber() const { return displayNumber_; }
    const std::string& busAddress() const { return busAddress_; }  // empty without accessibility
    const std::string& runtimeDir() const { return runtimeDir_; }
    const std::string& tempDir() const { return tempDir_; }  // scratch folder, removed at the end

    // The environment of this process with the desktop's variables in place of the caller's.
    std::vector<std::string> environment() const;
    // Sets the desktop's variables in this process (DISPLAY, DBUS_SESSION_BUS_ADDRESS, ...), for
    // code under test that connects from the test process itself. Not thread-safe (setenv).
    void exportEnvironment() const;

    // Writes a file into tempDir() and returns its path.
    std::string writeFile(const std::string& name, const std::string& content) const;

    // Starts an xterm and waits until its window is mapped.
    SampleWindow startXterm(const XtermOptions& options);
    // Starts a GTK window (tests/integration/harness/gtk_text_window.py) and waits until it is
    // mapped. Its labels register on the accessibility bus shortly after.
    SampleWindow startGtkTextWindow(const GtkTextWindowOptions& options);
    // Starts a program in the desktop's environment and waits until a window titled `title`
    // of any client is viewable.
    SampleWindow startApp(const std::vector<std::string>& argv, const std::string& title,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Starts a program without waiting; it is stopped with the desktop.
    pid_t spawn(const std::vector<std::string>& argv);
    // Runs a program to completion in the desktop's environment; returns its exit status.
    int run(const std::vector<std::string>& argv,
            std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The processes started and still running, the server first.
    std::vector<pid_t> processes() const;
    // Stops one started process now.
    void stop(pid_t pid);
    // Stops the compositing manager (as a user who switches compositing off) and waits until it
    // has given up its selection.
    void stopCompositor();

    // The first viewable window with this WM_NAME, 0 when there is none.
    std::uint32_t findWindow(const std::string& title) const;
    std::uint32_t waitForWindow(const std::string& title,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    WindowGeometry geometry(std::uint32_t window) const;
    // Unmaps or maps (through the window manager when one runs) and waits for the change.
    void setMapped(std::uint32_t window, bool mapped) const;
    // Moves a client window (and its frame) so that the client's top-left is at x, y.
    void move(std::uint32_t window, int x, int y) const;
    // Raises a client window to the top.
    void raise(std::uint32_t window) const;
    // Raises `window` and waits until its frame is in front of `other`'s (the window manager
    // restacks a moment after it is asked).
    void raiseAbove(std::uint32_t window, std::uint32_t other) const;
    // Resizes a client window (its frame follows) to width × height.
    void resize(std::uint32_t window, int width, int height) const;

    // Virtual desktops (needs the window manager), numbered from 0 as _NET_WM_DESKTOP counts them.
    int currentDesktop() const;
    // Asks for at least `count` desktops and waits until the window manager has them.
    void ensureDesktops(int count) const;
    // Moves a client window to another desktop and waits until it is there (and, when that is not
    // the current desktop, until its frame is unmapped).
    void moveToDesktop(std::uint32_t window, int desktop) const;
    // Minimises (iconifies) a client window the way applications do (WM_CHANGE_STATE) and waits
    // until it is unmapped and marked hidden; restore() maps it again.
    void iconify(std::uint32_t window) const;
    void restore(std::uint32_t window) const;
    // Round trip to the X server, so that requests of this connection are done.
    void sync() const;

  private:
    struct Child {
        pid_t pid;
        std::string name;
    };
    pid_t start(const std::vector<std::string>& argv, int* readFd, bool ownGroup);
    void startServer();
    void startBus();
    void startWindowManager();
    void startCompositor();
    void stopAll();
    bool ownerExists(const char* selection) const;

    Options options_;
    std::vector<TestMonitor> monitors_;
    std::string display_;
    int displayNumber_ = -1;
    std::string busAddress_;
    std::string runtimeDir_;
    std::string tempDir_;
    std::vector<Child> children_;  // in start order; stopped in reverse, the server last
    void* connection_ = nullptr;   // xcb_connection_t* of the harness itself
    int titleCounter_ = 0;
    pid_t compositor_ = 0;
};

}  // namespace zendrik::testing
