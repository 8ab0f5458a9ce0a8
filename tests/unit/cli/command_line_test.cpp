// The command line: every switch of the real table with and without its argument, the cases the
// rules decide, --help and --version, and the executable's answer to a display it cannot open.
#include "diagnostics/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/switches.h"
#include "support/child_process.h"

namespace zendrik {
namespace {

using cli::Switch;
using Kind = Switch::Kind;

// Parsing goes against the program's own table, so a switch added there is picked up by the tests
// that loop over the table without a change here.
cli::ParseResult parse(const std::vector<std::string>& args) {
    return cli::parse(app::switches(), args);
}

// "--find QUERY" → the mode's name, its values joined by "|", then " +option=value" per option;
// "start" for the normal start; "error: ..." for a refusal.
std::string outcome(const std::vector<std::string>& args) {
    const cli::ParseResult r = parse(args);
    // The refusal has to be handled first, because the mode, values and options are reached
    // through the invocation, which an error leaves unset.
    if (!r.invocation) return "error: " + r.error;
    if (!r.invocation->mode) return "start";
    std::string out(r.invocation->mode->name);
    // The first value follows a space and later ones a bar, so `--bridge-search a b --c` becomes
    // "--bridge-search a|b|--c".
    for (std::size_t i = 0; i < r.invocation->values.size(); ++i)
        out += (i == 0 ? " " : "|") + r.invocation->values[i];
    // Options come out in the container's order, not that of the command line: `--ocr shot.png
    // --scale 2 --detailed` is expected as "--ocr shot.png +--detailed +--scale=2". An option
    // whose value is empty prints like a plain flag.
    for (const auto& [name, value] : r.invocation->options)
        out += " +" + name + (value.empty() ? "" : "=" + value);
    return out;
}

// Null means that no entry has the name. The table test uses this to catch an option whose `of`
// names no entry.
const Switch* named(std::string_view name) {
    for (const Switch& s : app::switches())
        if (s.name == name) return &s;
    return nullptr;
}

// The arguments that reach `s`: an option comes after its mode (with the mode's argument).
std::vector<std::string> reaching(const Switch& s) {
    if (s.kind != Kind::option) return {};
    const Switch* mode = named(s.of);
    if (!mode) return {};
    std::vector<std::string> args{std::string(mode->name)};
    // Without this filler the option itself would be taken as the mode's argument: `--find
    // --word-start` searches for "--word-start" instead of setting the option.
    if (mode->takesArgument()) args.push_back("word");
    return args;
}

// For each entry the test builds a valid command line and then variants of it with one thing
// changed: the argument attached, missing or superfluous, or the mode left out. The expected text
// is derived from the entry itself, so the table must stay consistent for the messages to match.
TEST(CommandLine, EverySwitchWithAndWithoutItsArgument) {
    for (const Switch& s : app::switches()) {
        SCOPED_TRACE(std::string(s.name));
        // A failed ASSERT leaves the whole test, so the entries after a malformed one are not
        // checked in that run; the trace above names the entry concerned.
        ASSERT_TRUE(s.name.starts_with("--"));
        ASSERT_FALSE(s.help.empty());
        // An option must have no run function and any other kind must have one, since an option
        // merely modifies the mode it belongs to.
        ASSERT_EQ(s.kind == Kind::option, s.run == nullptr);
        if (s.kind == Kind::option) {
            ASSERT_NE(named(s.of), nullptr) << "belongs to an unknown mode";
        }
        const std::vector<std::string> before = reaching(s);
        // An option never becomes the mode, so the parse must report the mode it belongs to; other
        // kinds are expected to report themselves.
        const std::string mode(s.kind == Kind::option ? s.of : s.name);

        // `before` stays untouched as the common prefix, and the variants below start from copies
        // of it.
        std::vector<std::string> with = before;
        with.push_back(std::string(s.name));
        if (s.takesArgument()) {
            with.push_back("value");
            const cli::ParseResult r = parse(with);
            ASSERT_TRUE(r.invocation) << r.error;
            ASSERT_NE(r.invocation->mode, nullptr);
            EXPECT_EQ(r.invocation->mode->name, mode);
            if (s.kind == Kind::option)
                EXPECT_EQ(r.invocation->value(s.name), "value");
            else
                EXPECT_EQ(r.invocation->values, std::vector<std::string>{"value"});
            // The same argument attached with "=".
            std::vector<std::string> attached = before;
            attached.push_back(std::string(s.name) + "=value");
            // Comparing the two outcome strings checks mode, values and options together, so
            // `--find=value` and `--find value` must be indistinguishable after parsing.
            EXPECT_EQ(outcome(attached), outcome(with));

            // Without it: the application's switches are passed over, anything else is refused.
            std::vector<std::string> without = before;
            without.push_back(std::string(s.name));
            // A lone `--demo` therefore gives "start", while a lone `--find` gives "error: --find
            // needs QUERY".
            if (s.kind == Kind::app)
                EXPECT_EQ(outcome(without), "start");
            else
                EXPECT_EQ(outcome(without),
                          "error: " + std::string(s.name) + " needs " + std::string(s.argument));
        } else {
            const cli::ParseResult r = parse(with);
            ASSERT_TRUE(r.invocation) << r.error;
            ASSERT_NE(r.invocation->mode, nullptr);
            EXPECT_EQ(r.invocation->mode->name, mode);
            if (s.kind == Kind::option) {
                EXPECT_TRUE(r.invocation->has(s.name));
            }
            // A switch without an argument takes none: what follows is a stray argument.
            std::vector<std::string> extra = with;
            extra.push_back("value");
            EXPECT_EQ(outcome(extra), "error: unexpected argument 'value'");
            std::vector<std::string> attached = before;
            attached.push_back(std::string(s.name) + "=value");
            // The attached form has an error of its own: the text after "=" is tied to the switch,
            // so it is not reported as a stray argument as in the separate form above.
            EXPECT_EQ(outcome(attached), "error: " + std::string(s.name) + " takes no argument");
        }
        // An option needs its mode.
        if (s.kind == Kind::option) {
            std::vector<std::string> alone{std::string(s.name)};
            // The option gets its argument here so that the missing mode is the one thing left to
            // refuse: `--lines value` must say that it goes with `--find`, not that it needs FILE.
            if (s.takesArgument()) alone.push_back("value");
            EXPECT_EQ(outcome(alone), "error: " + std::string(s.name) + " goes with " + std::string(s.of));
        }
    }
}

// These rows fix how rules rank when several apply. An unknown option is reported even after
// `--help` or a valid mode, so the whole line is parsed before a mode is chosen. The two names in
// a conflict do not follow the typed order: `--selftest --find a` reports `--find` first. A lone
// `--next` is refused for lack of `--demo`, yet `--next --demo` gives a normal start, because
// `--demo` is present but passed over without its argument.
TEST(CommandLine, WhatTheRulesDecide) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "start"},
        {{"foo"}, "error: unexpected argument 'foo'"},
        {{"-x"}, "error: unknown option '-x'"},
        {{"-"}, "error: unexpected argument '-'"},
        {{"--x"}, "error: unknown option '--x'"},
        {{"--bogus", "--selftest"}, "error: unknown option '--bogus'"},
        {{"--selftest", "--bogus"}, "error: unknown option '--bogus'"},
        {{"--selftest", "foo"}, "error: unexpected argument 'foo'"},
        {{"--bogus=1"}, "error: unknown option '--bogus'"},
        // A switch's argument is the next argument, whatever it looks like.
        {{"--find", "--word-start"}, "--find --word-start"},
        {{"--find", "-x", "--no-fuzzy"}, "--find -x +--no-fuzzy"},
        {{"--word-start", "--find", "cat", "--lines", "f.json"}, "--find cat +--lines=f.json +--word-start"},
        {{"--find", "a", "--find", "b"}, "error: --find is given twice"},
        {{"--find", "a", "--ocr", "b"}, "error: --find and --ocr cannot be combined"},
        {{"--selftest", "--find", "a"}, "error: --find and --selftest cannot be combined"},
        {{"--find", "a", "--lines"}, "error: --lines needs FILE"},
        {{"--ocr", "shot.png", "--scale", "2", "--detailed"}, "--ocr shot.png +--detailed +--scale=2"},
        {{"--ocr", "shot.png", "--word-start"}, "error: --word-start goes with --find"},
        // The application's switches: anywhere, the first of the table decides, one without its
        // argument is passed over.
        {{"--warmup", "--selftest"}, "--selftest"},
        {{"--next", "--demo", "hello"}, "--demo hello +--next"},
        {{"--demo", "hello"}, "--demo hello"},
        {{"--demo"}, "start"},
        {{"--next", "--demo"}, "start"},
        {{"--warmup", "--demo"}, "--warmup"},
        {{"--demo", "--next"}, "--demo --next"},
        {{"--next"}, "error: --next goes with --demo"},
        {{"--bridge-search", "a", "b", "--c"}, "--bridge-search a|b|--c"},
        {{"--bridge-search"}, "start"},
        {{"--selftest", "--bridge-search"}, "--selftest"},
        // --help and --version win over everything else that parses.
        {{"--selftest", "--help"}, "--help"},
        {{"--find", "x", "--version"}, "--version"},
        {{"--version", "--help"}, "--help"},
        {{"--help", "--bogus"}, "error: unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        // The joined arguments identify the failing row, since the expectation sits in one loop
        // for the whole table.
        std::string args;
        for (const auto& a : c.args) args += a + " ";
        EXPECT_EQ(outcome(c.args), c.expected) << args;
    }
}

