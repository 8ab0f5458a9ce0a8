#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "diagnostics/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: zendrik [--find QUERY [--lines FILE]] [--ocr IMAGE] [--bridge-search QUERY]\n";

// Tesseract's OpenMP threads fight our own worker pool; the limit must be in the environment
// before the OpenMP runtime starts, so the process restarts itself once with it set.
void limitOpenMPThreads(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT")) return;
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    // Still here: carry on without the restart; recognition only gets slower.
}

}  // namespace

int main(int argc, char** argv) {
    zendrik::cli::Args all(argv, argv + argc);
    // A browser starting us as its native-messaging host gets only the host, nothing else.
    if (zendrik::cli::isBridgeInvocation(all)) return zendrik::cli::runBridgeHost(all);

    limitOpenMPThreads(argv);

    zendrik::cli::Args rest(all.begin() + (all.empty() ? 0 : 1), all.end());
    if (!rest.empty()) {
        const std::string sw = rest.front();
        zendrik::cli::Args args(rest.begin() + 1, rest.end());
        if (sw == "--find") return zendrik::cli::find(args);
        if (sw == "--ocr") return zendrik::cli::ocr(args);
        if (sw == "--bridge-search") return zendrik::cli::bridgeSearch(args);
        if (sw == "--help" || sw == "-h") {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "zendrik: unknown option " << sw << "\n" << kUsage;
        return 2;
    }
    std::cerr << kUsage;
    return 2;
}
