/*
 * Runs a throw-away X11 desktop for integration tests and drives its windows. The constructor
 * brings up Xvfb first, because later programs need its display number and the waits for the
 * window manager and compositor use its connection; the bus follows, so that the window manager
 * and compositor inherit its address. Programs are forked through start(), which records them in
 * children_, and stopAll() ends them newest first, so the server goes last. Window operations send
 * X requests over the one shared connection and, where a window manager may act later, poll with
 * waitUntil() until the result can be seen. Failures throw std::runtime_error, usually with the
 * end of the program's log.
 */
#include "harness/test_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zendrik::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test desktop: " + what);
}

// Resolves the name against this process's PATH before the fork, so a missing program is reported
// as an exception here and not as an exit status of the child. A name with a slash is returned
// unchecked, and an empty PATH entry means the current directory.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::stringstream in(dirs);
    std::string dir;
    while (std::getline(in, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    fail("program not found: " + name);
}

xcb_connection_t* conn(void* c) {
    return static_cast<xcb_connection_t*>(c);
}

// Takes the first screen; startServer() configures just screen 0.
xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The 0 is only_if_exists: an atom nobody has used yet is created, so XCB_ATOM_NONE comes back
// only when the request itself fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)>(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr),
        &free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The length of 1024 counts 4-byte units, so at most 4096 bytes are read. A missing property has
// format 0 and a vanished window gives no reply; both end as an empty string.
std::string textProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&free)>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        &free);
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// VIEWABLE means that the window and all its ancestors are mapped. A client still mapped inside an
// unmapped frame therefore counts as not viewable, as does a window that no longer exists.
bool viewable(xcb_connection_t* c, xcb_window_t w) {
    auto reply = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)>(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The server lists children in stacking order, bottom first, which raiseAbove() relies on. The ids
// are copied into the vector before the reply is freed; a vanished window has no children.
std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w) {
    auto reply = std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)>(
        xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &free);
    if (!reply) return {};
    auto* first = xcb_query_tree_children(reply.get());
    return {first, first + xcb_query_tree_children_length(reply.get())};
}

// Searches the root's children and their descendants (window manager frames nest the client).
xcb_window_t findTitled(xcb_connection_t* c, xcb_window_t w, const std::string& title, int depth,
                        bool requireViewable) {
    for (xcb_window_t child : children(c, w)) {
        if (textProperty(c, child, XCB_ATOM_WM_NAME) == title && (!requireViewable || viewable(c, child)))
            return child;
        // The depth counts the levels below this one: findWindow() starts at the root with 2, so
        // it looks at the root's children, their children and one level more. A window is checked
        // before its own descendants.
        if (depth > 0) {
            if (xcb_window_t found = findTitled(c, child, title, depth - 1, requireViewable)) return found;
        }
    }
    return 0;
}

// How long a server, bus, window manager or compositor may take to come up, and the window
// manager to carry out a change: generous, since every wait ends as soon as the condition holds,
// and a machine running several suites at once can take many seconds.
constexpr std::chrono::seconds kStartLimit{60};
constexpr std::chrono::seconds kChangeLimit{30};

// The condition is tested before the clock, so it runs at least once even with a zero timeout and
// once more after the last sleep. It is not called again after returning true, which lets callers
// pass conditions with side effects, such as the waitpid() in startApp().
bool waitUntil(std::chrono::milliseconds timeout, const auto& done) {
    auto end = Clock::now() + timeout;
    while (true) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Returns the text before the first newline and drops whatever was read after it. A time-out, a
// read error or the writer closing its end before a newline all give an empty string, even when
// part of a line had arrived; the callers take that as a failed start.
std::string readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto end = Clock::now() + timeout;
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // Must come before poll(), for which a negative time-out means waiting forever.
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    auto nl = line.find('\n');
    return nl == std::string::npos ? std::string{} : line.substr(0, nl);
}

// Keeps the last 1500 bytes, marked with a leading "...", for use in error messages. A log that
// does not exist reads as empty.
std::string tail(const std::string& path) {
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.size() > 1500) all = "..." + all.substr(all.size() - 1500);
    return all;
}

// Logs are named after the program's file name alone: "/usr/bin/python3" writes to python3.log.
// Several runs of one program share a log, which start() opens for appending.
std::string logPath(const std::string& tempDir, const std::string& name) {
    return tempDir + "/" + std::filesystem::path(name).filename().string() + ".log";
}

}  // namespace

