#include "platform/wayland/layer_overlay.h"

#include <unistd.h>
#include <wayland-client.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "platform/wayland/keyboard_map.h"
#include "platform/wayland/layer_shell_protocol.h"
#include "platform/wayland/overlay_ledger.h"
#include "platform/wayland/shm_buffer.h"
#include "platform/wayland/sway_desktop.h"
#include "session/views/search_panel.h"

namespace zendrik::wayland {

namespace {
const zwlr_layer_surface_v1_listener kLayerListener = {&LayerOverlay::configure, &LayerOverlay::closed};
}  // namespace

LayerOverlay::LayerOverlay(SwayDesktop& desktop, const Rect& screenFrame, const views::ViewEnvironment& env,
                           std::function<QRect()> panelFrame)
    : desktop_(desktop),
      screenFrame_(screenFrame),
      env_(env),
      panelFrame_(std::move(panelFrame)),
      view_(std::make_unique<views::HighlightView>(env, nullptr)),
      fader_(view_.get(), [this] { scheduleFrame(); }) {
    // The output whose frame this is (else the one nearest its middle).
    const auto layout = desktop_.layout();
    const Rect top = layout->toLayout(screenFrame);
    if (const OutputInfo* o = layout->at(Point{top.midX(), top.midY()})) {
        output_ = o->name;
        global_ = o->global;
        scale_ = std::max(1, o->scale);
        area_ = QRect(o->x, o->y, o->width, o->height);
    } else {
        area_ = QRect(static_cast<int>(top.x), static_cast<int>(top.y), static_cast<int>(top.width),
                      static_cast<int>(top.height));
    }
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    view_->setWindowOpacity(0);
    view_->resize(area_.size());
    view_->setHost({[this] { return !mapped() || view_->windowOpacity() < 1; }, [this] { scheduleFrame(); }});
}

LayerOverlay::~LayerOverlay() {
    destroySurface();
}

QRectF LayerOverlay::toView(const Rect& g) const {
    return QRectF(g.minX() - screenFrame_.minX(), screenFrame_.maxY() - g.maxY(), std::abs(g.width),
                  std::abs(g.height));
}

void LayerOverlay::show(const std::vector<Rect>& boxes, const std::vector<Rect>& current, bool pop) {
    std::vector<QRectF> b, c;
    for (const Rect& r : boxes) b.push_back(toView(r));
    for (const Rect& r : current) c.push_back(toView(r));
    view_->update(b, c, pop);
    scheduleFrame();
}

void LayerOverlay::orderFront() {
    ordered_ = true;
    scheduleFrame();
}

void LayerOverlay::orderOut() {
    ordered_ = false;
    clearSurface();
}

void LayerOverlay::animateAlpha(double target, double seconds, std::function<void()> done) {
    fader_.animate(target, seconds, std::move(done));
}

void LayerOverlay::scheduleFrame() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        draw();
    });
}

