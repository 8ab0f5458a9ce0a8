#include "app/app_main.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "app/app_delegate.h"
#include "base/log.h"
#include "platform/x11/xcb_handles.h"
#include "settingswindow/views/status_icon.h"
#include "text/match_output.h"

namespace zendrik::app {

namespace {

// Whether Zendrik can run on this session's desktop (the backend is chosen then); the exit status
// when it cannot, the message already printed.
int desktopStatus = 0;
bool haveDisplay() {
    desktopStatus = chooseDesktop();
    return desktopStatus == 0;
}

// Qt ends the process with exit(1) when the connection to the X server breaks, which a script
// reading --find's status would take for "nothing matched". While the scan runs, such an end is
// an error.
std::atomic<bool> findRunning{false};

void exitTwoWhileFinding() {
    if (!findRunning) return;
    std::fputs("zendrik: lost the connection to the X display\n", stderr);
    std::_Exit(2);
}

// Qt's start on the X display. When the display cannot be opened after all (the server went away
// after haveDisplay() looked), Qt aborts with a page of plug-in advice; this says it in one line
// and ends with status 2 instead. Qt's other messages during the start are passed on after it.
class QtStart {
  public:
    QtStart() {
        // Qt's X11 platform is the one these adapters speak.
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", qtPlatformFor(desktopKind()), 1);
        previous_ = qInstallMessageHandler(&hold);
    }

  protected:
    void started() {
        qInstallMessageHandler(previous_);
        std::vector<Held> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (const Held& m : held) {
            QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
            if (previous_)
                previous_(m.type, context, m.text);
            else
                std::fprintf(stderr, "%s\n", qPrintable(m.text));
        }
    }

  private:
    struct Held {
        QtMsgType type;
        std::string category;
        QString text;
    };

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg) {
            const char* platform = std::getenv("QT_QPA_PLATFORM");
            const char* display = std::getenv("DISPLAY");
            if (platform && std::string_view(platform) == "wayland" && desktopKind() == DesktopKind::wlroots)
                std::fprintf(stderr, "zendrik: cannot connect to the Wayland display\n");
            else if (platform && std::string_view(platform) != "xcb")
                std::fprintf(stderr, "zendrik: cannot start Qt's platform '%s'\n", platform);
            else
                std::fprintf(stderr, "zendrik: cannot open display %s\n", display ? display : "");
            std::_Exit(2);
        }
        std::lock_guard lock(mutex_);
        held_.push_back({type, context.category ? context.category : "", text});
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline std::mutex mutex_;
    static inline std::vector<Held> held_;
};

// The Qt application of every mode, started through QtStart.
class Application : private QtStart, public QApplication {
  public:
    Application(int& argc, char** argv) : QtStart(), QApplication(argc, argv) { started(); }
};

std::string formatSeconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

}  // namespace

int runActivate(int argc, char** argv) {
    {
        QCoreApplication core(argc, argv);
        if (handOverToRunningInstance(InstanceRequest::search)) return 0;
    }
    return runApp(argc, argv, false, true);
}

int runApp(int argc, char** argv, bool openSettings, bool openSearch) {
    const InstanceRequest request = openSettings ? InstanceRequest::openSettings : InstanceRequest::search;
    if (!haveDisplay()) return desktopStatus;
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zendrik"));
    QApplication::setDesktopFileName(QStringLiteral("zendrik"));
    QApplication::setQuitOnLastWindowClosed(false);
    InstanceLock lock;
    if (!lock.owned()) {
        // Another instance runs or is starting: give it a moment to listen, then hand over.
        for (int i = 0; i < 50; ++i) {
            if (handOverToRunningInstance(request)) {
                logLine("Zendrik: another instance is running; it opens the search");
                return 0;
            }
            usleep(100 * 1000);
        }
        logLine("Zendrik: another instance holds the instance lock but does not answer");
        return 1;
    }
    if (handOverToRunningInstance(request)) {
        logLine("Zendrik: another instance is running; it opens the search");
        return 0;
    }
    AppDelegate delegate;
    delegate.listenForOtherInstances();
    delegate.start();
    if (openSettings) QTimer::singleShot(0, &delegate, [&delegate] { delegate.openSettings(); });
    if (openSearch) delegate.findOnScreen();
    return app.exec();
}