// The order of the entries matters: startServer() makes the first one the primary monitor,
// whatever its position.
std::vector<TestMonitor> TestDesktop::monitorsOf(Layout layout) {
    switch (layout) {
        case Layout::sideBySide:
            return {{"LEFT", 0, 0, 1920, 1080}, {"RIGHT", 1920, 0, 1920, 1080}};
        case Layout::stacked:
            return {{"TOP", 0, 0, 1920, 1080}, {"BOTTOM", 0, 1080, 1920, 1080}};
        // The left monitor starts at y 360 and is 720 high, so it ends at 1080, level with the
        // right one.
        case Layout::bottomAligned:
            return {{"LEFT", 0, 360, 1920, 720}, {"RIGHT", 1920, 0, 1920, 1080}};
        case Layout::verticalOffset:
            return {{"LEFT", 0, 240, 1920, 1080}, {"RIGHT", 1920, 0, 1920, 1080}};
        // Here the lower monitor is the primary one. The root becomes 2400x2160 (480 + 1920 wide,
        // 1080 + 1080 high), which leaves the 480 pixels left of TOP and right of BOTTOM on no
        // monitor.
        case Layout::stackedOffset:
            return {{"BOTTOM", 0, 1080, 1920, 1080}, {"TOP", 480, 0, 1920, 1080}};
    }
    return {};
}

TestDesktop::TestDesktop(Options options) : options_(options), monitors_(monitorsOf(options.layout)) {
    char pattern[] = "/tmp/zendrik-desktop-XXXXXX";
    if (!mkdtemp(pattern)) fail(std::string("mkdtemp: ") + strerror(errno));
    tempDir_ = pattern;
    runtimeDir_ = tempDir_ + "/runtime";
    std::filesystem::create_directories(tempDir_ + "/config");
    std::filesystem::create_directories(tempDir_ + "/cache");
    // Made with its final mode in one step, since the XDG rules want a runtime directory that its
    // owner alone can enter.
    if (mkdir(runtimeDir_.c_str(), 0700) != 0) fail(std::string("mkdir runtime dir: ") + strerror(errno));
    // The destructor does not run when a constructor throws, so the programs already started and
    // the directory are cleared away here before the exception goes on.
    try {
        startServer();
        if (options_.accessibility) startBus();
        if (options_.windowManager) startWindowManager();
        if (options_.compositor != Compositor::none) startCompositor();
    } catch (...) {
        stopAll();
        throw;
    }
}

TestDesktop::~TestDesktop() {
    stopAll();
}

// Forks and executes a program with /dev/null as its input and its log as output and error. With
// readFd, the child gets the write end of a pipe as descriptor 3, the number passed to Xvfb and
// dbus-daemon, and the caller has to close the read end it receives. With ownGroup, the child
// leads a process group whose id is its pid, so stop() and run() can signal its helpers too.
pid_t TestDesktop::start(const std::vector<std::string>& argv, int* readFd, bool ownGroup) {
    if (argv.empty()) fail("empty command");
    std::string program = findProgram(argv[0]);
    std::vector<std::string> env = environment();
    // These arrays point into argv and env, so both must stay unchanged until the fork. They are
    // built beforehand because a child forked from a process with several threads should keep to
    // async-signal-safe calls until it executes.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (readFd && pipe2(pipeFds, O_CLOEXEC) != 0) fail(std::string("pipe: ") + strerror(errno));
    int log = open(logPath(tempDir_, argv[0]).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        if (ownGroup) setpgid(0, 0);
        // Has the kernel end the program if the test dies without cleaning up. The signal is tied
        // to the thread that forked, not the whole process, so that thread has to live as long as
        // the program should.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Covers a parent that died between fork() and prctl(), for which no signal would come any
        // more.
        if (getppid() != parent) _exit(126);
        dup2(devnull, 0);
        dup2(log >= 0 ? log : devnull, 1);
        dup2(log >= 0 ? log : devnull, 2);
        if (readFd) dup2(pipeFds[1], 3);
        // Drops inherited descriptors that were not opened close-on-exec; otherwise a child could
        // hold the test's sockets and pipes open after the test has closed them.
        close_range(readFd ? 4 : 3, ~0U, 0);
        // A signal mask survives execve(). If the test blocks SIGTERM, the program would start
        // with it blocked too, and stop() would have to wait out its limit before killing it.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), args.data(), envp.data());
        // _exit() and not exit(), so that the child does not run the test's exit handlers or flush
        // its copies of the test's buffers.
        _exit(127);
    }
    // Saved at once, because the close() calls below may overwrite errno before the fork error is
    // reported.
    int forkErrno = errno;
    if (log >= 0) close(log);
    if (devnull >= 0) close(devnull);
    // With the parent's copy closed, readLine() sees the end of the pipe as soon as the child
    // exits, instead of waiting out the whole start limit.
    if (readFd) close(pipeFds[1]);
    if (pid < 0) {
        if (readFd) close(pipeFds[0]);
        fail(std::string("fork: ") + strerror(forkErrno));
    }
    if (ownGroup) setpgid(pid, pid);  // also from here, so that the group exists before any kill
    if (readFd) *readFd = pipeFds[0];
    // Has to go at the end of the list: run() removes its entry again with pop_back().
    children_.push_back({pid, argv[0]});
    return pid;
}

