#include <iostream>

#include "diagnostics/commands.h"

namespace zendrik::cli {

int ocr(const Args&) {
    std::cerr << "zendrik: --ocr is not available in this build\n";
    return 2;
}

}  // namespace zendrik::cli
