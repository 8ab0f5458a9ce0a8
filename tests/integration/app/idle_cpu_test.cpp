// Preparation while the bar is closed, in the zendrik executable: a clock that changes every second
// keeps the process's CPU time within the idle budget over a minute, and its changes are read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/zendrik_app.h"

namespace zendrik::testing {
namespace {

// User and system CPU seconds of a process so far, every thread (/proc/PID/stat).
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i < 14; ++i) fields >> field;
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(IdleCpu, AClockTickingEverySecondKeepsTheProcessWithinItsBudget) {
    TestDesktop desk;
    std::string page;
    for (int i = 1; i <= 22; ++i)
        page += "line " + std::to_string(i) + " of a page that stays as it is, with a quokka now and then\n";
    desk.startXterm({.file = desk.writeFile("page.txt", page), .x = 100, .y = 100, .title = "page"});
    desk.startXterm({.command = {"/bin/sh", "-c",
                                 "while :; do printf '\\rclock %s ' \"$(date +%H:%M:%S)\"; sleep 1; done"},
                     .x = 2100,
                     .y = 600,
                     .columns = 24,
                     .rows = 2,
                     .title = "clock",
                     .fontSize = 14});
    Zendrik app{desk};
    const pid_t pid = app.start();
    ASSERT_GT(pid, 0);
    // Start-up (an engine built on every worker) and the first reading of both displays are not
    // what is measured: the minute starts once both displays have been read in full.
    ASSERT_TRUE(waitUntil(180s, [&] {
        const std::string log = app.log();
        return log.find("Zendrik idle: display 1 prepared") != std::string::npos &&
               log.find("Zendrik idle: display 2 prepared") != std::string::npos;
    })) << app.log();
    const int before = count(app.log(), "Zendrik idle: display");
    const double start = cpuSeconds(pid);
    std::this_thread::sleep_for(60s);
    const double spent = cpuSeconds(pid) - start;
    const int readings = count(app.log(), "Zendrik idle: display") - before;
    RecordProperty("cpu_seconds", std::to_string(spent));
    std::printf("CPU over 60 s: %.2f s (%.1f %% of a core), %d readings\n", spent, spent / 60 * 100,
                readings);
    // 2 % of one core over the minute: the watcher's frames, the captures and the readings together.
    EXPECT_LE(spent, 0.02 * 60);
    // The budget is spent on the clock, not left unused.
    EXPECT_GE(readings, 5) << app.log();
}

}  // namespace
}  // namespace zendrik::testing
