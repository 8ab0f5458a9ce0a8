/*
 * Forwards a live search to the function the executable has installed beforehand; with none
 * installed it prints an error and returns status 2.
 */
#include "diagnostics/find_live.h"

#include <iostream>

namespace zendrik::cli {

namespace {
LiveFinder& installed() {
    static LiveFinder finder;
    return finder;
}
}  // namespace

void setLiveFinder(LiveFinder finder) {
    installed() = std::move(finder);
}

int findLive(const Args& args) {
    if (installed()) return installed()(args);
    std::cerr << "zendrik: searching the live screen is not available in this build\n";
    return 2;
}

}  // namespace zendrik::cli
