#include "base/log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace zendrik {

namespace {

void openLog() {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("zendrik", LOG_PID, LOG_USER); });
}

// One write per line, so that lines of several threads never interleave.
void toTerminal(std::string text) {
    if (!isatty(STDERR_FILENO)) return;
    text.push_back('\n');
    (void)!write(STDERR_FILENO, text.data(), text.size());
}

bool debugOnStderr() {
    const char* value = std::getenv("ZENDRIK_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

void logLine(std::string_view line) {
    openLog();
    std::string text(line);
    syslog(LOG_NOTICE, "%s", text.c_str());
    toTerminal(std::move(text));
}

void logDebug(std::string_view line) {
    openLog();
    std::string text(line);
    syslog(LOG_DEBUG, "%s", text.c_str());
    if (debugOnStderr()) toTerminal(std::move(text));
}

}  // namespace zendrik
