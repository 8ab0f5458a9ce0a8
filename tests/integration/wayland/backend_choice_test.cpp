// Which desktop Zendrik drives: an X11 session stays on X11; a Wayland compositor that offers
// neither screen copies nor the layer shell gets a message naming what is missing and status 1,
// never a fall-back to Xwayland.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wayland-server.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "harness/test_desktop.h"

namespace zendrik::testing {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A Wayland compositor with only the core globals (a compositor and shared memory), run on a
// thread of the test on a socket in `runtimeDir`.
class BareCompositor {
  public:
    explicit BareCompositor(const std::string& runtimeDir) {
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        display_ = wl_display_create();
        const char* name = wl_display_add_socket_auto(display_);
        if (name) socket_ = name;
        wl_global_create(display_, &wl_compositor_interface, 4, nullptr,
                         [](wl_client*, void*, uint32_t, uint32_t) {});
        wl_display_init_shm(display_);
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

TEST(BackendChoice, CompositorWithoutScreenCopiesIsNamedAndRefused) {
    TestDesktop desk(
        {.compositor = TestDesktop::Compositor::none, .windowManager = false, .accessibility = false});
    BareCompositor compositor(desk.runtimeDir());
    ASSERT_FALSE(compositor.socket().empty());
    const std::string err = desk.tempDir() + "/start.err";
    // DISPLAY stays set, as Xwayland sets it in a Wayland session: Zendrik must not use it.
    for (const char* mode : {"", "--selftest"}) {
        const int status =
            desk.run({"/bin/sh", "-c",
                      std::string("WAYLAND_DISPLAY=") + compositor.socket() + " HOME='" + desk.tempDir() +
                          "' exec '" + ZENDRIK_EXE + "' " + mode + " 2> '" + err + "'"},
                     std::chrono::seconds(30));
        const std::string text = readFile(err);
        EXPECT_EQ(status, 1) << mode << ": " << text;
        EXPECT_NE(
            text.find("This Wayland compositor offers no way to capture the screen; Zendrik supports X11 "
                      "and wlroots compositors such as sway"),
            std::string::npos)
            << mode << ": " << text;
    }
    // --find keeps grep's statuses: an error is 2.
    const int status =
        desk.run({"/bin/sh", "-c",
                  std::string("WAYLAND_DISPLAY=") + compositor.socket() + " HOME='" + desk.tempDir() +
                      "' exec '" + ZENDRIK_EXE + "' --find word 2> '" + err + "'"},
                 std::chrono::seconds(30));
    EXPECT_EQ(status, 2) << readFile(err);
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
