/*
 * Runs a private headless sway session, with its own directories, optional message bus and, when
 * the tests run as root, a temporary system user. Construction goes from user to directories to
 * bus to sway, and each step relies on what the one before stored, chiefly through environment(),
 * which every started program gets. start() is the one place session programs are launched; it
 * records them in children_, and stopAll() takes them down in reverse. Windows are found by title
 * over sway's IPC, and input and screenshots go through command-line tools run inside the session.
 */
#include "harness/sway_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/wayland/sway_ipc.h"

namespace zendrik::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("sway desktop: " + what);
}

// Asks the condition before it looks at the clock, so a timeout of zero still checks once. The
// condition may change its captures, and callers use that to bring results out.
bool waitUntil(std::chrono::milliseconds timeout, const auto& done) {
    const auto end = Clock::now() + timeout;
    while (true) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// A name with a slash is taken as it is. Others are looked up in fixed directories, not in the
// caller's PATH, so a test finds the same programs whatever shell started it.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        const std::string candidate = std::string(dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    fail("program not found: " + name);
}

// Keeps an error message short: of a 2000-byte log the last 1500 bytes remain, with "..." in
// front. A file that cannot be read gives an empty string.
std::string tail(const std::string& path) {
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.size() > 1500) all = "..." + all.substr(all.size() - 1500);
    return all;
}

// Runs a program as root to completion (useradd, userdel); its exit status.
int runAsRoot(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(findProgram(argv[0]).c_str(), args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 stands for an end by signal, which has no exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With the process id it makes user names distinct, so one process can have several desktops.
std::atomic<int> userCounter{0};

}  // namespace

// A constructor that throws gets no destructor call, so the catch block cleans up what was already
// made. That is why stopAll() has to cope with a desktop that is only half built.
SwayDesktop::SwayDesktop(Options options) : options_(std::move(options)) {
    char pattern[] = "/tmp/zendrik-sway-XXXXXX";
    if (!mkdtemp(pattern)) fail(std::string("mkdtemp: ") + std::strerror(errno));
    tempDir_ = pattern;
    runtimeDir_ = tempDir_ + "/runtime";
    try {
        makeUser();
        for (const char* sub : {"home", "config", "cache", "state", "data"})
            std::filesystem::create_directories(tempDir_ + "/" + sub);
        // 0700 because an XDG runtime directory must belong to its user alone.
        if (mkdir(runtimeDir_.c_str(), 0700) != 0)
            fail(std::string("mkdir runtime: ") + std::strerror(errno));
        // Has to come after the directories are made and before the first program runs, since that
        // program is no longer root and must write here. The iterator does not visit tempDir_
        // itself, hence the separate chown.
        if (switchUser_) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(tempDir_))
                if (chown(entry.path().c_str(), uid_, gid_) != 0) fail("chown " + entry.path().string());
            if (chown(tempDir_.c_str(), uid_, gid_) != 0) fail("chown " + tempDir_);
        }
        // mkdtemp makes the directory 0700. This lets other users pass through it, while the
        // runtime directory keeps its own narrower mode.
        chmod(tempDir_.c_str(), 0755);
        // The bus comes first so that its address is in the environment sway and the windows are
        // started with.
        if (options_.accessibility) startBus();
        startSway();
    } catch (...) {
        stopAll();
        throw;
    }
}

SwayDesktop::~SwayDesktop() {
    stopAll();
}

// Settles which user the session runs as. Without root it is the caller, and nothing is created or
// changed hands.
void SwayDesktop::makeUser() {
    if (getuid() != 0) {
        uid_ = getuid();
        gid_ = getgid();
        return;
    }
    // sway will not run as root: a system user of our own, removed at the end.
    user_ = "zendrik-t" + std::to_string(getpid()) + "-" + std::to_string(++userCounter);
    if (runAsRoot({"useradd", "--system", "--no-create-home", "--user-group", "--home-dir",
                   tempDir_ + "/home", "--shell", "/usr/sbin/nologin", user_}) != 0)
        fail("useradd " + user_ + " failed");
    const passwd* pw = getpwnam(user_.c_str());
    if (!pw) fail("the new user " + user_ + " is not there");
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    // Set last, when uid_ is known to be the new user's: stopAll() kills the processes of uid_ and
    // deletes the user on the strength of this flag.
    switchUser_ = true;
}

