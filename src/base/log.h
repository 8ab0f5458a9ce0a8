#pragma once

#include <string_view>

namespace zendrik {

// Writes one diagnostic line to the system log (and to standard error when it is a terminal).
// Callers give the whole line, "Zendrik" prefix included, e.g. "Zendrik scan failed: " + reason.
void logLine(std::string_view line);

}  // namespace zendrik