// Starts Xvfb with one screen that encloses all monitors and lets it choose a free display number,
// which it writes to descriptor 3. It then opens the connection the other methods share, defines
// the monitors, sets the dpi and paints the wallpaper.
void TestDesktop::startServer() {
    int rootWidth = 0, rootHeight = 0;
    // The screen size is the largest right and bottom edge. Two 1920x1080 monitors side by side
    // give "3840x1080x24", and verticalOffset gives a height of 240 + 1080 = 1320.
    for (const TestMonitor& m : monitors_) {
        rootWidth = std::max(rootWidth, m.x + m.width);
        rootHeight = std::max(rootHeight, m.y + m.height);
    }
    const std::string size = std::to_string(rootWidth) + "x" + std::to_string(rootHeight) + "x24";
    int fd = -1;
    pid_t pid =
        start({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-noreset", "-nolisten", "tcp"}, &fd, true);
    std::string number = readLine(fd, kStartLimit);
    close(fd);
    if (number.empty())
        fail("Xvfb did not start (pid " + std::to_string(pid) + "): " + tail(logPath(tempDir_, "Xvfb")));
    displayNumber_ = std::stoi(number);
    display_ = ":" + number;

    int screen = 0;
    auto* c = xcb_connect(display_.c_str(), &screen);
    // xcb_connect() returns an object even on failure, and that has to be released as well.
    // connection_ is set after this check, so stopAll() will not disconnect it a second time.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        fail("cannot connect to " + display_);
    }
    connection_ = c;

    // Physical sizes for 96 dots per inch; the first monitor takes the server's output (its primary
    // one), which makes it the primary monitor for toolkits.
    auto millimetres = [](int px) { return std::to_string(static_cast<int>(std::lround(px * 25.4 / 96))); };
    // A 1920x1080 monitor at 1920,0 becomes "1920/508x1080/286+1920+0": 1920 * 25.4 / 96 is 508
    // mm, and 285.75 mm rounds to 286.
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
        const TestMonitor& m = monitors_[i];
        const std::string geometry = std::to_string(m.width) + "/" + millimetres(m.width) + "x" +
                                     std::to_string(m.height) + "/" + millimetres(m.height) + "+" +
                                     std::to_string(m.x) + "+" + std::to_string(m.y);
        if (run({"xrandr", "--setmonitor", m.name, geometry, i == 0 ? "screen" : "none"}) != 0)
            fail("xrandr --setmonitor " + m.name + " failed");
    }
    // The scale changes the advertised dpi and not the monitor sizes: a scale of 2 gives 192. It
    // is merged before the window manager and the test's applications start, so they find it when
    // they first look.
    if (options_.scale != 1) {
        const std::string resources =
            writeFile("resources", "Xft.dpi: " + std::to_string(96 * options_.scale) + "\n");
        if (run({"xrdb", "-merge", resources}) != 0) fail("xrdb -merge failed");
    }

    // A wallpaper with a pattern, published the way desktop setters do (_XROOTPMAP_ID), so that
    // captures have something other than a flat colour behind the windows.
    xcb_window_t root = rootOf(c);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The pixmap needs the root's own depth, or the server refuses it as the root's background.
    xcb_create_pixmap(c, s->root_depth, pixmap, root, s->width_in_pixels, s->height_in_pixels);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t colour = 0x2d5a7b;
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &colour);
    xcb_rectangle_t all{0, 0, s->width_in_pixels, s->height_in_pixels};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
    uint32_t stripe = 0x4b7fa3;
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &stripe);
    std::vector<xcb_rectangle_t> stripes;
    // Vertical bars 16 pixels wide every 64, then horizontal ones 8 high every 96. A 3840x1080
    // screen gets 60 + 12 = 72 rectangles.
    for (int x = 0; x < s->width_in_pixels; x += 64)
        stripes.push_back({static_cast<int16_t>(x), 0, 16, s->height_in_pixels});
    for (int y = 0; y < s->height_in_pixels; y += 96)
        stripes.push_back({0, static_cast<int16_t>(y), s->width_in_pixels, 8});
    xcb_poly_fill_rectangle(c, pixmap, gc, static_cast<uint32_t>(stripes.size()), stripes.data());
    xcb_free_gc(c, gc);
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &pixmap);
    // A new background does not repaint what is already on screen, so the root is cleared; a width
    // and height of 0 reach to its far edges.
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, name), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    sync();  // the pixmap lives as long as this connection, that is, as long as the desktop
}