void LayerOverlay::createSurface() {
    Connection& c = desktop_.connection();
    wl_output* output = c.output(global_);
    if (!c.ok() || !c.layerShell() || !c.compositor() || !output) return;
    surface_ = wl_compositor_create_surface(c.compositor());
    // Clicks go through to the windows below.
    wl_region* none = wl_compositor_create_region(c.compositor());
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    wl_surface_set_buffer_scale(surface_, scale_);
    layer_ = zwlr_layer_shell_v1_get_layer_surface(c.layerShell(), surface_, output,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zendrik-highlights");
    zwlr_layer_surface_v1_add_listener(layer_, &kLayerListener, this);
    zwlr_layer_surface_v1_set_anchor(
        layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    zwlr_layer_surface_v1_set_size(layer_, 0, 0);
    configured_ = false;
    wl_surface_commit(surface_);
    c.flush();
}

void LayerOverlay::destroySurface() {
    if (!surface_) return;
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    wl_surface_destroy(surface_);
    layer_ = nullptr;
    surface_ = nullptr;
    configured_ = false;
    buffers_.clear();
    clear_.reset();
    showing_ = false;
    desktop_.connection().flush();
    OverlayLedger::shared().committed(output_, nullptr);
}

// The surface stays, configured, with a transparent buffer of one point (sway puts a layer surface
// smaller than its area in its corner): a new one would wait for the compositor's configure before
// its first picture, which took 40 ms and more on a busy desktop as the next search opened. The
// pictures' buffers go.
void LayerOverlay::clearSurface() {
    if (!surface_) return;
    if (!configured_) {
        destroySurface();
        return;
    }
    if (!showing_) return;
    // While a copy of this output is being taken, the picture it holds must stay as recorded.
    if (!OverlayLedger::shared().mayCommit(output_)) return;  // the ledger's resume draws again
    if (!clear_ || clear_->width() != scale_) {
        clear_ = std::make_unique<ShmBuffer>(desktop_.connection().shm(), scale_, scale_, 4 * scale_,
                                             WL_SHM_FORMAT_ARGB8888);
        if (!clear_->ok()) {
            clear_.reset();
            destroySurface();
            return;
        }
        std::fill(clear_->data(), clear_->data() + clear_->size(), std::uint8_t{0});
    }
    wl_surface_attach(surface_, clear_->buffer(), 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface_);
    desktop_.connection().flush();
    buffers_.clear();
    showing_ = false;
    OverlayLedger::shared().committed(output_, nullptr);
}

void LayerOverlay::configure(void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial,
                             std::uint32_t width, std::uint32_t height) {
    auto* self = static_cast<LayerOverlay*>(data);
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    if (width > 0 && height > 0)
        self->area_.setSize(QSize(static_cast<int>(width), static_cast<int>(height)));
    if (self->view_->size() != self->area_.size()) self->view_->resize(self->area_.size());
    self->configured_ = true;
    self->scheduleFrame();
}

void LayerOverlay::closed(void* data, zwlr_layer_surface_v1*) {
    // The compositor took the surface away (its output went); the next drawing makes a new one.
    auto* self = static_cast<LayerOverlay*>(data);
    QTimer::singleShot(0, self, [self] { self->destroySurface(); });
}

ShmBuffer* LayerOverlay::freeBuffer(int width, int height) {
    for (auto& b : buffers_)
        if (!b->busy() && b->fits(width, height, 4 * width, WL_SHM_FORMAT_ARGB8888)) return b.get();
    std::erase_if(buffers_, [&](const auto& b) { return !b->busy(); });
    if (buffers_.size() >= 3) return nullptr;  // the compositor still reads all of them
    auto b = std::make_unique<ShmBuffer>(desktop_.connection().shm(), width, height, 4 * width,
                                         WL_SHM_FORMAT_ARGB8888);
    if (!b->ok()) {
        logLine("Zendrik: no buffer for the highlights: " + b->error());
        return nullptr;
    }
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
}

void LayerOverlay::draw() {
    const bool visible = ordered_ && view_->contentOpacity() > 0 && view_->windowOpacity() > 0;
    if (!visible) {
        clearSurface();
        return;
    }
    // While a copy of this output is being taken, the picture it holds must stay as recorded.
    if (!OverlayLedger::shared().mayCommit(output_)) return;  // the ledger's resume draws again
    if (!surface_) {
        createSurface();
        return;  // drawn once configured
    }
    if (!configured_) return;
    const int width = area_.width() * scale_, height = area_.height() * scale_;
    ShmBuffer* buffer = freeBuffer(width, height);
    if (!buffer) {
        QTimer::singleShot(8, this, [this] { scheduleFrame(); });
        return;
    }
    QImage image(buffer->data(), width, height, buffer->stride(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        p.scale(scale_, scale_);
        // Every pixel painted (cleared first), at the overlay's own alpha, as a window's opacity
        // would be.
        view_->paint(p, QRectF(view_->rect()), view_->windowOpacity());
        p.resetTransform();
        p.setOpacity(1);
        // The bar is a window below the overlay layer: keep it uncovered.
        const QRect panel = panelFrame_ ? panelFrame_() : QRect();
        if (!panel.isEmpty()) {
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            const QRect local = panel.translated(-area_.topLeft());
            p.fillRect(QRect(local.topLeft() * scale_, local.size() * scale_), Qt::transparent);
        }
    }
    auto picture = std::make_shared<OverlayPicture>();
    picture->width = width;
    picture->height = height;
    picture->stride = buffer->stride();
    picture->pixels.assign(buffer->data(), buffer->data() + buffer->size());
    wl_surface_attach(surface_, buffer->buffer(), 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, width, height);
    wl_surface_commit(surface_);
    buffer->setBusy();
    desktop_.connection().flush();
    showing_ = true;
    OverlayLedger::shared().committed(output_, std::move(picture));
}

// ---- The factory

WaylandViewFactory::WaylandViewFactory(SwayDesktop& desktop, views::SearchBar& bar,
                                       views::ViewEnvironment env)
    : desktop_(desktop), env_(std::move(env)) {
    env_.panelPlaced = [this](QWidget* panel, const QRect& frame) {
        panel_ = panel;
        frame_ = frame;
        placeTries_ = 0;
        placePanel();
        for (const auto& o : *overlays_)
            if (o) o->scheduleFrame();
    };
    env_.giveFocus = [this](QWidget* panel) {
        panel_ = panel;
        placeTries_ = 0;
        placePanel();
    };
    qt_ = std::make_unique<views::QtViewFactory>(bar, env_);
    // A commit that waited for a screen copy goes once the copy is done.
    std::weak_ptr<std::vector<QPointer<LayerOverlay>>> weak = overlays_;
    OverlayLedger::shared().setResume([weak](const std::string& output) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [weak, output] {
                if (auto list = weak.lock())
                    for (const auto& o : *list)
                        if (o && o->outputName() == output) o->scheduleFrame();
            },
            Qt::QueuedConnection);
    });
}

WaylandViewFactory::~WaylandViewFactory() {
    OverlayLedger::shared().setResume({});
}

std::unique_ptr<PanelView> WaylandViewFactory::makePanel() {
    auto panel = qt_->makePanel();
    panel_ = dynamic_cast<QWidget*>(panel.get());
    // sway tiles a new window among the user's (resizing them) unless a rule floats it as it maps;
    // floating it once it is listed comes a frame late.
    if (panel_ && desktop_.ipc()) {
        // The title as a pattern: anything but letters, digits and spaces stands for any character.
        std::string title = panel_->windowTitle().toStdString();
        for (char& c : title)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') c = '.';
        desktop_.command("for_window [pid=" + std::to_string(getpid()) + " title=\"^" + title +
                         "$\"] floating enable");
    }
    return panel;
}

std::unique_ptr<OverlayWindow> WaylandViewFactory::makeOverlay(const Rect& screenFrame) {
    auto overlay =
        std::make_unique<LayerOverlay>(desktop_, screenFrame, env_, [this] { return panelFrame(); });
    std::erase_if(*overlays_, [](const auto& o) { return o.isNull(); });
    overlays_->push_back(overlay.get());
    return overlay;
}

QRect WaylandViewFactory::panelFrame() const {
    return panel_ && panel_->isVisible() ? frame_ : QRect();
}

void WaylandViewFactory::placePanel() {
    if (!panel_ || !panel_->isVisible() || !desktop_.ipc()) return;
    const std::int64_t own = getpid();
    const QString title = panel_->windowTitle();
    for (const sway::Window& w : desktop_.windows()) {
        if (w.pid != own || w.title != title.toStdString()) continue;
        const std::string criteria = "[con_id=" + std::to_string(w.id) + "] ";
        QRect f = frame_.isEmpty() ? panel_->geometry() : frame_;
        desktop_.command(criteria + "floating enable, border none, sticky enable, move absolute position " +
                         std::to_string(f.x()) + " " + std::to_string(f.y()) + ", focus");
        return;
    }
    // Not mapped yet: sway lists a window once Qt has drawn it.
    if (++placeTries_ > 100) return;
    QTimer::singleShot(15, panel_, [this] { placePanel(); });
}

void adaptViewEnvironment(views::ViewEnvironment& env) {
    env.compositing = [] { return true; };
    env.fillOpacityLimit = 0.35;
    env.shadowWindow = false;
    // Made at the first shortcut that needs it: a connection of its own for the keymap.
    env.digitOnKey = [map = std::make_shared<std::unique_ptr<KeyboardMap>>()](std::uint32_t key) {
        if (!*map) *map = std::make_unique<KeyboardMap>();
        return (*map)->digitOnKey(key);
    };
}

}  // namespace zendrik::wayland
