#include <iostream>

#include "diagnostics/commands.h"

namespace zendrik::cli {

int find(const Args&) {
    std::cerr << "zendrik: --find is not available in this build\n";
    return 2;
}

}  // namespace zendrik::cli
