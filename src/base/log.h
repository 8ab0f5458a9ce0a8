#pragma once

#include <string_view>

namespace zendrik {

// Writes one diagnostic line to the system log (and to standard error when it is a terminal).
// Callers give the whole line, "Zendrik" prefix included, e.g. "Zendrik scan failed: " + reason.
// Never pass a query, text read from the screen or a secret here; those go to logDebug.
void logLine(std::string_view line);

// A line at debug level: to the system log's debug priority, and to standard error only when it
// is a terminal and ZENDRIK_DEBUG is set to a non-empty value other than "0".
void logDebug(std::string_view line);

}  // namespace zendrik