void TestDesktop::startBus() {
    int fd = -1;
    std::string address = "unix:path=" + runtimeDir_ + "/bus";
    pid_t pid = start(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3", "--address=" + address},
        &fd, true);
    // The daemon prints its address once it can be reached, so this line is both the address and
    // the sign of readiness. From here on environment() passes it on, which is how the dbus-send
    // below finds this bus.
    busAddress_ = readLine(fd, kStartLimit);
    close(fd);
    if (busAddress_.empty())
        fail("dbus-daemon did not start (pid " + std::to_string(pid) +
             "): " + tail(logPath(tempDir_, "dbus-daemon")));
    // Accessibility must be on before any application starts; the bus launcher is activated by
    // this call.
    int status = run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                      "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                      "variant:boolean:true"});
    if (status != 0) fail("could not enable the accessibility bus: " + tail(logPath(tempDir_, "dbus-send")));
}

// Waits for _NET_SUPPORTING_WM_CHECK on the root, which an EWMH window manager sets when it takes
// charge. It holds one window id, hence the 4 bytes; until it is set the length is 0 and the wait
// continues.
void TestDesktop::startWindowManager() {
    pid_t pid = start({"openbox", "--sm-disable"}, nullptr, true);
    auto* c = conn(connection_);
    xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    bool up = waitUntil(kStartLimit, [&] {
        auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&free)>(
            xcb_get_property_reply(c, xcb_get_property(c, 0, rootOf(c), check, XCB_ATOM_WINDOW, 0, 1),
                                   nullptr),
            &free);
        return reply && xcb_get_property_value_length(reply.get()) == 4;
    });
    if (!up)
        fail("openbox did not start (pid " + std::to_string(pid) +
             "): " + tail(logPath(tempDir_, "openbox")));
}

bool TestDesktop::ownerExists(const char* selection) const {
    auto* c = conn(connection_);
    auto reply = std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)>(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, selection)), nullptr), &free);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

// A compositing manager owns the selection _NET_WM_CM_S0 for screen 0, so having an owner means
// that it is running. Any setting other than picom starts xcompmgr here; the constructor does not
// call this for Compositor::none. picom reads /dev/null as its configuration, so the user's own
// settings have no effect.
void TestDesktop::startCompositor() {
    const std::string selection = "_NET_WM_CM_S0";
    pid_t pid = 0;
    std::string name;
    if (options_.compositor == Compositor::picom) {
        name = "picom";
        pid = start({"picom", "--backend", "xrender", "--config", "/dev/null"}, nullptr, true);
    } else {
        name = "xcompmgr";
        pid = start({"xcompmgr"}, nullptr, true);
    }
    if (!waitUntil(kStartLimit, [&] { return ownerExists(selection.c_str()); }))
        fail(name + " did not start (pid " + std::to_string(pid) + "): " + tail(logPath(tempDir_, name)));
    compositor_ = pid;
}

// Does nothing when no compositor is recorded. The server releases the selection when it notices
// that the owner's connection has closed, which can be after the process is gone, so the method
// waits for that before returning.
void TestDesktop::stopCompositor() {
    if (!compositor_) return;
    stop(compositor_);
    compositor_ = 0;
    if (!waitUntil(kChangeLimit, [&] { return !ownerExists("_NET_WM_CM_S0"); }))
        fail("the compositor kept its selection");
}

