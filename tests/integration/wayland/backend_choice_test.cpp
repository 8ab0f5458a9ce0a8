// Which desktop Zendrik drives: an X11 session stays on X11; a Wayland compositor without screen
// copies, the layer shell or output positions gets a message naming what is missing and status 1,
// never a fall-back to Xwayland.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wayland-server.h>
#include <wlr-screencopy-unstable-v1-client-protocol.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/test_desktop.h"
#include "platform/wayland/layer_shell_protocol.h"

namespace zendrik::testing {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A global whose objects only know how to be destroyed: enough for a client to see it offered.
void bindInert(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* r =
        wl_resource_create(client, static_cast<const wl_interface*>(data), static_cast<int>(version), id);
    wl_resource_set_dispatcher(
        r,
        [](const void*, void* target, uint32_t, const wl_message* message, wl_argument*) {
            if (std::string_view(message->name) == "destroy")
                wl_resource_destroy(static_cast<wl_resource*>(target));
            return 0;
        },
        nullptr, nullptr, nullptr);
}

// A Wayland compositor with the core globals (a compositor and shared memory) and `extra`, run on
// a thread of the test on a socket in `runtimeDir`.
class BareCompositor {
  public:
    explicit BareCompositor(const std::string& runtimeDir,
                            const std::vector<const wl_interface*>& extra = {}) {
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        display_ = wl_display_create();
        const char* name = wl_display_add_socket_auto(display_);
        if (name) socket_ = name;
        wl_global_create(display_, &wl_compositor_interface, 4, nullptr,
                         [](wl_client*, void*, uint32_t, uint32_t) {});
        wl_display_init_shm(display_);
        for (const wl_interface* i : extra)
            wl_global_create(display_, i, i->version, const_cast<wl_interface*>(i), bindInert);
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(loop, 50);
                wl_display_flush_clients(display_);
            }
        });
    }
    ~BareCompositor() {
        stop_ = true;
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
    }
    const std::string& socket() const { return socket_; }

  private:
    wl_display* display_ = nullptr;
    std::string socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Each missing service is named, the first one missing in the order capture, drawing, displays.
TEST(BackendChoice, CompositorWithoutWhatZendrikNeedsIsNamedAndRefused) {
    TestDesktop desk(
        {.compositor = TestDesktop::Compositor::none, .windowManager = false, .accessibility = false});
    const std::string supported = "; Zendrik supports X11 and wlroots compositors such as sway";
    const struct {
        std::vector<const wl_interface*> offered;
        std::string message;
    } cases[] = {
        {{}, "This Wayland compositor offers no way to capture the screen" + supported},
        {{&zwlr_screencopy_manager_v1_interface},
         "This Wayland compositor offers no way to draw over other windows" + supported},
        {{&zwlr_layer_shell_v1_interface},
         "This Wayland compositor offers no way to capture the screen" + supported},
        {{&zwlr_screencopy_manager_v1_interface, &zwlr_layer_shell_v1_interface},
         "This Wayland compositor does not tell where its displays are" + supported},
    };
    for (const auto& c : cases) {
        BareCompositor compositor(desk.runtimeDir(), c.offered);
        ASSERT_FALSE(compositor.socket().empty());
        const std::string err = desk.tempDir() + "/start.err";
        auto start = [&](const std::string& args) {
            // DISPLAY stays set, as Xwayland sets it in a Wayland session: Zendrik must not use it.
            return desk.run(
                {"/bin/sh", "-c",
                 std::string("WAYLAND_DISPLAY=") + compositor.socket() + " HOME='" + desk.tempDir() +
                     "' exec '" + ZENDRIK_EXE + "' " + args + " 2> '" + err + "'"},
                std::chrono::seconds(30));
        };
        for (const char* mode : {"", "--selftest"}) {
            const int status = start(mode);
            const std::string text = readFile(err);
            EXPECT_EQ(status, 1) << c.message << " " << mode << ": " << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << mode << ": " << text;
        }
        // --find keeps grep's statuses: an error is 2.
        EXPECT_EQ(start("--find word"), 2) << readFile(err);
    }
}

TEST(BackendChoice, X11SessionStaysOnX11) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::none, .accessibility = false});
    const auto file = desk.writeFile("words.txt", "\n  the quartermaster sings\n");
    desk.startXterm({.file = file, .x = 100, .y = 100, .fontSize = 14});
    const std::string out = desk.tempDir() + "/find.json", err = desk.tempDir() + "/find.err";
    const int status = desk.run({"/bin/sh", "-c",
                                 std::string("ZENDRIK_DEBUG=1 HOME='") + desk.tempDir() + "' exec '" +
                                     ZENDRIK_EXE + "' --find quartermaster > '" + out + "' 2> '" + err + "'"},
                                std::chrono::seconds(60));
    EXPECT_EQ(status, 0) << readFile(err);
    EXPECT_NE(readFile(out).find("quartermaster"), std::string::npos) << readFile(out);
    EXPECT_NE(readFile(err).find("Zendrik: X11 session on " + desk.display()), std::string::npos)
        << readFile(err);
}

}  // namespace
}  // namespace zendrik::testing
