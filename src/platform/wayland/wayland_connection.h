#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_layer_shell_v1;
struct zwlr_screencopy_manager_v1;
struct zwlr_virtual_pointer_manager_v1;

namespace zendrik::wayland {

// One output as the compositor describes it.
struct OutputInfo {
    std::uint32_t global = 0;  // the registry's name for it (the same on every connection)
    std::string name;          // "HEADLESS-1", "DP-2", ...
    std::string description;
    // Where it is in the layout, in logical pixels (xdg-output), top-left origin.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The size of its current mode in device pixels, as a screen copy of it has it (before the
    // output's transform; see `transform`).
    int modeWidth = 0;
    int modeHeight = 0;
    int scale = 1;          // wl_output's integer scale
    int transform = 0;      // wl_output.transform
    bool complete = false;  // every description event has arrived

    // Device pixels per logical pixel (fractional scales included).
    double pixelScale() const;
    // The size of a screen copy of it: the mode, turned by the transform.
    int pixelWidth() const;
    int pixelHeight() const;
};

// One connection to the Wayland compositor with the globals the backend uses, closed with the
// object. Not thread-safe: use each connection from one thread at a time.
class Connection {
  public:
    // Connects to `display` (WAYLAND_DISPLAY when empty), binds the globals and waits for the
    // outputs' descriptions. Check ok() and error().
    explicit Connection(const std::string& display = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const;
    const std::string& error() const { return error_; }
    wl_display* display() const { return display_; }
    int fd() const;

    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    wl_seat* seat() const { return seat_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
    zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
    std::uint32_t screencopyVersion() const { return screencopyVersion_; }
    zwlr_virtual_pointer_manager_v1* pointerManager() const { return pointerManager_; }
    bool hasXdgOutput() const { return xdgOutputs_ != nullptr; }

    // The outputs fully described so far, in the order the compositor announced them.
    std::vector<OutputInfo> outputs() const;
    // The wl_output of an output (by its registry name) on this connection; null when gone.
    wl_output* output(std::uint32_t global) const;
    // Called (from dispatching) after an output appeared, changed or went away.
    void setOutputsChanged(std::function<void()> callback) { outputsChanged_ = std::move(callback); }

    // Sends what is queued and waits until the compositor has handled it; false when the
    // connection broke.
    bool roundtrip();
    // Sends what is queued; false when the connection broke.
    bool flush();
    // Reads and handles what the compositor sent, without waiting; false when the connection broke.
    bool dispatchAvailable();
    // Handles events, waiting up to `timeoutMs` for the first (or until `wakeFd`, when given,
    // becomes readable); false when the connection broke.
    bool dispatchFor(int timeoutMs, int wakeFd = -1);

    // For the listeners: one bound output, and the registry's events.
    struct Output;
    static void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                               std::uint32_t version);
    static void registryRemove(void* data, wl_registry* registry, std::uint32_t name);

  private:
    void addOutput(std::uint32_t name, std::uint32_t version);
    void describe(Output& o);
    void changed();

    std::string error_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    std::uint32_t screencopyVersion_ = 0;
    zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::function<void()> outputsChanged_;
    bool started_ = false;  // the first round trips are done
};

}  // namespace zendrik::wayland