void TestDesktop::stopAll() {
    // Applications first, the server last: clients that lose the display first may hang in
    // their error handlers, and the server must not go before its window manager.
    while (!children_.empty()) {
        // stop() removes the entry before it signals anything, so this loop ends even when a
        // program had already exited.
        stop(children_.back().pid);
    }
    // The server has been stopped by now; this frees the client side. Clearing the pointer keeps a
    // second call from disconnecting again.
    if (connection_) {
        xcb_disconnect(conn(connection_));
        connection_ = nullptr;
    }
    if (!tempDir_.empty()) {
        std::error_code ec;
        // Setting ZENDRIK_KEEP_DESKTOP_LOGS to any value keeps the directory and its logs. The
        // error code version is used because this also runs in the destructor, where an exception
        // would end the test program.
        if (getenv("ZENDRIK_KEEP_DESKTOP_LOGS") == nullptr) std::filesystem::remove_all(tempDir_, ec);
    }
}

// Asks the group to end, gives the leader up to three seconds, then kills what is left and reaps
// the leader. A pid not in children_ is ignored, so a second call for the same program sends no
// signal to a pid that may since belong to another process.
void TestDesktop::stop(pid_t pid) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.pid == pid; });
    if (it == children_.end()) return;
    children_.erase(it);
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    // Wait for the exit without reaping: the zombie keeps the pid, and so the group id, ours.
    waitUntil(3s, [&] {
        // With WNOHANG, waitid() also returns 0 when nothing has exited and leaves si_pid at 0, so
        // the structure is zeroed and the pid compared. ECHILD means somebody else has reaped the
        // process, and there is nothing left to wait for.
        siginfo_t info{};
        int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        return (r == 0 && info.si_pid == pid) || (r < 0 && errno == ECHILD);
    });
    // The group may hold helpers the process started (bus-activated services, a shell's
    // commands); they go with it.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Starts from the test's own environment and lays the desktop's values over it; the map makes an
