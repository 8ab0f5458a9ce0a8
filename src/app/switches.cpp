/*
 * Holds the table of command line switches and runs the one that was asked for. The parser turns
 * the arguments into an invocation whose mode points at a table row, and that row's run function
 * is a thin adapter that unpacks the invocation for the code doing the work. The same table feeds
 * the help text, so parsing and help cannot drift apart. What an adapter returns becomes the exit
 * status of the command line.
 */
#include "app/switches.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_main.h"
#include "app/update_glue.h"
#include "app/user_install.h"
#include "base/version.h"
#include "diagnostics/commands.h"
#include "settings/settings.h"

namespace zendrik::app {
namespace {

using cli::Invocation;
using Kind = cli::Switch::Kind;

int find(const Invocation& inv) {
    // Both are options of --find in the table, so the pair is turned down here, before either kind
    // of search starts.
    if (inv.has("--lines") && inv.has("--other-windows")) {
        std::cerr
            << "zendrik: --other-windows reads the live desktop, not a scan file; see 'zendrik --help'\n";
        return 2;
    }
    // With --lines the search stays within the given file; otherwise the live desktop is searched.
    return inv.has("--lines") ? cli::findInFile(inv) : runFindLive(inv);
}
int ocr(const Invocation& inv) {
    return cli::ocr(inv);
}
int installUser(const Invocation&) {
    return runInstallUser();
}
int selftest(const Invocation& inv) {
    return runSelftest(inv.argc, inv.argv);
}
int settingsShot(const Invocation& inv) {
    // front() needs at least one value: the DIR argument of the table row must have been read
    // before this runs.
    return runSettingsShot(inv.argc, inv.argv, inv.values.front());
}
int settings(const Invocation& inv) {
    // The same entry point as a start without switches, with the extra flag set that asks for the
    // settings window.
    return runApp(inv.argc, inv.argv, true);
}
int activate(const Invocation& inv) {
    return runActivate(inv.argc, inv.argv);
}
int demo(const Invocation& inv) {
    // The last argument is the number of steps to take after the search: 1 with --next, otherwise
    // 0.
    return runDemo(inv.argc, inv.argv, inv.values.front(), inv.has("--next") ? 1 : 0);
}
int bridgeSearch(const Invocation& inv) {
    // All values are handed on, not just the first, because this switch takes several queries.
    return cli::bridgeSearch(inv.values);
}
int verifyUpdateArchive(const Invocation& inv) {
    return verifyUpdate(inv.values.front());
}
int coveredReport(const Invocation& inv) {
    return runCoveredReport(inv.argc, inv.argv);
}
int warmup(const Invocation& inv) {
    return runWarmup(inv.argc, inv.argv);
}
int help(const Invocation& inv) {
    std::cout << cli::helpText(inv.table, kHelpEpilogue) << std::flush;
    // The flush above forces the buffered text out, so a failed write, for example to a full disk,
    // is known here and gives status 2 instead of 0.
    return std::cout ? 0 : 2;
}
int version(const Invocation&) {
    std::cout << "Zendrik " << kVersion << "\n" << std::flush;
    // Tested after the flush for the same reason as in help().
    return std::cout ? 0 : 2;
}

// One line per switch. Modes: tools for scripts, then the application's diagnostic switches in
// the order they are looked for, then --help and --version. Options follow their mode.
// clang-format off
constexpr cli::Switch kSwitches[] = {
    {.name = "--find", .argument = "QUERY", .help = "print the matches on every display as JSON lines", .run = find},
    {.name = "--lines", .argument = "FILE", .help = "search a scan file (from --ocr) instead", .kind = Kind::option, .of = "--find"},
    {.name = "--word-start", .help = "match only at the beginnings of words", .kind = Kind::option, .of = "--find"},
    {.name = "--case-sensitive", .help = "match upper and lower case exactly", .kind = Kind::option, .of = "--find"},
    {.name = "--no-fuzzy", .help = "no near matches when nothing matches exactly", .kind = Kind::option, .of = "--find"},
    {.name = "--other-windows", .help = "also search covered windows and other desktops", .kind = Kind::option, .of = "--find"},
    {.name = "--ocr", .argument = "IMAGE", .help = "print the text of an image file as a scan file", .run = ocr},
    {.name = "--scale", .argument = "S", .help = "pixels per point of the image (default 1)", .kind = Kind::option, .of = "--ocr"},
    {.name = "--detailed", .help = "the slower, detailed recognition", .kind = Kind::option, .of = "--ocr"},
    {.name = "--install-user", .help = "install this Zendrik.app for this user (~/.local)", .run = installUser},
    {.name = "--selftest", .help = "scan every display once and print the timings", .kind = Kind::app, .run = selftest},
    {.name = "--settings-shot", .argument = "DIR", .help = "draw the settings window's tabs into PNG files", .kind = Kind::app, .run = settingsShot},
    {.name = "--demo", .argument = "QUERY", .help = "open the bar, search for QUERY, print the result", .kind = Kind::app, .run = demo},
    {.name = "--next", .help = "step once to the next match", .kind = Kind::option, .of = "--demo"},
    {.name = "--bridge-search", .argument = "QUERY...", .help = "search the open browser tabs for each QUERY", .kind = Kind::app, .run = bridgeSearch},
    {.name = "--verify-update", .argument = "ARCHIVE", .help = "check an update archive as a download is checked", .kind = Kind::app, .run = verifyUpdateArchive},
    {.name = "--covered-report", .help = "report which windows are covered and their text", .kind = Kind::app, .run = coveredReport},
    {.name = "--warmup", .help = "start the text recognition once, then quit", .kind = Kind::app, .run = warmup},
    {.name = "--activate", .help = "open the search bar (starts Zendrik if needed)", .kind = Kind::app, .run = activate},
    {.name = "--settings", .help = "open the settings window (starts Zendrik if needed)", .kind = Kind::app, .run = settings},
    {.name = "--help", .help = "display this help and exit", .kind = Kind::info, .run = help},
    {.name = "--version", .help = "output version information and exit", .kind = Kind::info, .run = version},
};
// clang-format on

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to its source file. It also lets help() use the name above its
// definition.
const char* const kHelpEpilogue =
    "Without a switch Zendrik starts in the tray; its hot key (Ctrl+Alt+F unless\n"
    "changed) opens the search bar. Switches of the application that lack their\n"
    "argument are passed over.\n"
    "Boxes are pixels with the origin at the top left: of the root window for\n"
    "--find, of the image for --ocr; --find --lines keeps the scan file's own.\n"
    "--find exits with 0 when something matched, 1 when nothing did, 2 on an error.\n";

std::span<const cli::Switch> switches() {
    // The span only points at the table, which has static storage, so it stays valid for the whole
    // run.
    return kSwitches;
}

int runCommandLine(int argc, char** argv) {
    // Skips the program name. For "zendrik --find x" argc is 3 and args holds "--find" and "x";
    // with argc 0 both ends of the range are argv and the list is empty, instead of starting past
    // the end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    cli::ParseResult parsed = cli::parse(switches(), args);
    if (!parsed.invocation) {
        // A command line that cannot be parsed ends here with status 2, before settings are
        // touched or a mode is run.
        cli::printError(parsed.error);
        return 2;
    }
    Invocation& inv = *parsed.invocation;
    // Must be set before any run function is called: several adapters pass the original argc and
    // argv on, program name included.
    inv.argc = argc;
    inv.argv = argv;
    // Help and version return before the migration below, so asking for them leaves the user's
    // settings alone.
    if (inv.mode && inv.mode->kind == Kind::info) return inv.mode->run(inv);

    // The application migrates old settings before it looks at its own switches.
    if (!inv.mode || inv.mode->kind == Kind::app) Settings::migrateFromOldIdentifier();
    // No mode means a plain start of the application. "zendrik --settings" goes through settings()
    // to runApp with the flag set, while "zendrik" alone calls runApp directly without it.
    return inv.mode ? inv.mode->run(inv) : runApp(argc, argv);
}

}  // namespace zendrik::app
