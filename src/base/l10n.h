#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zendrik {

// One argument of L: a text (for "%@") or an integer (for "%d").
class LArg {
  public:
    LArg(std::string_view text) : value_(std::string(text)) {}
    LArg(const std::string& text) : value_(text) {}
    LArg(const char* text) : value_(std::string(text ? text : "")) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) LArg(T number) : value_(static_cast<long long>(number)) {}

    bool isText() const { return std::holds_alternative<std::string>(value_); }
    const std::string* text() const { return std::get_if<std::string>(&value_); }
    const long long* number() const { return std::get_if<long long>(&value_); }

  private:
    std::variant<std::string, long long> value_;
};

namespace l10n {

// The text of `key` in the app's table for the user's language, or the key itself.
std::string_view lookup(std::string_view key);

// Replaces the placeholders of `pattern` with `args`, in order: "%@" takes a text (an integer is
// written in decimal), "%d" takes an integer, "%1$@" / "%2$d" name an argument by position, "%%"
// is a percent sign. The arguments are never read as a format. A placeholder without a fitting
// argument stays as it is; surplus arguments are ignored.
std::string format(std::string_view pattern, std::span<const LArg> args);

}  // namespace l10n

// Every text shown to the user goes through L: the key is the English text, looked up in the
// app's table, then formatted with the arguments.
std::string L(std::string_view key);
std::string L(std::string_view key, std::initializer_list<LArg> args);

template <class... Args>
requires(sizeof...(Args) > 0) std::string L(std::string_view key, const Args&... args) {
    const LArg list[] = {LArg(args)...};
    return l10n::format(l10n::lookup(key), list);
}

}  // namespace zendrik