TEST(CommandLine, HelpListsEverySwitchOnceWithinEightyColumns) {
    const std::string help = cli::helpText(app::switches(), app::kHelpEpilogue);
    EXPECT_TRUE(help.starts_with("Usage: zendrik [OPTION]...\n")) << help;
    std::istringstream in(help);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // The length is counted in bytes, so a non-ASCII character in a help text uses up more
        // than one of the 79.
        EXPECT_LE(line.size(), 79u) << line;
        lines.push_back(line);
    }
    for (const Switch& s : app::switches()) {
        std::string label(s.kind == Kind::option ? "      " : "  ");
        // The label ends in a space so that a switch whose name merely begins with this one does
        // not match. With its indent, `--find` is looked for as "  --find QUERY ", and an option
        // is indented by six spaces instead of two.
        label.append(s.name).append(s.takesArgument() ? " " : "").append(s.argument).append(" ");
        const auto count = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            // Label and help text must stand on the same line, so a help text that is wrapped onto
            // a second line gives a count of 0 and fails.
            return l.starts_with(label) && l.ends_with(std::string(s.help));
        });
        EXPECT_EQ(count, 1) << s.name << "\n" << help;
    }
}

// The executable itself, without a display it can reach.
class CommandLineProcess : public ::testing::Test {
  protected:
    using Outcome = testing::ChildOutcome;

