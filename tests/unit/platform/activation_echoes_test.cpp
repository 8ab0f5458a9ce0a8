#include "platform/wayland/activation_echoes.h"

#include <gtest/gtest.h>

#include <string>

namespace zendrik::wayland {
namespace {

// Arrivals as "b" (binding event) or "p" (process), with the time in seconds, and which are acted on.
struct Case {
    const char* name;
    std::vector<std::pair<char, double>> arrivals;
    std::string acted;  // one letter per arrival: 'y' acted on, 'n' dropped as an echo
};

TEST(ActivationEchoes, EachPressOpensTheSearchOnce) {
    const Case cases[] = {
        {"binding first", {{'b', 0}, {'p', 0.05}}, "yn"},
        {"process first", {{'p', 0}, {'b', 0.01}}, "yn"},
        {"two quick presses", {{'b', 0}, {'b', 0.03}, {'p', 0.05}, {'p', 0.08}}, "yynn"},
        {"presses one after the other", {{'b', 0}, {'p', 0.05}, {'b', 1}, {'p', 1.05}}, "ynyn"},
        {"a process that never came", {{'b', 0}, {'b', 4}, {'p', 4.05}}, "yyn"},
        {"the command line alone", {{'p', 0}, {'p', 5}, {'p', 10}}, "yyy"},
        {"an echo too late counts on its own", {{'b', 0}, {'p', 3.5}}, "yy"},
    };
    for (const Case& c : cases) {
        double now = 0;
        ActivationEchoes echoes(3.0, [&] { return now; });
        std::string acted;
        for (const auto& [kind, at] : c.arrivals) {
            now = at;
            acted += (kind == 'b' ? echoes.fromBinding() : echoes.fromProcess()) ? 'y' : 'n';
        }
        EXPECT_EQ(acted, c.acted) << c.name;
    }
}

}  // namespace
}  // namespace zendrik::wayland
