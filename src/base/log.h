#pragma once

#include <string_view>

namespace zendrik {

// Writes one diagnostic line to the system log (and to standard error when it is a terminal or
// while debugging).
// Callers give the whole line, "Zendrik" prefix included, e.g. "Zendrik scan failed: " + reason.
// Never pass a query, text read from the screen or a secret here; those go to logDebug.
void logLine(std::string_view line);

// A line at debug level, written only while debugging (ZENDRIK_DEBUG set to a non-empty value
// other than "0"): to the system log's debug priority and to standard
// error (with ZENDRIK_DEBUG=time each line there starts with the monotonic clock in seconds).
// Debug lines may name what the user searched for, so nothing is kept without the switch.
void logDebug(std::string_view line);
// Whether debug lines are written; for callers that would spend time building one.
bool debugLogging();

}  // namespace zendrik
