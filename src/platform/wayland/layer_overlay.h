#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

#include "session/ports/views.h"
#include "session/views/highlight_window.h"
#include "session/views/view_factory.h"
#include "session/views/window_fader.h"

struct wl_surface;
struct wl_callback;
struct zwlr_layer_surface_v1;

namespace zendrik::wayland {

class ShmBuffer;
class SwayDesktop;

// The overlay of one output: a layer-shell surface on the OVERLAY layer of our own connection,
// anchored to every edge, exclusive zone -1, no keyboard focus and an empty input region (clicks
// reach the windows below), drawn with the highlight view's painting into shared memory. The
// surface exists only while something is drawn, so that a screen copy taken before shows none of
// it; every picture it commits is recorded in the overlay ledger for the copies. The bar's panel
// stays uncovered (the overlay layer is above every window). Fills stay within the opacity the
// copies can undo.
class LayerOverlay final : public QObject, public OverlayWindow {
    Q_OBJECT
  public:
    // `panelFrame` gives the panel's frame in layout coordinates, or an empty rectangle while it
    // is not shown.
    LayerOverlay(SwayDesktop& desktop, const Rect& screenFrame, const views::ViewEnvironment& env,
                 std::function<QRect()> panelFrame);
    ~LayerOverlay() override;

    Rect screenFrame() const override { return screenFrame_; }
    void show(const std::vector<Rect>& boxes, const std::vector<Rect>& current, bool pop) override;
    void orderFront() override;
    void orderOut() override;
    double alpha() const override { return fader_.alpha(); }
    void animateAlpha(double target, double seconds, std::function<void()> done) override;

    // Draws again soon (the panel moved, a paused commit may go now).
    void scheduleFrame();
    const std::string& outputName() const { return output_; }
    views::HighlightView& view() { return *view_; }
    // Whether it shows a picture (not only kept, clear, for the next search).
    bool mapped() const { return surface_ != nullptr && showing_; }

    // The layer surface's events.
    static void configure(void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial,
                          std::uint32_t width, std::uint32_t height);
    static void closed(void* data, zwlr_layer_surface_v1* surface);

  private:
    void draw();
    void createSurface();
    void destroySurface();
    void clearSurface();
    ShmBuffer* freeBuffer(int width, int height);
    QRectF toView(const Rect& global) const;

    SwayDesktop& desktop_;
    Rect screenFrame_;
    views::ViewEnvironment env_;
    std::function<QRect()> panelFrame_;
    std::string output_;
    std::uint32_t global_ = 0;
    int scale_ = 1;
    QRect area_;  // the output in layout coordinates
    std::unique_ptr<views::HighlightView> view_;
    views::WindowFader fader_;
    bool ordered_ = false;
    bool scheduled_ = false;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    bool configured_ = false;
    bool showing_ = false;  // the last commit was a picture, not the clear buffer
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
    std::unique_ptr<ShmBuffer> clear_;  // a transparent buffer of one point
};

// The panel from Qt, placed and kept floating through sway; the overlays as layer surfaces.
class WaylandViewFactory final : public ViewFactory {
  public:
    WaylandViewFactory(SwayDesktop& desktop, views::SearchBar& bar, views::ViewEnvironment env);
    ~WaylandViewFactory() override;
    std::unique_ptr<PanelView> makePanel() override;
    std::unique_ptr<OverlayWindow> makeOverlay(const Rect& screenFrame) override;

  private:
    // Moves our panel to its frame (sway's floating windows go where they are told), once sway
    // has it; tries again for a while after it was shown.
    void placePanel();
    QRect panelFrame() const;

    SwayDesktop& desktop_;
    views::ViewEnvironment env_;
    std::unique_ptr<views::QtViewFactory> qt_;
    QPointer<QWidget> panel_;
    QRect frame_;
    int placeTries_ = 0;
    // Shared with the ledger's resume, which may run after the factory went.
    std::shared_ptr<std::vector<QPointer<LayerOverlay>>> overlays_ =
        std::make_shared<std::vector<QPointer<LayerOverlay>>>();
};

// What the views need on a wlroots compositor: faint fills, focus and placement through sway.
void adaptViewEnvironment(views::ViewEnvironment& env);

}  // namespace zendrik::wayland
