#include "app/app_main.h"

#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "app/app_delegate.h"
#include "base/log.h"
#include "text/match_output.h"

namespace zendrik::app {

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    if (d && *d) return true;
    std::cerr << "zendrik: no X display (DISPLAY is not set)\n";
    return false;
}

// Qt's X11 platform is the one these adapters speak.
void preferXcb() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

namespace {

std::string formatSeconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

}  // namespace

int runApp(int argc, char** argv) {
    if (!haveDisplay()) return 2;
    preferXcb();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zendrik"));
    QApplication::setDesktopFileName(QStringLiteral("zendrik"));
    QApplication::setQuitOnLastWindowClosed(false);
    InstanceLock lock;
    if (!lock.owned()) {
        // Another instance runs or is starting: give it a moment to listen, then hand over.
        for (int i = 0; i < 50; ++i) {
            if (handOverToRunningInstance()) {
                logLine("Zendrik: another instance is running; it opens the search");
                return 0;
            }
            usleep(100 * 1000);
        }
        logLine("Zendrik: another instance holds the instance lock but does not answer");
        return 1;
    }
    if (handOverToRunningInstance()) {
        logLine("Zendrik: another instance is running; it opens the search");
        return 0;
    }
    AppDelegate delegate;
    delegate.listenForOtherInstances();
    delegate.start();
    return app.exec();
}

int runDemo(int argc, char** argv, const std::string& query, int steps) {
    if (!haveDisplay()) return 2;
    preferXcb();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate delegate;
    double hold = 3;
    if (const char* h = std::getenv("ZENDRIK_DEMO_HOLD")) hold = std::atof(h);
    SearchController& search = delegate.search();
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
                  << " s detailed=" << formatSeconds(now - started) << " s" << std::endl;
        QTimer::singleShot(static_cast<int>(hold * 1000), &app, [&] {
            search.hide();
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
        });
    });
    poll->start();
    return app.exec();
}

int runSelftest(int argc, char** argv) {
    if (!haveDisplay()) return 2;
    preferXcb();
    QApplication app(argc, argv);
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
    if (!haveDisplay()) return 2;
    preferXcb();
    QApplication app(argc, argv);
    AppDelegate delegate;
    warmUpRecognizer(delegate.recognizer());
    return 0;
}

int runFindLive(int argc, char** argv, const Args& args) {
    static constexpr const char* usage =
        "usage: zendrik --find QUERY [--word-start] [--case-sensitive] [--no-fuzzy] [--other-windows]\n";
    if (args.empty()) {
        std::cerr << "zendrik: --find needs a query\n" << usage;
        return 2;
    }
    MatchOptions options;
    bool fuzzy = true;
    bool otherWindows = false;
    for (std::size_t k = 1; k < args.size(); ++k) {
        if (args[k] == "--other-windows")
            otherWindows = true;
        else if (args[k] == "--word-start")
            options.wordStart = true;
        else if (args[k] == "--case-sensitive")
            options.caseSensitive = true;
        else if (args[k] == "--no-fuzzy")
            fuzzy = false;
        else {
            std::cerr << "zendrik: unknown option for --find: " << args[k] << "\n" << usage;
            return 2;
        }
    }
    if (!haveDisplay()) return 2;
    preferXcb();
    QApplication app(argc, argv);
    AppDelegate delegate;
    // The scan runs as a session's first scan does: every display at once, both passes in parallel.
    std::optional<ScanOnceResult> scan;
    scanOnce(delegate.scanPorts(), [&](ScanOnceResult result) {
        scan = std::move(result);
        QCoreApplication::quit();
    });
    app.exec();
    if (!scan) return 2;
    for (const std::string& failure : scan->failures)
        std::cerr << "zendrik: capture failed: " << failure << "\n";
    if (scan->ocr.empty()) {
        std::cerr << "zendrik: no display could be captured\n";
        return 2;
    }
    const auto matches = findInScan(*scan, &delegate.accessibility(), args[0], fuzzy, options);
    // The whole output is built first, so an error never leaves a partial result behind.
    std::ostringstream text;
    writeMatchLines(text, matches);
    std::size_t elsewhere = 0;
    if (otherWindows) text << findInOtherWindowsNow(*scan->index, args[0], options, elsewhere);
    if (!(std::cout << text.str() << std::flush)) {
        std::cerr << "zendrik: cannot write the matches to standard output\n";
        return 2;
    }
    return matches.empty() && elsewhere == 0 ? 1 : 0;
}

}  // namespace zendrik::app
