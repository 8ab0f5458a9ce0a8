#include <iostream>

#include "diagnostics/commands.h"

namespace zendrik::cli {

bool isBridgeInvocation(const Args& all) {
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].rfind("chrome-extension://", 0) == 0) return true;
    return false;
}

int runBridgeHost(const Args&) { return 1; }

int bridgeSearch(const Args&) {
    std::cerr << "zendrik: --bridge-search is not available in this build\n";
    return 2;
}

}  // namespace zendrik::cli
