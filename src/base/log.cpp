#include "base/log.h"

#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

bool debugging() {
    const char* value = std::getenv("ZENDRIK_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
}

// With ZENDRIK_DEBUG=time every line on standard error starts with the monotonic clock's seconds,
// the clock other processes on the machine read too (to lay the lines beside a benchmark's times).
bool timeStamps() {
    static const bool on = [] {
        const char* value = std::getenv("ZENDRIK_DEBUG");
        return value && std::strcmp(value, "time") == 0;
    }();
    return on;
}

// One write per line, so that lines of several threads never interleave. Standard error gets the
// lines when it is a terminal, and always while debugging (`ZENDRIK_DEBUG=1 zendrik 2>log`).
void toStderr(std::string text) {
    if (!debugging() && !isatty(STDERR_FILENO)) return;
    if (timeStamps()) {
        char stamp[32];
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        std::snprintf(stamp, sizeof stamp, "%.6f ", now);
        text.insert(0, stamp);
    }
    text.push_back('\n');
    (void)!write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

void logLine(std::string_view line) {
    openLog();
    std::string text(line);
    syslog(LOG_NOTICE, "%s", text.c_str());
    toStderr(std::move(text));
}

bool debugLogging() {
    return debugging();
}

void logDebug(std::string_view line) {
    if (!debugging()) return;
    openLog();
    std::string text(line);
    syslog(LOG_DEBUG, "%s", text.c_str());
    toStderr(std::move(text));
}

}  // namespace zendrik