// Built from nothing at each call, so the test's own variables do not leak into the session. The
// last entries appear as startup goes on: the bus gets no bus address, sway gets that but no
// display, and windows get them all.
std::vector<std::string> SwayDesktop::environment() const {
    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + tempDir_ + "/home",
        "LANG=C.UTF-8",
        "XDG_RUNTIME_DIR=" + runtimeDir_,
        "XDG_CONFIG_HOME=" + tempDir_ + "/config",
        "XDG_CACHE_HOME=" + tempDir_ + "/cache",
        "XDG_STATE_HOME=" + tempDir_ + "/state",
        "XDG_DATA_HOME=" + tempDir_ + "/data",
        "XDG_SESSION_TYPE=wayland",
        "GSETTINGS_BACKEND=memory",
        "GTK_A11Y=atspi",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
        "NO_AT_BRIDGE=0",
    };
    if (!user_.empty()) env.insert(env.end(), {"USER=" + user_, "LOGNAME=" + user_});
    if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    if (!waylandDisplay_.empty()) env.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
    if (!swaySocket_.empty()) env.push_back("SWAYSOCK=" + swaySocket_);
    return env;
}

// Only the last part of the name is used, so "a/b.txt" is written as b.txt directly in the
// temporary directory. The inner block closes the file before its path is handed out.
std::string SwayDesktop::writeFile(const std::string& name, const std::string& content) const {
    const std::string path = tempDir_ + "/" + std::filesystem::path(name).filename().string();
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
        if (!out) fail("cannot write " + path);
    }
    if (switchUser_ && chown(path.c_str(), uid_, gid_) != 0) fail("chown " + path);
    return path;
}

// Starts a program in the session and returns its pid without waiting for it. With readFd the
// program gets a pipe on descriptor 3, and the caller owns the read end stored there and has to
// close it.
pid_t SwayDesktop::start(const std::vector<std::string>& argv, int* readFd) {
    if (argv.empty()) fail("empty command");
    const std::string program = findProgram(argv[0]);
    const std::vector<std::string> env = environment();
    // These arrays point into argv and env, which both outlive the fork, and the child works on
    // its own copy.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Named after the program as called, so sway and the GTK window, both started through
    // /usr/bin/env, share env.log. That is the file their error messages quote.
    const std::string log = tempDir_ + "/" + std::filesystem::path(argv[0]).filename().string() + ".log";
    int pipeFds[2] = {-1, -1};
    if (readFd && pipe2(pipeFds, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Done here and again in the parent, because either side may run first and both need the
        // group to exist before they go on.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before the death signal was set, and then it would not come.
        // Exit codes tell the failures apart: 126 for this, 125 for the change of user, 124 for
        // the directory and 127 for the exec.
        if (getppid() != parent) _exit(126);
        if (switchUser_) {
            // The order is fixed: after setuid the process may no longer change its groups.
            if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(125);
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // cleared by the change of user
        }
        const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        // Opened after the change of user, so the log belongs to the session's user. If that fails
        // the output goes to /dev/null.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        dup2(devnull, 0);
        dup2(out >= 0 ? out : devnull, 1);
        dup2(out >= 0 ? out : devnull, 2);
        if (readFd) dup2(pipeFds[1], 3);
        // Closes what the child inherited from the test, from 4 up when descriptor 3 is in use and
        // from 3 up otherwise.
        close_range(readFd ? 4 : 3, ~0U, 0);
        if (chdir(tempDir_.c_str()) != 0) _exit(124);
        // A signal mask survives exec, so signals blocked in the test would stay blocked in the
        // program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), args.data(), envp.data());
        _exit(127);
    }
    // With the write end open here, the reader would not see the end of the pipe when the program
    // dies.
    if (readFd) close(pipeFds[1]);
    if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
    setpgid(pid, pid);
    if (readFd) *readFd = pipeFds[0];
    // Kept in order of start, which run() and stopAll() depend on.
    children_.push_back(pid);
    return pid;
}

pid_t SwayDesktop::spawn(const std::vector<std::string>& argv) {
    return start(argv, nullptr);
}

// Runs a program to its end and returns its exit status, or -1 when it took too long or died by a
// signal.
int SwayDesktop::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    const pid_t pid = start(argv, nullptr);
    // Takes off the pid that start() has just added, since this method reaps the process itself.
    children_.pop_back();
    const bool done = waitUntil(timeout, [&] {
        siginfo_t info{};
        // WNOWAIT leaves the finished process unreaped, so its pid cannot be given to another
        // before the group is killed below. si_pid stays 0 while it is still running, which the
        // comparison catches.
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    });
    // On a timeout this ends the program; after a normal end it removes helpers left in its group.
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!done) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a program politely, then by force after three seconds at most. A pid that is not in
// children_ is ignored, so stopping twice does nothing.
void SwayDesktop::stop(pid_t pid) {
    const auto it = std::find(children_.begin(), children_.end(), pid);
    if (it == children_.end()) return;
    children_.erase(it);
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    waitUntil(3s, [&] {
        siginfo_t info{};
        const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        // ECHILD means that the process is no longer ours to wait for, which counts as gone.
        return (r == 0 && info.si_pid == pid) || (r < 0 && errno == ECHILD);
    });
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Starts the message bus, learns its address and turns accessibility on before any toolkit runs.
void SwayDesktop::startBus() {
    int fd = -1;
    const pid_t pid = start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
                             "--address=unix:path=" + runtimeDir_ + "/bus"},
                            &fd);
    std::string line;
    const auto end = Clock::now() + 15s;
    while (line.find('\n') == std::string::npos && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The short poll brings the loop back to its deadline when the daemon stays silent.
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        // The end of the pipe means that the daemon exited, so waiting longer would not help.
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    if (line.find('\n') == std::string::npos)
        fail("dbus-daemon did not start (pid " + std::to_string(pid) +
             "): " + tail(tempDir_ + "/dbus-daemon.log"));
    // Has to be stored before dbus-send runs, because that finds the bus through environment().
    busAddress_ = line.substr(0, line.find('\n'));
    if (run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             "variant:boolean:true"}) != 0)
        fail("could not enable the accessibility bus: " + tail(tempDir_ + "/dbus-send.log"));
}

