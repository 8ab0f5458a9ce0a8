#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_main.h"
#include "diagnostics/commands.h"
#include "diagnostics/find_live.h"
#include "settings/settings.h"

namespace {

constexpr const char* kUsage =
    "usage: zendrik [--find QUERY [--lines FILE | --other-windows]] [--ocr IMAGE] [--bridge-search "
    "QUERY...]\n"
    "               [--demo QUERY [--next]] [--selftest] [--covered-report] [--warmup]\n";

// Tesseract's OpenMP threads fight our own worker pool; the limit must be in the environment
// before the OpenMP runtime starts, so the process restarts itself once with it set.
void limitOpenMPThreads(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT")) return;
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    // Still here: carry on without the restart; recognition only gets slower.
}

// Position of a switch among the arguments (after the program name), or -1.
int find(const zendrik::cli::Args& rest, const char* name) {
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (rest[i] == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    zendrik::cli::Args all(argv, argv + argc);
    // A browser starting us as its native-messaging host gets only the host, nothing else.
    if (zendrik::cli::isBridgeInvocation(all)) return zendrik::cli::runBridgeHost(all);

    limitOpenMPThreads(argv);
    zendrik::cli::setLiveFinder(
        [argc, argv](const zendrik::cli::Args& args) { return zendrik::app::runFindLive(argc, argv, args); });

    zendrik::cli::Args rest(all.begin() + (all.empty() ? 0 : 1), all.end());
    // Tools that take the first argument as their switch.
    if (!rest.empty()) {
        const std::string sw = rest.front();
        zendrik::cli::Args args(rest.begin() + 1, rest.end());
        if (sw == "--find") return zendrik::cli::find(args);
        if (sw == "--ocr") return zendrik::cli::ocr(args);
        if (sw == "--help" || sw == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }

    zendrik::Settings::migrateFromOldIdentifier();

    // The app's diagnostic switches, looked for anywhere, in this order; the first that applies
    // decides. One that lacks its argument is passed over.
    if (find(rest, "--selftest") >= 0) return zendrik::app::runSelftest(argc, argv);
    if (int at = find(rest, "--demo"); at >= 0 && at + 1 < static_cast<int>(rest.size()))
        return zendrik::app::runDemo(argc, argv, rest[static_cast<std::size_t>(at) + 1],
                                     find(rest, "--next") >= 0 ? 1 : 0);
    if (int at = find(rest, "--bridge-search"); at >= 0 && at + 1 < static_cast<int>(rest.size()))
        return zendrik::cli::bridgeSearch(zendrik::cli::Args(rest.begin() + at + 1, rest.end()));
    if (find(rest, "--covered-report") >= 0) return zendrik::app::runCoveredReport(argc, argv);
    if (find(rest, "--warmup") >= 0) return zendrik::app::runWarmup(argc, argv);

    for (const std::string& a : rest) {
        if (a.starts_with("--") && a != "--demo" && a != "--bridge-search" && a != "--next") {
            std::cerr << "zendrik: unknown option " << a << "\n" << kUsage;
            return 2;
        }
    }
    return zendrik::app::runApp(argc, argv);
}
