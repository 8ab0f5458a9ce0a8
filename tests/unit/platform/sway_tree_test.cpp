// What sway's IPC replies say: the windows of a tree in stacking order, key combinations and the
// bindings of a configuration.
#include "platform/wayland/sway_tree.h"

#include <gtest/gtest.h>

namespace zendrik::sway {
namespace {

using nlohmann::json;

// A leaf node as sway describes a window. windowRect is relative to rect, so the content's origin
// is the sum of the two: rect (960, 0) with window_rect (1, 24) puts the content at (961, 24).
json view(int id, int pid, const char* title, json rect, json windowRect, bool focused = false,
          bool visible = true) {
    return json{{"id", id},
                {"type", "con"},
                {"pid", pid},
                {"app_id", "foot"},
                {"name", title},
                {"rect", rect},
                {"window_rect", windowRect},
                {"focused", focused},
                {"visible", visible},
                {"nodes", json::array()}};
}

json rect(int x, int y, int w, int h) {
    return json{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

TEST(SwayTree, WindowsBottomToTopWithTheirContentOrigin) {
    json floating = view(7, 300, "float", rect(100, 100, 400, 300), rect(2, 25, 396, 273), true);
    floating["type"] = "floating_con";
    // An X11 client has no app_id, so kind() has to fall back to the class in window_properties,
    // while the other windows answer with their app_id.
    json xwayland = view(8, 400, "xterm", rect(1920, 0, 1280, 1024), rect(0, 0, 1280, 1024));
    xwayland["shell"] = "xwayland";
    xwayland.erase("app_id");
    xwayland["window_properties"] = {{"class", "XTerm"}};
    // nlohmann turns a brace list into an object when each element is a pair starting with a
    // string, and into an array otherwise. The extra braces around nodes are what keep them
    // arrays.
    const json tree = {
        {"type", "root"},
        {"nodes",
         {{{"type", "output"},
           {"name", "__i3"},
           {"nodes",
            {{{"type", "workspace"},
              {"name", "__i3_scratch"},
              {"floating_nodes", {view(9, 1, "hidden", rect(0, 0, 1, 1), rect(0, 0, 1, 1))}}}}}},
          {{"type", "output"},
           {"name", "HEADLESS-1"},
           {"nodes",
            {{{"type", "workspace"},
              {"name", "1"},
              {"nodes",
               {view(5, 100, "left", rect(0, 0, 960, 1080), rect(1, 24, 958, 1055)),
                view(6, 200, "right", rect(960, 0, 960, 1080), rect(1, 24, 958, 1055))}},
              {"floating_nodes", {floating}}},
             {{"type", "workspace"},
              {"name", "2"},
              {"nodes",
               {view(10, 500, "elsewhere", rect(0, 0, 1920, 1080), rect(0, 0, 1920, 1080), false,
                     false)}}}}}},
          {{"type", "output"},
           {"name", "HEADLESS-2"},
           {"nodes", {{{"type", "workspace"}, {"name", "3"}, {"nodes", {xwayland}}}}}}}}};
    const auto windows = windowsOf(tree);
    ASSERT_EQ(windows.size(), 5u);
    std::vector<std::int64_t> ids;
    for (const Window& w : windows) ids.push_back(w.id);
    // The order is kept per workspace, not over the whole tree: floating 7 follows the tiled 5 and
    // 6 of workspace 1 but comes before 10 on workspace 2, and 8 is last because its output is.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 6, 7, 10, 8}));  // tiled, then floating; no scratchpad
    EXPECT_EQ(windows[1].content, Rect(961, 24, 958, 1055));
    EXPECT_EQ(windows[1].workspace, "1");
    EXPECT_EQ(windows[1].output, "HEADLESS-1");
    EXPECT_TRUE(windows[2].floating);
    // A window on a workspace that is not showing stays in the list and is only marked, so callers
    // have to check the flag.
    EXPECT_FALSE(windows[3].visible);
    EXPECT_TRUE(windows[4].xwayland);
    EXPECT_EQ(windows[4].kind(), "XTerm");
    EXPECT_EQ(windows[0].kind(), "foot");
    ASSERT_TRUE(focusedWindow(windows));
    EXPECT_EQ(focusedWindow(windows)->id, 7);
    // JSON that is no tree gives an empty list instead of an exception.
    EXPECT_TRUE(windowsOf(json("not a tree")).empty());
}

// Mod1 counts as Alt, Mod4 as Super and Control as Ctrl; modifiers get a fixed order and the key
// is lower-cased, so "Mod4+Shift+Return" becomes "Shift+Super+return". Modifiers without a key
// give an empty string.
TEST(SwayTree, CombinationsCompareInOneForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ctrl+Alt+f", "Ctrl+Alt+f"},   {"Mod1+Control+F", "Ctrl+Alt+f"},
        {"alt+ctrl+f", "Ctrl+Alt+f"},   {"Mod4+Shift+Return", "Shift+Super+return"},
        {"Super+space", "Super+space"}, {"Ctrl+Alt", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizedCombination(in), out) << in;
}

TEST(SwayTree, FindsTheConfigurationLineOfACombination) {
    const std::string config =
        "set $mod Mod4\n"
        "bindsym $mod+Return exec foot\n"
        "  bindsym --to-code Mod1+Control+f exec firefox --new-window\n"
        "bindsym Ctrl+Alt+g exec /usr/bin/zendrik --activate\n";
    // The combination is compared in normalized form, so Mod1+Control+f is found. The --to-code
    // option is stepped over to reach the keys and stays in the reported line, which loses only
    // its indentation.
    const auto taken = configBinding(config, "Ctrl+Alt+f");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->command, "exec firefox --new-window");
    EXPECT_EQ(taken->line, "bindsym --to-code Mod1+Control+f exec firefox --new-window");
    const auto ours = configBinding(config, "Ctrl+Alt+G");
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->command, "exec /usr/bin/zendrik --activate");
    EXPECT_FALSE(configBinding(config, "Ctrl+Alt+h"));
    // Variables are expanded.
    ASSERT_TRUE(configBinding(config, "Mod4+Return"));
}

}  // namespace
}  // namespace zendrik::sway