int runSettingsShot(int argc, char** argv, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir)) {
        std::cerr << "zendrik: --settings-shot: " << dir << " is not a folder\n";
        return 2;
    }
    // Drawn off screen: no window appears, and no X display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zendrik"));
    QtScheduler scheduler;
    Scheduler::setShared(&scheduler);
    AccessibilityGlue ax;
    DesktopServices system;
    system.accessibilityEnabled = [&ax] { return ax.isTrusted(); };
    int failed = 0;
    {
        SettingsWindowHost host(Settings::shared(), scheduler, system, [] { return true; });
        SettingsWindowController& controller = host.controller();
        views::SettingsWindow& window = host.window();
        controller.present();
        for (const SettingsPaneSpec& pane : settingsPanes()) {
            controller.selectTab(pane.tab);
            // Until the extension check has answered (at most the bridge's time-outs).
            QElapsedTimer waited;
            waited.start();
            while (window.statusIcon(StatusRow::extension)->spinning() && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            const std::string file = dir + "/settings-" + std::string(tabName(pane.tab)) + ".png";
            if (window.grab().save(QString::fromStdString(file), "PNG")) {
                std::cout << file << "\n";
            } else {
                std::cerr << "zendrik: --settings-shot: cannot write " << file << "\n";
                failed = 2;
            }
        }
        window.hide();
    }
    scheduler.drainBackground();
    Scheduler::setShared(nullptr);
    return failed;
}

int runDemo(int argc, char** argv, const std::string& query, int steps) {
    if (!haveDisplay()) return desktopStatus;
    Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate delegate;
    double hold = 3;
    if (const char* h = std::getenv("ZENDRIK_DEMO_HOLD")) hold = std::atof(h);
    SearchController& search = delegate.search();
    // The engines are ready before the bar opens, as in the application, which warms them at
    // launch: the times below are those of a running application.
    const double warmStart = delegate.scheduler().now();
    warmUpRecognizer(delegate.recognizer());
    const double warmed = delegate.scheduler().now() - warmStart;
    // The query is in the field before the bar opens, so the first result already highlights:
    // the two times printed are from opening to the first highlight and to the detailed result.
    search.setQuery(query);
    const double started = delegate.scheduler().now();
    search.activate();
    double firstHighlight = -1;
    auto* poll = new QTimer(&app);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, &app, [&, poll] {
        const double now = delegate.scheduler().now();
        if (firstHighlight < 0 && search.matchCount() > 0) firstHighlight = now - started;
        // A display's scan ends with its detailed result.
        const bool detailed = search.hasScanned() && search.scanning().empty() && !search.screens().empty() &&
                              search.ocrLines().size() == search.screens().size();
        if (!detailed && now - started < 60) return;
        poll->stop();
        for (const auto& [screen, ocr] : search.ocrLines())
            std::cout << "DEMO display " << screen << ": " << ocr.quick.size() << " quick lines, "
                      << ocr.detailed.size() << " detailed lines" << std::endl;
        for (int i = 0; i < steps; ++i) search.step(1);
        std::cout << "DEMO matches=" << search.matchCount() << " status=" << search.statusText() << std::endl;
        std::cout << "DEMO first-highlight=" << formatSeconds(firstHighlight)
                  << " s detailed=" << formatSeconds(now - started) << " s warm-up=" << formatSeconds(warmed)
                  << " s" << std::endl;
        // Then what the session found in covered windows and on other desktops, once read.
        auto* others = new QTimer(&app);
        others->setInterval(20);
        QObject::connect(others, &QTimer::timeout, &app, [&, others] {
            if (search.otherWindowsPending() && delegate.scheduler().now() - started < 60) return;
            others->stop();
            std::cout << "DEMO other-windows covered=" << search.covered().size()
                      << " offscreen=" << search.offscreen().size() << " ("
                      << formatSeconds(delegate.scheduler().now() - started) << " s)" << std::endl;
            for (const auto* list : {&search.coveredMatches(), &search.offscreenMatches()})
                for (const OffscreenMatch& m : *list)
                    std::cout << "DEMO " << (list == &search.coveredMatches() ? "covered" : "offscreen")
                              << "-match id=" << m.window->windowID << " app=" << m.window->appName
                              << " via=" << m.window->viaName() << " count=" << m.count
                              << " title=" << m.window->title << std::endl;
            QTimer::singleShot(static_cast<int>(hold * 1000), &app, [&] {
                search.hide();
                QTimer::singleShot(300, &app, &QCoreApplication::quit);
            });
        });
        others->start();
    });
    poll->start();
    return app.exec();
}