void SwayDesktop::startSway() {
    std::string config = "xwayland disable\nfocus_follows_mouse yes\ndefault_border normal\n";
    // Sizes are in logical points and sway wants pixels, so 960x540 at scale 2 is written as
    // resolution 1920x1080. Positions are logical already and stay as they are.
    for (const SwayOutput& o : options_.outputs)
        config += "output " + o.name + " resolution " + std::to_string(o.width * o.scale) + "x" +
                  std::to_string(o.height * o.scale) + " position " + std::to_string(o.x) + " " +
                  std::to_string(o.y) + " scale " + std::to_string(o.scale) + "\n";
    // Comes last, so a test can override the settings above.
    config += options_.extraConfig + "\n";
    const std::string path = writeFile("sway.conf", config);
    // env adds the headless settings for sway alone and then becomes sway, so the pid is sway's
    // own. The number of headless outputs has to match the output lines in the configuration.
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "WLR_BACKENDS=headless",
                                     "WLR_RENDERER=pixman",
                                     "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_HEADLESS_OUTPUTS=" + std::to_string(options_.outputs.size()),
                                     "sway",
                                     "-c",
                                     path};
    const pid_t pid = start(argv, nullptr);
    // sway picks its socket names itself, so they are read from the runtime directory. Of
    // "wayland-1" and "wayland-1.lock" the first is the display. Startup goes on when both that
    // and the IPC socket are there.
    const bool up = waitUntil(20s, [&] {
        DIR* dir = opendir(runtimeDir_.c_str());
        if (!dir) return false;
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) waylandDisplay_ = name;
            if (name.starts_with("sway-ipc.") && name.ends_with(".sock"))
                swaySocket_ = runtimeDir_ + "/" + name;
        }
        closedir(dir);
        return !waylandDisplay_.empty() && !swaySocket_.empty();
    });
    if (!up) fail("sway did not start (pid " + std::to_string(pid) + "): " + tail(tempDir_ + "/env.log"));
    ipc_ = std::make_unique<sway::Ipc>(swaySocket_);
    const bool outputs = waitUntil(15s, [&] {
        // The socket file can exist before sway answers on it, so a failed connection is made anew
        // at each try.
        if (!ipc_->ok()) ipc_ = std::make_unique<sway::Ipc>(swaySocket_);
        const auto reply = ipc_->request(sway::Message::getOutputs);
        if (!reply) return false;
        const auto list = sway::outputsOf(*reply);
        for (const SwayOutput& want : options_.outputs) {
            // Outputs may still be coming up, so each one must be active with its logical place
            // and size, or the tests' coordinates would be off.
            const auto it = std::find_if(list.begin(), list.end(), [&](const sway::Output& o) {
                return o.name == want.name && o.active &&
                       o.rect == Rect(want.x, want.y, want.width, want.height);
            });
            if (it == list.end()) return false;
        }
        return true;
    });
    if (!outputs) fail("sway's outputs are not as configured: " + tail(tempDir_ + "/env.log"));
    // The desk's keyboard, there for the whole test as a real one is: without any keyboard the seat
    // loses its keyboard whenever one of the short-lived typing keyboards goes, and with it every
    // window its focus.
    spawn({"wtype", "-s", "86400000"});
    // The typing tool needs a moment to register, so this waits until sway's seat list mentions a
    // keyboard.
    const bool keyboard = waitUntil(10s, [&] {
        const auto reply = ipc_->request(sway::Message::getSeats);
        return reply && reply->dump().find("keyboard") != std::string::npos;
    });
    if (!keyboard) fail("the seat got no keyboard: " + tail(tempDir_ + "/wtype.log"));
}

