#include "base/l10n.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/log.h"

namespace zendrik::l10n {

extern const std::string_view englishTable;

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

Table parseTable(std::string_view text, std::string_view language) {
    Table table;
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        logLine("Zendrik: the " + std::string(language) + " text table is broken; showing the English texts");
        return table;
    }
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.value().is_string()) table.emplace(it.key(), it.value().get<std::string>());
    return table;
}

// The table for the user's language. Only English is shipped so far; its keys are already the
// English texts, so it holds only the texts that read differently on this system.
const Table& table() {
    static const Table table = parseTable(englishTable, "English");
    return table;
}

// Reads an argument position ("1$") at `pattern[i]`: nothing when there is none (then `i` stays),
// else the 1-based position (0 when it is not a usable one) with `i` moved past it.
std::optional<size_t> readPosition(std::string_view pattern, size_t& i) {
    size_t j = i;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
    if (j == i || j >= pattern.size() || pattern[j] != '$') return std::nullopt;
    size_t position = 0;
    auto [end, ec] = std::from_chars(pattern.data() + i, pattern.data() + j, position);
    if (ec != std::errc() || end != pattern.data() + j) position = 0;
    i = j + 1;
    return position;
}

}  // namespace

std::string_view lookup(std::string_view key) {
    const Table& t = table();
    auto it = t.find(key);
    return it == t.end() ? key : std::string_view(it->second);
}

std::string format(std::string_view pattern, std::span<const LArg> args) {
    std::string out;
    out.reserve(pattern.size());
    size_t next = 0;  // the argument an unnumbered placeholder takes
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '%') {
            out.push_back(pattern[i++]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        size_t start = i;
        size_t j = i + 1;
        std::optional<size_t> position = readPosition(pattern, j);
        if (j >= pattern.size() || (pattern[j] != '@' && pattern[j] != 'd')) {
            // Not a placeholder: a percent sign as it stands.
            out.push_back('%');
            i = start + 1;
            continue;
        }
        char kind = pattern[j];
        i = j + 1;
        const LArg* arg = nullptr;
        size_t index = position ? *position - 1 : next++;  // position 0 wraps: never an argument
        if ((!position || *position > 0) && index < args.size()) arg = &args[index];
        if (arg && kind == '@') {
            if (const std::string* text = arg->text())
                out += *text;
            else
                out += std::to_string(*arg->number());
        } else if (arg && kind == 'd' && arg->number()) {
            out += std::to_string(*arg->number());
        } else {
            out.append(pattern.substr(start, i - start));  // no fitting argument: leave it visible
        }
    }
    return out;
}

}  // namespace zendrik::l10n

namespace zendrik {

std::string L(std::string_view key) {
    return std::string(l10n::lookup(key));
}

std::string L(std::string_view key, std::initializer_list<LArg> args) {
    return l10n::format(l10n::lookup(key), std::span<const LArg>(args.begin(), args.size()));
}

}  // namespace zendrik
