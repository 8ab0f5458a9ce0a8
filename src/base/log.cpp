#include "base/log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace zendrik {

void logLine(std::string_view line) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("zendrik", LOG_PID, LOG_USER); });
    std::string text(line);
    syslog(LOG_NOTICE, "%s", text.c_str());
    if (isatty(STDERR_FILENO)) {
        text.push_back('\n');
        (void)!write(STDERR_FILENO, text.data(), text.size());
    }
}

}  // namespace zendrik
