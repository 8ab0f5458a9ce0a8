#include "diagnostics/command_line.h"

#include <algorithm>
#include <iostream>

namespace zendrik::cli {
namespace {

struct Given {
    const Switch* sw = nullptr;
    std::vector<std::string> values;
    bool missing = false;  // takes an argument and none followed
};

ParseResult failure(std::string error) {
    return ParseResult{std::nullopt, std::move(error)};
}

const Switch* lookup(std::span<const Switch> table, std::string_view name) {
    for (const Switch& s : table)
        if (s.name == name) return &s;
    return nullptr;
}

bool isMode(const Switch& s) {
    return s.kind != Switch::Kind::option;
}

std::string label(const Switch& s) {
    std::string out(s.name);
    if (s.takesArgument()) {
        out += ' ';
        out += s.argument;
    }
    return out;
}

}  // namespace

std::optional<std::string> Invocation::value(std::string_view option) const {
    auto it = options.find(option);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

ParseResult parse(std::span<const Switch> table, const std::vector<std::string>& args) {
    std::vector<Given> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> attached;  // --lines=FILE
        if (name.starts_with("--")) {
            if (auto eq = name.find('='); eq != std::string::npos) {
                attached = name.substr(eq + 1);
                name.resize(eq);
            }
        }
        const Switch* sw = lookup(table, name);
        if (!sw) {
            if (args[i].size() > 1 && args[i][0] == '-') return failure("unknown option '" + name + "'");
            return failure("unexpected argument '" + args[i] + "'");
        }
        if (std::any_of(given.begin(), given.end(), [sw](const Given& g) { return g.sw == sw; }))
            return failure(name + " is given twice");
        Given g{sw, {}, false};
        if (attached) {
            if (!sw->takesArgument()) return failure(name + " takes no argument");
            g.values.push_back(*attached);
        }
        if (sw->takesRest()) {
            for (std::size_t j = i + 1; j < args.size(); ++j) g.values.push_back(args[j]);
            i = args.size();
        } else if (sw->takesArgument() && !attached && i + 1 < args.size()) {
            g.values.push_back(args[++i]);
        }
        g.missing = sw->takesArgument() && g.values.empty();
        given.push_back(std::move(g));
    }

    auto isGiven = [&](std::string_view name) {
        return std::any_of(given.begin(), given.end(), [name](const Given& g) { return g.sw->name == name; });
    };
    for (const Given& g : given) {
        if (g.missing && g.sw->kind != Switch::Kind::app)
            return failure(std::string(g.sw->name) + " needs " + std::string(g.sw->argument));
        if (g.sw->kind == Switch::Kind::option && !isGiven(g.sw->of))
            return failure(std::string(g.sw->name) + " goes with " + std::string(g.sw->of));
    }

    // The mode: the first of the table that was given with its argument, info modes first.
    auto firstGiven = [&](bool info) -> const Given* {
        for (const Switch& s : table) {
            if (!isMode(s) || (s.kind == Switch::Kind::info) != info) continue;
            for (const Given& g : given)
                if (g.sw == &s && !g.missing) return &g;
        }
        return nullptr;
    };
    const Given* chosen = firstGiven(true);
    if (!chosen) chosen = firstGiven(false);
    if (chosen && chosen->sw->kind != Switch::Kind::info) {
        // Scripts' tools stand alone; the application's diagnostic switches may come together, and
        // then the first of the table decides.
        for (const Given& g : given) {
            if (&g == chosen || !isMode(*g.sw) || g.missing || g.sw->kind == Switch::Kind::info) continue;
            if (g.sw->kind == Switch::Kind::tool || chosen->sw->kind == Switch::Kind::tool)
                return failure(std::string(chosen->sw->name) + " and " + std::string(g.sw->name) +
                               " cannot be combined");
        }
    }

    Invocation inv;
    inv.table = table;
    if (chosen) {
        inv.mode = chosen->sw;
        inv.values = chosen->values;
        for (const Given& g : given)
            if (g.sw->kind == Switch::Kind::option && g.sw->of == chosen->sw->name)
                inv.options[std::string(g.sw->name)] = g.values.empty() ? std::string() : g.values.front();
    }
    return ParseResult{std::move(inv), {}};
}

std::string helpText(std::span<const Switch> table, std::string_view epilogue) {
    constexpr std::size_t optionIndent = 4;
    std::size_t column = 0;
    for (const Switch& s : table)
        column = std::max(column, 2 + (isMode(s) ? 0 : optionIndent) + label(s).size() + 2);

    std::string out = "Usage: zendrik [OPTION]...\n";
    Switch::Kind section = table.empty() ? Switch::Kind::tool : table.front().kind;
    for (const Switch& s : table) {
        // A blank line between the groups of modes (tools, the app's switches, information).
        if (isMode(s) && s.kind != section) {
            out += "\n";
            section = s.kind;
        } else if (&s == &table.front()) {
            out += "\n";
        }
        std::string line(2 + (isMode(s) ? 0 : optionIndent), ' ');
        line += label(s);
        line.resize(column, ' ');
        line += s.help;
        out += line;
        out += '\n';
    }
    if (!epilogue.empty()) {
        out += '\n';
        out += epilogue;
    }
    return out;
}

void printError(const std::string& error) {
    std::cerr << "zendrik: " << error << "; see 'zendrik --help'\n";
}

}  // namespace zendrik::cli