// Also runs on a half-built desktop. The IPC connection goes first, then the programs from the
// newest to the oldest, so windows leave before sway and sway before the bus. stop() removes its
// pid from children_, which ends the loop.
void SwayDesktop::stopAll() {
    ipc_.reset();
    while (!children_.empty()) stop(children_.back());
    if (switchUser_) {
        // Whatever the user still runs (helpers the bus started for it) goes first, by pid.
        for (int round = 0; round < 3; ++round) {
            // Several rounds, because a process can start another while /proc is being read.
            DIR* proc = opendir("/proc");
            if (!proc) break;
            while (dirent* e = readdir(proc)) {
                char* end = nullptr;
                const long pid = std::strtol(e->d_name, &end, 10);
                // Skips entries that are not plain numbers, such as "self" or "meminfo".
                if (pid <= 0 || *end) continue;
                struct stat st {};
                if (stat(("/proc/" + std::string(e->d_name)).c_str(), &st) == 0 && st.st_uid == uid_)
                    kill(static_cast<pid_t>(pid), SIGKILL);
            }
            closedir(proc);
            std::this_thread::sleep_for(50ms);
        }
        // Comes after the killing, because userdel refuses a user who still has processes.
        // Clearing the flag keeps a second call from repeating this.
        runAsRoot({"userdel", user_});
        switchUser_ = false;
    }
    // The error code form does not throw, which matters because the destructor comes through here.
    std::error_code ec;
    if (!tempDir_.empty() && std::getenv("ZENDRIK_KEEP_DESKTOP_LOGS") == nullptr)
        std::filesystem::remove_all(tempDir_, ec);
}

// Returns the id of the first window with exactly this title, or 0 when none came in time, so
// callers must check for 0.
std::int64_t SwayDesktop::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) const {
    std::int64_t id = 0;
    waitUntil(timeout, [&] {
        for (const sway::Window& w : windows())
            if (w.title == title) {
                id = w.id;
                return true;
            }
        return false;
    });
    return id;
}

// Asks sway anew at each call. An empty list can also mean that there was no connection or no
// answer.
std::vector<sway::Window> SwayDesktop::windows() const {
    if (!ipc_) return {};
    const auto tree = ipc_->request(sway::Message::getTree);
    return tree ? sway::windowsOf(*tree) : std::vector<sway::Window>{};
}

std::optional<sway::Window> SwayDesktop::window(std::int64_t id) const {
    for (const sway::Window& w : windows())
        if (w.id == id) return w;
    return std::nullopt;
}

std::optional<sway::Window> SwayDesktop::focused() const {
    return sway::focusedWindow(windows());
}

std::string SwayDesktop::focusedOutput() const {
    if (!ipc_) return {};
    const auto reply = ipc_->request(sway::Message::getOutputs);
    if (!reply) return {};
    for (const sway::Output& o : sway::outputsOf(*reply))
        if (o.focused) return o.name;
    return {};
}

// True when sway gave at least one result and none of them failed; a line with several commands
// gets a result for each.
bool SwayDesktop::command(const std::string& commands) const {
    if (!ipc_) return false;
    const auto results = ipc_->command(commands);
    if (results.empty()) return false;
    for (const auto& r : results)
        if (!r.success) return false;
    return true;
}

// The number is an index into the configured outputs, not sway's own numbering.
void SwayDesktop::focusOutput(int output) const {
    if (output < 0 || output >= static_cast<int>(options_.outputs.size()))
        fail("no output " + std::to_string(output));
    command("focus output " + options_.outputs[output].name);
}

void SwayDesktop::moveToOutput(std::int64_t id, int output) const {
    if (output < 0 || output >= static_cast<int>(options_.outputs.size()))
        fail("no output " + std::to_string(output));
    const std::string name = options_.outputs[output].name;
    command("[con_id=" + std::to_string(id) + "] move container to output " + name);
    command("[con_id=" + std::to_string(id) + "] focus");
    // sway answers before the move has reached the window list, so this waits for the window to
    // show on the output. After five seconds it returns either way.
    waitUntil(5s, [&] {
        const auto w = window(id);
        return w && w->output == name && w->visible;
    });
}

