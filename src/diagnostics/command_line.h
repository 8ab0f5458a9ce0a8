#pragma once

// The command line of the zendrik executable: one table of switches, from which the arguments are
// read, `--help` is printed and anything else is refused.
//
// Reading the arguments:
// - Every argument is a switch of the table or the argument of the switch before it; anything
//   else is an error (status 2): "zendrik: unknown option '--x'; see 'zendrik --help'".
// - A switch's argument is the next argument whatever it looks like ("--find --next" searches for
//   "--next"); a switch whose argument ends in "..." takes all the arguments after it.
// - Modes (switches with a handler) are looked for in the order of the table: `info` modes first
//   (--help, --version), then the others; the first one given decides. An `app` mode without its
//   argument (the last argument) is passed over, and with no other mode the application starts;
//   any other switch without its argument is an error.
// - An option (a switch with `of`) belongs to a mode and is an error without that mode.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zendrik::cli {

struct Invocation;
using Handler = int (*)(const Invocation&);

struct Switch {
    enum class Kind {
        tool,    // a mode for scripts: without its argument it is an error
        app,     // a diagnostic mode of the application: without its argument it is passed over
        info,    // --help, --version: decide before any other mode
        option,  // modifies the mode named in `of`
    };
    std::string_view name;      // "--find"
    std::string_view argument;  // "" none; "QUERY" one; "QUERY..." one or more (the rest)
    std::string_view help;      // one line, printed by --help
    Kind kind = Kind::tool;
    Handler run = nullptr;     // modes
    std::string_view of = {};  // options: the mode they belong to

    bool takesArgument() const { return !argument.empty(); }
    bool takesRest() const { return argument.ends_with("..."); }
};

// What the arguments asked for.
struct Invocation {
    std::span<const Switch> table;
    const Switch* mode = nullptr;                             // none: the application's normal start
    std::vector<std::string> values;                          // the mode's argument(s)
    std::map<std::string, std::string, std::less<>> options;  // options given, with their argument
    int argc = 0;                                             // the process's own, for Qt
    char** argv = nullptr;

    bool has(std::string_view option) const { return options.find(option) != options.end(); }
    std::optional<std::string> value(std::string_view option) const;
    bool is(std::string_view name) const { return mode && mode->name == name; }
};

struct ParseResult {
    std::optional<Invocation> invocation;  // set on success
    std::string error;                     // else one line without "zendrik: " or the hint
};

// Reads the arguments after the program's name.
ParseResult parse(std::span<const Switch> table, const std::vector<std::string>& args);

// The text of --help (coreutils style): usage, every switch with its line, options indented
// under their mode, then `epilogue`.
std::string helpText(std::span<const Switch> table, std::string_view epilogue);

// Prints a parse error the way every command-line error is printed, on stderr.
void printError(const std::string& error);

}  // namespace zendrik::cli
