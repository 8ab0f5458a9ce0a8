#pragma once

#include <functional>

#include "diagnostics/commands.h"

namespace zendrik::cli {

// The live search needs the desktop app's adapters; the executable installs them here before it
// dispatches the command line.
using LiveFinder = std::function<int(const Args& args)>;
void setLiveFinder(LiveFinder finder);

}  // namespace zendrik::cli
