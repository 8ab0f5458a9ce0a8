#include <iostream>
#include <string>

#include "diagnostics/commands.h"
#include "text/match_output.h"
#include "text/matcher.h"
#include "text/scan_file.h"
#include "text/text_index.h"

namespace zendrik::cli {
namespace {

constexpr const char* kFindUsage =
    "usage: zendrik --find QUERY [--lines FILE] [--word-start] [--case-sensitive] [--no-fuzzy]\n";

struct FindArgs {
    std::string query;
    std::optional<std::string> lines;
    MatchOptions options;
    bool fuzzy = true;
};

// Nothing (after a message on stderr) when the arguments are not understood.
std::optional<FindArgs> parseArgs(const Args& args) {
    if (args.empty()) {
        std::cerr << "zendrik: --find needs a query\n" << kFindUsage;
        return std::nullopt;
    }
    FindArgs out;
    out.query = args[0];
    for (std::size_t k = 1; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "--lines") {
            if (k + 1 >= args.size()) {
                std::cerr << "zendrik: --lines needs a file\n" << kFindUsage;
                return std::nullopt;
            }
            out.lines = args[++k];
        } else if (a == "--word-start") {
            out.options.wordStart = true;
        } else if (a == "--case-sensitive") {
            out.options.caseSensitive = true;
        } else if (a == "--no-fuzzy") {
            out.fuzzy = false;
        } else {
            std::cerr << "zendrik: unknown option for --find: " << a << "\n" << kFindUsage;
            return std::nullopt;
        }
    }
    return out;
}

bool hasLines(const Args& args) {
    for (std::size_t k = 1; k < args.size(); ++k)
        if (args[k] == "--lines") return true;
    return false;
}

}  // namespace

// Searches the lines of a scan file and prints each match as one JSON object per line, in the
// matcher's order. Exit status as grep: 0 matched, 1 nothing matched, 2 error.
int find(const Args& args) {
    if (!hasLines(args)) return findLive(args);
    auto parsed = parseArgs(args);
    if (!parsed) return 2;
    try {
        TextIndex index(ScanFile::toTextLines(ScanFile::read(*parsed->lines)));
        auto matches = Matcher::find(parsed->query, index, parsed->fuzzy, parsed->options);
        // The whole output is built first, so an error never leaves a partial result behind.
        if (!writeMatchLines(std::cout, matches)) {
            std::cerr << "zendrik: cannot write the matches to standard output\n";
            return 2;
        }
        return matches.empty() ? 1 : 0;
    } catch (const ScanFileError& e) {
        std::cerr << "zendrik: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "zendrik: " << *parsed->lines << ": " << e.what() << "\n";
        return 2;
    }
}

}  // namespace zendrik::cli