// override replace the inherited entry, so no name appears twice. The result depends on when it is
// called: DISPLAY and the bus address are the desktop's own only once the server and the bus are
// up.
std::vector<std::string> TestDesktop::environment() const {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // These would lead programs to the session the test was started from, or, with NO_AT_BRIDGE,
    // turn GTK's accessibility off. Without a bus of its own the desktop leaves the bus address
    // unset and does not fall back to the user's.
    for (const char* drop : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                             "NO_AT_BRIDGE", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_STARTUP_ID"})
        vars.erase(drop);
    if (!display_.empty()) vars["DISPLAY"] = display_;
    if (!busAddress_.empty()) vars["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
    vars["XDG_RUNTIME_DIR"] = runtimeDir_;
    vars["XDG_CONFIG_HOME"] = tempDir_ + "/config";
    vars["XDG_CACHE_HOME"] = tempDir_ + "/cache";
    vars["XDG_STATE_HOME"] = tempDir_ + "/state";
    vars["XDG_DATA_HOME"] = tempDir_ + "/data";
    vars["XDG_SESSION_TYPE"] = "x11";
    vars["GSETTINGS_BACKEND"] = "memory";
    vars["QT_QPA_PLATFORM"] = "xcb";
    vars["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    vars["GTK_A11Y"] = "atspi";
    std::vector<std::string> out;
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

// Applies environment() to the test process itself. The names must be unset first, since
// environment() can only leave them out, so this list has to match the one there. setenv() changes
// the whole process: call this while no other thread reads the environment, and note that nothing
// here restores the old values.
void TestDesktop::exportEnvironment() const {
    for (const char* drop : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                             "NO_AT_BRIDGE", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_STARTUP_ID"})
        unsetenv(drop);
    for (const auto& entry : environment()) {
        auto eq = entry.find('=');
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
}

// Keeps just the last part of the name, so "a/b.txt" is written to b.txt directly in tempDir_, and
// a second file with that name replaces the first.
std::string TestDesktop::writeFile(const std::string& name, const std::string& content) const {
    std::string path = tempDir_ + "/" + std::filesystem::path(name).filename().string();
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) fail("cannot write " + path);
    return path;
}

// The window is found by its title, so a generated one carries a counter shared with the GTK
// windows, and allowTitleOps is off to keep the program inside from changing it.
SampleWindow TestDesktop::startXterm(const XtermOptions& o) {
    std::string title = o.title.empty() ? "zendrik-xterm-" + std::to_string(++titleCounter_) : o.title;
    std::vector<std::string> argv = {"xterm",
                                     "-T",
                                     title,
                                     "-n",
                                     title,
                                     "-geometry",
                                     std::to_string(o.columns) + "x" + std::to_string(o.rows) + "+" +
                                         std::to_string(o.x) + "+" + std::to_string(o.y),
                                     "-fa",
                                     o.font,
                                     "-fs",
                                     std::to_string(o.fontSize),
                                     "-bg",
                                     o.background,
                                     "-fg",
                                     o.foreground,
                                     "+sb",
                                     "-bw",
                                     "0",
                                     "-xrm",
                                     "XTerm*allowTitleOps: false",
                                     "-xrm",
                                     "XTerm*cursorBlink: false"};
    // -e has to come last, because xterm takes everything after it as the command. A command wins
    // over a file; with neither, xterm runs its usual shell. For a file, -hold keeps the window
    // open after cat has finished.
    if (!o.command.empty()) {
        argv.push_back("-e");
        argv.insert(argv.end(), o.command.begin(), o.command.end());
    } else if (!o.file.empty()) {
        argv.insert(argv.end(), {"-hold", "-e", "cat", o.file});
    }
    return startApp(argv, title);
}

// Starts a program and waits for a viewable window with exactly this title. The window is looked
// for before the exit is checked, and an exit without a window ends the wait early, so a launcher
// that leaves before its window appears counts as a failure.
SampleWindow TestDesktop::startApp(const std::vector<std::string>& argv, const std::string& title,
                                   std::chrono::milliseconds timeout) {
    pid_t pid = start(argv, nullptr, true);
    xcb_window_t window = 0;
    bool exited = false;
    waitUntil(timeout, [&] {
        window = findWindow(title);
        if (window) return true;
        int status = 0;
        // This reaps the process, after which its pid may be given to another. That is why the
        // failure path below merely erases the entry in this case and does not call stop(), which
        // would signal the pid.
        exited = waitpid(pid, &status, WNOHANG) == pid;
        return exited;
    });
    if (!window) {
        std::string why = exited ? " exited" : " showed no window \"" + title + "\" in time";
        if (exited)
            children_.erase(
                std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.pid == pid; }));
        else
            stop(pid);
        fail(argv[0] + why + ": " + tail(logPath(tempDir_, argv[0])));
    }
    return {pid, window, title};
}

std::vector<pid_t> TestDesktop::processes() const {
    std::vector<pid_t> out;
    for (const auto& c : children_) out.push_back(c.pid);
    return out;
}

pid_t TestDesktop::spawn(const std::vector<std::string>& argv) {
    return start(argv, nullptr, true);
}

// Returns the program's exit status, or -1 when it ran out of time or was ended by a signal.
// Helpers it leaves in its process group are killed too, so this does not suit commands that start
// something meant to stay; use spawn() for those.
int TestDesktop::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    pid_t pid = start(argv, nullptr, true);
    // run() reaps the process itself, so the entry must not stay for stopAll() to signal later.
    children_.pop_back();
    bool done = waitUntil(timeout, [&] {
        // WNOWAIT leaves the exited process unreaped, so its pid, and with it the group id used by
        // the kill below, cannot be reused in between.
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    });
    kill(-pid, SIGKILL);  // on a time-out, and anything it left behind in its group
    int status = 0;
    waitpid(pid, &status, 0);
    if (!done) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns 0 when there is no match. Only viewable windows count, so one that is minimised or
// hidden on another desktop is not found.
std::uint32_t TestDesktop::findWindow(const std::string& title) const {
    auto* c = conn(connection_);
    return findTitled(c, rootOf(c), title, 2, true);
}

std::uint32_t TestDesktop::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) const {
    std::uint32_t w = 0;
    if (!waitUntil(timeout, [&] { return (w = findWindow(title)) != 0; }))
        fail("no window \"" + title + "\"");
    return w;
}

// A window's own x and y are relative to its parent, which is the frame under a window manager.
// Translating its corner 0,0 to the root gives screen coordinates instead: a client at 4,24 in a
// borderless frame at 100,200 is reported at 104,224.
WindowGeometry TestDesktop::geometry(std::uint32_t window) const {
    auto* c = conn(connection_);
    auto geo = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &free);
    auto pos = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)>(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, rootOf(c), 0, 0), nullptr),
        &free);
    if (!geo || !pos) fail("no geometry for window " + std::to_string(window));
    return {pos->dst_x, pos->dst_y, geo->width, geo->height};
}

