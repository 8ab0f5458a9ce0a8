#pragma once

#include <span>

#include "diagnostics/command_line.h"

namespace zendrik::app {

// Every switch of the zendrik executable, in the order --help lists them and the modes are looked
// for (diagnostics/command_line.h says how they are read).
std::span<const cli::Switch> switches();

// The text --help prints after the switches.
extern const char* const kHelpEpilogue;

// Reads the command line (the browser's native-messaging start aside) and runs what it asks for;
// returns the exit status.
int runCommandLine(int argc, char** argv);

}  // namespace zendrik::app