    // The process id keeps test processes that run at the same time out of each other's folders;
    // within one process the tests use the folder in turn, as TearDown removes it.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zendrik-cli-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir / "home"); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs zendrik with the arguments; `display` is put into DISPLAY (unset when empty). The home
    // and runtime folders are private, so nothing the program writes reaches the user's.
    Outcome run(std::vector<std::string> args, const std::string& display = {}) {
        // The program's path goes in front as the first element, ahead of the switches the test
        // passed.
        args.insert(args.begin(), ZENDRIK_EXE);
        const std::string home = (dir / "home").string();
        return testing::runChild(args, dir, [&] {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
            // Qt picks its platform plugin from this variable. An inherited value such as
            // "offscreen" would let the program start without an X server, and the display tests
            // would no longer test anything.
            unsetenv("QT_QPA_PLATFORM");
            if (display.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", display.c_str(), 1);
        });
    }

    // A display number no server listens on.
    static std::string deadDisplay() {
        // A number counts as free when neither the lock file nor the socket an X server would
        // create for it can be found. The search runs from 990 down to 901, far above the numbers
        // normally used.
        for (int n = 990; n > 900; --n) {
            struct stat st {};
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (stat(lock.c_str(), &st) != 0 && stat(socket.c_str(), &st) != 0)
                return ":" + std::to_string(n);
        }
        return ":999";
    }
};

TEST_F(CommandLineProcess, HelpVersionAndUnknownSwitches) {
    // No display is passed, so DISPLAY is unset and these answers have to come without an X
    // connection.
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, cli::helpText(app::switches(), app::kHelpEpilogue));
    EXPECT_EQ(help.err, "");

    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Zendrik " ZENDRIK_VERSION "\n");

    // A faulty command line must be reported before the missing display is noticed: `--find`
    // without QUERY complains about the argument although DISPLAY is unset here too.
    for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--x"}, "zendrik: unknown option '--x'; see 'zendrik --help'\n"},
             {{"foo"}, "zendrik: unexpected argument 'foo'; see 'zendrik --help'\n"},
             {{"--bogus", "--selftest"}, "zendrik: unknown option '--bogus'; see 'zendrik --help'\n"},
             {{"--find"}, "zendrik: --find needs QUERY; see 'zendrik --help'\n"},
         }) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args.front();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
    }
}

TEST_F(CommandLineProcess, AnUnreachableDisplayIsOneLineAndStatusTwo) {
    // The number is chosen once, so that the runs and the expected message agree on it.
    const std::string display = deadDisplay();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--find", "word"}, {"--selftest"}, {"--demo", "word"}, {"--warmup"}}) {
        const Outcome r = run(args, display);
        // The empty argument list stands for the normal start; front() must not be called on it,
        // hence the choice of text.
        EXPECT_EQ(r.status, 2) << (args.empty() ? "the app" : args.front()) << ": " << r.err;
        // The comparison is exact, so an extra line from a library on standard error fails the
        // test as well.
        EXPECT_EQ(r.err, "zendrik: cannot open display " + display + "\n");
        EXPECT_EQ(r.out, "");
    }
    // An unset DISPLAY has its own message, distinct from a display that is set but does not
    // answer.
    const Outcome unset = run({"--find", "word"});
    EXPECT_EQ(unset.status, 2);
    EXPECT_EQ(unset.err, "zendrik: no X display (DISPLAY is not set)\n");
}

TEST_F(CommandLineProcess, ManyBridgeQueriesShareAFewThreads) {
    // No browser runs here: every query is answered at once, in order, by a bounded set of threads.
    std::vector<std::string> args{"--bridge-search"};
    // The arguments come to about 339 KB with their terminators. Linux limits the total size of a
    // program's arguments, so the count cannot be raised freely.
    for (int i = 0; i < 50000; ++i) args.push_back(std::string("q").append(std::to_string(i)));
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 300);
    // One newline per query shows that none was dropped or answered twice over, whatever thread
    // handled it.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 50000);
    EXPECT_TRUE(r.out.starts_with("BRIDGE connected=false tabs=0\n")) << r.out.substr(0, 100);
}

}  // namespace
}  // namespace zendrik