// The title is how the new window is found, so a title given by the caller has to be unique on
// this desktop.
SwayWindow SwayDesktop::startFoot(const FootOptions& o) {
    const std::string title = o.title.empty() ? "zendrik-foot-" + std::to_string(++counter_) : o.title;
    std::vector<std::string> argv = {"foot",
                                     "--title=" + title,
                                     "--app-id=zendrik-test-foot",
                                     "--font=DejaVu Sans Mono:size=" + std::to_string(o.fontSize),
                                     "--override=colors.background=" + o.background,
                                     "--override=colors.foreground=" + o.foreground,
                                     "--override=cursor.blink=no"};
    if (!o.command.empty())
        argv.insert(argv.end(), o.command.begin(), o.command.end());
    else
        argv.insert(argv.end(), {"sh", "-c", "cat \"$0\"; exec sleep 100000", o.file});
    // Opened on its output, as a user starts a terminal there: a window mapped on another output
    // and moved leaves the windows there to be redrawn, and a copy taken meanwhile shows both.
    focusOutput(o.output);
    const pid_t pid = spawn(argv);
    const std::int64_t id = waitForWindow(title);
    if (!id) fail("foot showed no window: " + tail(tempDir_ + "/foot.log"));
    moveToOutput(id, o.output);
    return {pid, id, title};
}

SwayWindow SwayDesktop::startGtkWindow(const GtkWindowOptions& o) {
    const std::string title = o.title.empty() ? "zendrik-gtk-" + std::to_string(++counter_) : o.title;
    std::string lines;
    // The text goes through a file named after the title, so two windows with the same title would
    // share it.
    for (const auto& l : o.lines) lines += l + "\n";
    const std::string file = writeFile(title + ".txt", lines);
    focusOutput(o.output);
    const pid_t pid = spawn({"/usr/bin/env", "GDK_BACKEND=wayland", "python3",
                             std::string(ZENDRIK_HARNESS_DIR) + "/gtk_text_window.py", title, "0", "0",
                             std::to_string(o.width), std::to_string(o.height), file});
    const std::int64_t id = waitForWindow(title);
    if (!id) fail("the GTK window did not show: " + tail(tempDir_ + "/env.log"));
    moveToOutput(id, o.output);
    return {pid, id, title};
}

void SwayDesktop::movePointer(int x, int y) const {
    command("seat seat0 cursor set " + std::to_string(x) + " " + std::to_string(y));
}

void SwayDesktop::type(const std::string& text) const {
    // run() is not const because it goes through children_, though it leaves the list as it was.
    // The same holds for the methods below.
    const_cast<SwayDesktop*>(this)->run({"wtype", "-d", "40", text});
}

void SwayDesktop::key(const std::string& name) const {
    // Holds the key for 80 ms between press and release, so that programs see two separate events.
    const_cast<SwayDesktop*>(this)->run({"wtype", "-P", name, "-s", "80", "-p", name});
}

// "ctrl+shift+t" holds ctrl, then shift, presses and releases t, then lets go of shift and ctrl.
// The last part is the key and those before it are modifiers; a single part is just a key press.
void SwayDesktop::combination(const std::string& keys) const {
    std::vector<std::string> parts;
    std::stringstream in(keys);
    std::string part;
    while (std::getline(in, part, '+')) parts.push_back(part);
    if (parts.empty()) return;
    std::vector<std::string> argv = {"wtype"};
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) argv.insert(argv.end(), {"-M", parts[i], "-s", "30"});
    argv.insert(argv.end(), {"-P", parts.back(), "-s", "100", "-p", parts.back()});
    // Counts down with the decrement inside the test, because i is unsigned and "i >= 0" would not
    // end the loop.
    for (std::size_t i = parts.size() - 1; i-- > 0;) argv.insert(argv.end(), {"-s", "30", "-m", parts[i]});
    const_cast<SwayDesktop*>(this)->run(argv);
}

std::string SwayDesktop::screenshot(const std::string& name, int x, int y, int width, int height) const {
    const std::string path = tempDir_ + "/" + name + ".png";
    // grim takes the area as "x,y WIDTHxHEIGHT", for example "10,20 300x200". The image lies in
    // the temporary directory and goes with it, so a test reads it while the desktop lives.
    const std::string geometry = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
                                 "x" + std::to_string(height);
    if (const_cast<SwayDesktop*>(this)->run({"grim", "-g", geometry, path}) != 0)
        fail("grim failed: " + tail(tempDir_ + "/grim.log"));
    return path;
}

}  // namespace zendrik::testing
