#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "diagnostics/commands.h"
#include "text/matcher.h"
#include "text/text_index.h"

namespace zendrik::app {

using Args = std::vector<std::string>;

// The menu-bar app: one instance per user; a later start hands over and exits. With
// `openSettings` the settings window opens once it runs (or in the instance already running).
int runApp(int argc, char** argv, bool openSettings = false, bool openSearch = false);
// `--activate`: asks the running instance to open the search; without one, starts Zendrik, which
// opens it once it runs. For desktops whose hot keys run a command (sway's bindsym).
int runActivate(int argc, char** argv);
// Draws both tabs of the settings window off screen into DIR/settings-general.png and
// DIR/settings-search.png.
int runSettingsShot(int argc, char** argv, const std::string& dir);
// The scripted demo: opens the bar, types the query once the scan is done, steps `steps` times,
// prints "DEMO matches=N status=TEXT" and keeps the result on screen for ZENDRIK_DEMO_HOLD seconds
// (default 3).
int runDemo(int argc, char** argv, const std::string& query, int steps);
// Scans every display and reports the timings on stdout and in the log.
int runSelftest(int argc, char** argv);
// Starts the recognition engines once, then quits.
int runWarmup(int argc, char** argv);
// `--find QUERY` on the live screen: one scan of every display (capture, quick and detailed
// recognition) and the accessibility text of the front application; the matches as `--find
// --lines` prints them. Exit status as grep: 0 matched, 1 nothing, 2 error. With --other-windows,
// the covered windows and the windows on other desktops are read too and their matches follow.
int runFindLive(const cli::Invocation& invocation);
// `--covered-report`: reads the covered windows and writes the report (the inventory's debug
// lines, then a block per window) to $XDG_STATE_HOME/zendrik/covered.txt and to stdout.
int runCoveredReport(int argc, char** argv);
// The same once the adapters of an AppDelegate are in place; returns the exit status.
int writeCoveredReport();
// Both inventories of other windows, read now (blocking), and the matches of `query` in them as
// JSON lines; lines of covered windows that `screen` shows do not count. `count` is set to the
// number of matches. Needs the adapters of an AppDelegate.
std::string findInOtherWindowsNow(const TextIndex& screen, const std::string& query, MatchOptions options,
                                  std::size_t& count);

}  // namespace zendrik::app