int runSelftest(int argc, char** argv) {
    if (!haveDisplay()) return desktopStatus;
    Application app(argc, argv);
    AppDelegate delegate;
    const auto scans = delegate.scanEveryDisplay(true);
    bool failed = scans.empty();
    for (const DisplayScan& s : scans) {
        std::string line = "Zendrik selftest: display " + std::to_string(s.screen.index);
        if (s.failure) {
            failed = true;
            line += " capture failed: " + *s.failure;
        } else {
            line += " capture " + formatSeconds(s.captureSeconds) + " s, quick " +
                    formatSeconds(s.quickSeconds) + " s (" + std::to_string(s.quick.size()) +
                    " lines), detailed " + formatSeconds(s.detailedSeconds) + " s (" +
                    std::to_string(s.detailed.size()) + " lines)";
        }
        std::cout << line << "\n";
        logLine(line);
    }
    return failed ? 1 : 0;
}

int runWarmup(int argc, char** argv) {
    if (!haveDisplay()) return desktopStatus;
    Application app(argc, argv);
    AppDelegate delegate;
    warmUpRecognizer(delegate.recognizer());
    return 0;
}

int runFindLive(const cli::Invocation& invocation) {
    const cli::FindRequest request = cli::findRequest(invocation);
    if (!haveDisplay()) return 2;  // an error, as grep has it (1 is "nothing matched")
    int argc = invocation.argc;
    Application app(argc, invocation.argv);
    findRunning = true;
    std::atexit(exitTwoWhileFinding);
    AppDelegate delegate;
    // Once more after the engines have started, so that the handler runs before their static
    // caches are torn down (handlers run in reverse order) and their complaints stay unsaid.
    warmUpRecognizer(delegate.recognizer());
    std::atexit(exitTwoWhileFinding);
    // The scan runs as a session's first scan does: every display at once, both passes in parallel.
    std::optional<ScanOnceResult> scan;
    scanOnce(delegate.scanPorts(), [&](ScanOnceResult result) {
        scan = std::move(result);
        QCoreApplication::quit();
    });
    app.exec();
    findRunning = false;
    if (!scan) return 2;
    for (const std::string& failure : scan->failures)
        std::cerr << "zendrik: capture failed: " << failure << "\n";
    if (scan->ocr.empty()) {
        std::cerr << "zendrik: no display could be captured\n";
        return 2;
    }
    const auto matches =
        findInScan(*scan, &delegate.accessibility(), request.query, request.fuzzy, request.options);
    // Boxes in pixels of the root window, origin at the top left, as X tools have them; on Wayland
    // in the compositor's layout coordinates (logical pixels, top left), as its own tools have them.
    const bool layout = desktopKind() == DesktopKind::wlroots;
    const auto rootPixels = [&scan, layout](const Match& m, const Rect& box) {
        if (!layout)
            for (const ScreenInfo& s : scan->screens)
                if (s.index == m.screen) return rounded(s.toRootPixels(box, scan->primaryHeight), 1e-3);
        return rounded(flipY(box, scan->primaryHeight), 1e-3);
    };
    // The whole output is built first, so an error never leaves a partial result behind.
    std::ostringstream text;
    writeMatchLines(text, matches, rootPixels);
    std::size_t elsewhere = 0;
    if (invocation.has("--other-windows")) {
        findRunning = true;
        text << findInOtherWindowsNow(*scan->index, request.query, request.options, elsewhere);
        findRunning = false;
    }
    if (!(std::cout << text.str() << std::flush)) {
        std::cerr << "zendrik: cannot write the matches to standard output\n";
        return 2;
    }
    // As grep: an error is 2 even when some matches were found.
    if (!scan->failures.empty()) return 2;
    return matches.empty() && elsewhere == 0 ? 1 : 0;
}

int runCoveredReport(int argc, char** argv) {
    if (!haveDisplay()) return desktopStatus;
    Application app(argc, argv);
    AppDelegate delegate;
    return writeCoveredReport();
}

}  // namespace zendrik::app