void TestDesktop::setMapped(std::uint32_t window, bool mapped) const {
    auto* c = conn(connection_);
    if (mapped) {
        xcb_map_window(c, window);
    } else {
        xcb_unmap_window(c, window);
        // ICCCM: a withdrawn client also sends a synthetic UnmapNotify to the root.
        xcb_unmap_notify_event_t ev{};
        ev.response_type = XCB_UNMAP_NOTIFY;
        ev.event = rootOf(c);
        ev.window = window;
        xcb_send_event(c, 0, rootOf(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    xcb_flush(c);
    // Under a window manager the map request is redirected to it and carried out later, so the
    // state is polled and not assumed.
    if (!waitUntil(kChangeLimit, [&] { return viewable(c, window) == mapped; }))
        fail("window " + std::to_string(window) + (mapped ? " did not map" : " did not unmap"));
    sync();
}

// A negative position survives the cast: -10 becomes 0xFFFFFFF6, whose low 16 bits the server
// reads as -10 again. sync() waits for the server alone; a window manager may apply the move a
// little later, so poll geometry() where the final place matters.
void TestDesktop::move(std::uint32_t window, int x, int y) const {
    auto* c = conn(connection_);
    uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

void TestDesktop::raise(std::uint32_t window) const {
    auto* c = conn(connection_);
    if (options_.windowManager) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = atom(c, "_NET_ACTIVE_WINDOW");
        ev.data.data32[0] = 2;  // from a pager: the window manager obeys without focus-stealing checks
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, rootOf(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    } else {
        // With no window manager to ask, the server restacks the window directly; the input focus
        // stays where it was.
        uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    sync();
}

SampleWindow TestDesktop::startGtkTextWindow(const GtkTextWindowOptions& o) {
    std::string title = o.title.empty() ? "zendrik-gtk-" + std::to_string(++titleCounter_) : o.title;
    std::string text;
    for (const std::string& line : o.lines) text += line + "\n";
    std::string file = writeFile(title + ".lines", text);
    std::vector<std::string> argv{"/usr/bin/python3",
                                  ZENDRIK_HARNESS_DIR "/gtk_text_window.py",
                                  title,
                                  std::to_string(o.x),
                                  std::to_string(o.y),
                                  std::to_string(o.width),
                                  std::to_string(o.height),
                                  file};
    // For several windows the count is passed as a further argument and the wait is for the title
    // with that number: "doc" with 3 windows waits for "doc 3", and that is the window returned.
    if (o.windows <= 1) return startApp(argv, title);
    argv.push_back(std::to_string(o.windows));
    return startApp(argv, title + " " + std::to_string(o.windows));
}

// As with move(), a window manager may adjust the size or apply it after this returns. Both values
// must be above 0, which X requires of a window.
void TestDesktop::resize(std::uint32_t window, int width, int height) const {
    auto* c = conn(connection_);
    uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

namespace {

// Reads up to 64 values of 32 bits; the reply gives its length in bytes, hence the division by 4.
// A missing property or window gives an empty vector, so callers must check before taking the
// first value.
std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&free)>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                               nullptr),
        &free);
    if (!reply || reply->format != 32) return {};
    auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {v, v + xcb_get_property_value_length(reply.get()) / 4};
}

// Sends an EWMH or ICCCM request about a window to the root, where the window manager receives it
// through the substructure events it selects. A client message holds five 32-bit values, so data
// may have no more; those not given stay 0.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    std::size_t i = 0;
    for (std::uint32_t d : data) ev.data.data32[i++] = d;
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

// The root's child that holds the window (the window manager's frame).
xcb_window_t frameOf(xcb_connection_t* c, xcb_window_t w) {
    // Climbs until the parent is the root. Without a window manager the window is already the
    // root's child and is returned as it is; the limit of six steps bounds the climb.
    for (int depth = 0; depth < 6; ++depth) {
        auto reply = std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)>(
            xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &free);
        if (!reply || reply->parent == reply->root) break;
        w = reply->parent;
    }
    return w;
}

bool hasState(xcb_connection_t* c, xcb_window_t w, xcb_atom_t state) {
    for (std::uint32_t s : cardinals(c, w, atom(c, "_NET_WM_STATE")))
        if (s == state) return true;
    return false;
}

}  // namespace

void TestDesktop::raiseAbove(std::uint32_t window, std::uint32_t other) const {
    auto* c = conn(connection_);
    raise(window);
    // Stacking order exists only between siblings, and clients in different frames are not
    // siblings, so the frames are compared as children of the root.
    const xcb_window_t mine = frameOf(c, window), theirs = frameOf(c, other);
    auto inFront = [&] {
        // Fetched anew on each poll, since the window manager restacks in its own time. The larger
        // index is in front: in a stack A, B, C, window C at 2 is above A at 0.
        const std::vector<xcb_window_t> stack = children(c, rootOf(c));  // bottom to top
        auto at = [&](xcb_window_t w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
        return at(mine) > at(theirs);
    };
    if (!waitUntil(kChangeLimit, inFront))
        fail("window " + std::to_string(window) + " did not come in front of " + std::to_string(other));
}

// Desktops count from 0, which is also the answer when no window manager has published the
// property.
int TestDesktop::currentDesktop() const {
    auto* c = conn(connection_);
    auto d = cardinals(c, rootOf(c), atom(c, "_NET_CURRENT_DESKTOP"));
    return d.empty() ? 0 : static_cast<int>(d[0]);
}

// Only ever raises the number: having more desktops than asked for is accepted as it is. The
// property belongs to the window manager, so with none running the wait runs out and this throws.
void TestDesktop::ensureDesktops(int count) const {
    auto* c = conn(connection_);
    const xcb_atom_t number = atom(c, "_NET_NUMBER_OF_DESKTOPS");
    auto have = [&] {
        auto n = cardinals(c, rootOf(c), number);
        return !n.empty() && static_cast<int>(n[0]) >= count;
    };
    if (have()) return;
    sendToRoot(c, rootOf(c), number, {static_cast<std::uint32_t>(count)});
    if (!waitUntil(kChangeLimit, have))
        fail("the window manager did not make " + std::to_string(count) + " desktops");
}

void TestDesktop::moveToDesktop(std::uint32_t window, int desktop) const {
    // The index counts from 0, so moving to desktop 2 needs three desktops.
    ensureDesktops(desktop + 1);
    auto* c = conn(connection_);
    const xcb_atom_t wmDesktop = atom(c, "_NET_WM_DESKTOP");
    sendToRoot(c, window, wmDesktop, {static_cast<std::uint32_t>(desktop), 2});
    // On a move to another desktop the property can change before the frame disappears, and a
    // capture taken then would still show the window; so the frame must be hidden as well. On the
    // current desktop it stays visible and the property is enough.
    const bool away = desktop != currentDesktop();
    bool moved = waitUntil(kChangeLimit, [&] {
        auto d = cardinals(c, window, wmDesktop);
        return !d.empty() && static_cast<int>(d[0]) == desktop && (!away || !viewable(c, frameOf(c, window)));
    });
    if (!moved)
        fail("window " + std::to_string(window) + " did not move to desktop " + std::to_string(desktop));
    sync();
}

void TestDesktop::iconify(std::uint32_t window) const {
    auto* c = conn(connection_);
    sendToRoot(c, window, atom(c, "WM_CHANGE_STATE"), {3});  // IconicState
    const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    // Both conditions are needed: a window on another desktop or one that was withdrawn is not
    // viewable either, while the hidden state comes from the window manager.
    if (!waitUntil(kChangeLimit, [&] { return !viewable(c, window) && hasState(c, window, hidden); }))
        fail("window " + std::to_string(window) + " was not minimised");
    sync();
}

// Mapping the window is how ICCCM has a client leave the iconic state; the window manager receives
// the request and brings the frame back.
void TestDesktop::restore(std::uint32_t window) const {
    auto* c = conn(connection_);
    xcb_map_window(c, window);
    xcb_flush(c);
    if (!waitUntil(kChangeLimit, [&] { return viewable(c, window); }))
        fail("window " + std::to_string(window) + " was not restored");
    sync();
}

// The server handles one client's requests in order, so a reply to this cheap query means that it
// has processed everything sent before. It says nothing about whether the window manager has
// reacted yet.
void TestDesktop::sync() const {
    auto* c = conn(connection_);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace zendrik::testing
