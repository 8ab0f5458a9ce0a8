#include <iostream>

#include "diagnostics/commands.h"

namespace zendrik::cli {

int findLive(const Args&) {
    std::cerr << "zendrik: searching the live screen is not available in this build\n";
    return 2;
}

}  // namespace zendrik::cli
