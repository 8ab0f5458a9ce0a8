#include "platform/x11/display_rebuild.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <type_traits>

#include "platform/x11/client_pid.h"

namespace zendrik::x11 {
namespace {

using Picture = Resource<xcb_render_picture_t, xcb_render_free_picture>;
using Pixmap = Resource<xcb_pixmap_t, xcb_free_pixmap>;
using Region = Resource<xcb_xfixes_region_t, xcb_xfixes_destroy_region>;

CaptureError platformError(std::string what) {
    return CaptureError{CaptureError::Kind::platform, std::move(what)};
}

bool hasExtension(xcb_connection_t* c, xcb_extension_t* ext) {
    const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
    return r && r->present;
}

xcb_render_fixed_t fixed(double v) {
    return static_cast<xcb_render_fixed_t>(std::lround(v * 65536.0));
}

}  // namespace

// A shared-memory segment attached to the server, grown as needed.
struct DisplayRebuilder::Shm {
    xcb_connection_t* c;
    int id = -1;
    void* data = nullptr;
    std::size_t size = 0;
    xcb_shm_seg_t seg = 0;

    explicit Shm(xcb_connection_t* conn) : c(conn) {}
    ~Shm() { release(); }
    void release() {
        if (seg) xcb_shm_detach(c, seg);
        if (data) shmdt(data);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        seg = 0;
        data = nullptr;
        id = -1;
        size = 0;
    }
    bool reserve(std::size_t bytes) {
        if (bytes <= size) return true;
        release();
        id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        data = shmat(id, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            data = nullptr;
            release();
            return false;
        }
        seg = xcb_generate_id(c);
        auto err = reply(xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 0)));
        // Removed now, freed when both sides detach (also if this process dies).
        shmctl(id, IPC_RMID, nullptr);
        id = -1;
        if (err) {
            seg = 0;
            release();
            return false;
        }
        size = bytes;
        return true;
    }
};

DisplayRebuilder::DisplayRebuilder(Connection& connection, bool ownsEvents)
    : c_(connection), ownsEvents_(ownsEvents) {
    if (!c_.ok()) {
        error_ = c_.error();
        return;
    }
    xcb_connection_t* c = c_.get();
    struct Need {
        xcb_extension_t* ext;
        const char* name;
    } needs[] = {{&xcb_composite_id, "Composite"}, {&xcb_render_id, "Render"},  {&xcb_xfixes_id, "XFixes"},
                 {&xcb_shape_id, "Shape"},         {&xcb_res_id, "X-Resource"}, {&xcb_randr_id, "RandR"}};
    for (const auto& n : needs) {
        if (!hasExtension(c, n.ext)) {
            error_ = std::string("the X server lacks the ") + n.name + " extension";
            return;
        }
    }
    auto comp = reply(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    auto fix = reply(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    auto ren = reply(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    auto res = reply(xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    auto rr = reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (!comp || (comp->major_version == 0 && comp->minor_version < 2)) {
        error_ = "the X server's Composite extension is older than 0.2";
        return;
    }
    if (!fix || fix->major_version < 2 || !ren || !res || (res->server_major == 1 && res->server_minor < 2)) {
        error_ = "the X server's XFixes, Render or X-Resource extension is too old";
        return;
    }
    if (!rr || (rr->major_version == 1 && rr->minor_version < 5)) {
        error_ = "the X server's RandR extension is older than 1.5 (no monitors)";
        return;
    }
    if (hasExtension(c, &xcb_shm_id)) shm_ = std::make_unique<Shm>(c);
    wmState_ = c_.atom("WM_STATE");
    opacity_ = c_.atom("_NET_WM_WINDOW_OPACITY");
    rootPixmap_ = c_.atom("_XROOTPMAP_ID");
}

DisplayRebuilder::~DisplayRebuilder() = default;

bool DisplayRebuilder::ensureRedirected() {
    // A compositing manager keeps every top-level in off-screen storage; without one we do it
    // (automatic redirection shows nothing different and ends with our connection).
    if (redirected_) return true;
    if (c_.compositorRunning()) return true;
    auto err = reply(xcb_request_check(c_.get(), xcb_composite_redirect_subwindows_checked(
                                                     c_.get(), c_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    redirected_ = !err;
    return redirected_;
}

std::int64_t processOfWindow(xcb_connection_t* c, xcb_window_t w) {
    return localClientPid(c, w).value_or(-1);
}

xcb_window_t DisplayRebuilder::clientOf(xcb_window_t window) {
    xcb_connection_t* c = c_.get();
    std::vector<xcb_window_t> level{window};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (xcb_window_t w : level) {
            auto r = reply(xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, wmState_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
            if (r && r->type != XCB_ATOM_NONE) return w;
            auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
            if (!tree) continue;
            auto* kids = xcb_query_tree_children(tree.get());
            next.insert(next.end(), kids, kids + xcb_query_tree_children_length(tree.get()));
        }
        level = std::move(next);
    }
    return window;
}

std::int64_t DisplayRebuilder::ownerOf(xcb_window_t window) {
    // A window manager frame belongs to the window manager; the owner that counts is the one of
    // the client inside it.
    return processOfWindow(c_.get(), clientOf(window));
}

std::vector<TopLevel> DisplayRebuilder::topLevels() {
    xcb_connection_t* c = c_.get();
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, c_.root()), nullptr));
    if (!tree) return {};
    auto* kids = xcb_query_tree_children(tree.get());
    int n = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attrs(n);
    std::vector<xcb_get_geometry_cookie_t> geos(n);
    std::vector<xcb_get_property_cookie_t> opac(n);
    for (int i = 0; i < n; ++i) {
        attrs[i] = xcb_get_window_attributes(c, kids[i]);
        geos[i] = xcb_get_geometry(c, kids[i]);
        opac[i] = xcb_get_property(c, 0, kids[i], opacity_, XCB_ATOM_CARDINAL, 0, 1);
    }
    std::vector<TopLevel> out;
    std::set<xcb_window_t> present;
    for (int i = 0; i < n; ++i) {
        auto a = reply(xcb_get_window_attributes_reply(c, attrs[i], nullptr));
        auto g = reply(xcb_get_geometry_reply(c, geos[i], nullptr));
        auto o = reply(xcb_get_property_reply(c, opac[i], nullptr));
        if (!a || !g) continue;  // gone meanwhile
        TopLevel t;
        t.window = kids[i];
        t.x = g->x;
        t.y = g->y;
        t.border = g->border_width;
        t.width = g->width + 2 * g->border_width;
        t.height = g->height + 2 * g->border_width;
        t.depth = g->depth;
        t.visual = a->visual;
        t.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        t.inputOutput = a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        t.overrideRedirect = a->override_redirect != 0;
        if (o && o->format == 32 && xcb_get_property_value_length(o.get()) == 4)
            t.opacity = *static_cast<uint32_t*>(xcb_get_property_value(o.get()));
        present.insert(t.window);
        if (t.viewable) {
            auto it = owners_.find(t.window);
            if (it == owners_.end() || it->second < 0)
                it = owners_.insert_or_assign(t.window, ownerOf(t.window)).first;
            t.pid = it->second;
        }
        out.push_back(t);
    }
    std::erase_if(owners_, [&](const auto& kv) { return !present.count(kv.first); });
    std::erase_if(clients_, [&](const auto& kv) { return !present.count(kv.first); });

    // Where each frame's client lies in it, so that a title bar is not taken for the window's text.
    std::vector<std::pair<std::size_t, xcb_translate_coordinates_cookie_t>> places;
    std::vector<xcb_get_geometry_cookie_t> sizes;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!out[i].viewable) continue;
        auto it = clients_.find(out[i].window);
        if (it == clients_.end()) it = clients_.emplace(out[i].window, clientOf(out[i].window)).first;
        if (it->second == out[i].window) continue;
        places.push_back({i, xcb_translate_coordinates(c, it->second, out[i].window, 0, 0)});
        sizes.push_back(xcb_get_geometry(c, it->second));
    }
    for (std::size_t k = 0; k < places.size(); ++k) {
        auto place = reply(xcb_translate_coordinates_reply(c, places[k].second, nullptr));
        auto size = reply(xcb_get_geometry_reply(c, sizes[k], nullptr));
        if (!place || !size) continue;
        TopLevel& t = out[places[k].first];
        t.clientX = place->dst_x + t.border;
        t.clientY = place->dst_y + t.border;
        t.clientWidth = size->width;
        t.clientHeight = size->height;
    }
    return out;
}

std::vector<ShareableDisplay> DisplayRebuilder::monitors() {
    xcb_connection_t* c = c_.get();
    auto r = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, c_.root(), 1), nullptr));
    std::vector<ShareableDisplay> out;
    if (!r) return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
         xcb_randr_monitor_info_next(&it))
        out.push_back({it.data->name, Rect{double(it.data->x), double(it.data->y), double(it.data->width),
                                           double(it.data->height)}});
    return out;
}

CaptureExpected<ImagePtr> DisplayRebuilder::capture(const Rect& area,
                                                    const std::vector<std::int64_t>& excluded, int width,
                                                    int height) {
    auto image = std::make_shared<Image>();
    std::string why = captureInto(area, excluded, width, height, *image);
    if (!why.empty()) return platformError(why);
    return ImagePtr(std::move(image));
}

std::string DisplayRebuilder::captureInto(const Rect& area, const std::vector<std::int64_t>& excluded,
                                          int width, int height, Image& out) {
    if (!error_.empty()) return error_;
    if (!c_.ok()) return "the connection to the X display was lost";
    if (width <= 0 || height <= 0 || area.isEmpty()) return "nothing to capture (empty area)";
    if (!ensureRedirected()) return "the windows could not be redirected for capture";
    xcb_connection_t* c = c_.get();
    const xcb_render_query_pict_formats_reply_t* formats = xcb_render_util_query_formats(c);
    if (!formats) return "the X server lists no picture formats";
    const xcb_render_pictforminfo_t* rgb =
        xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_RGB_24);
    if (!rgb) return "the X server has no 24-bit picture format";

    const int ax = static_cast<int>(area.minX()), ay = static_cast<int>(area.minY());
    const int aw = static_cast<int>(area.width), ah = static_cast<int>(area.height);
    Pixmap canvas(c, xcb_generate_id(c));
    xcb_create_pixmap(c, 24, canvas.get(), c_.root(), static_cast<uint16_t>(aw), static_cast<uint16_t>(ah));
    Picture dst(c, xcb_generate_id(c));
    xcb_render_create_picture(c, dst.get(), canvas.get(), rgb->id, 0, nullptr);

    // The wallpaper, or black.
    xcb_render_color_t black{0, 0, 0, 0xffff};
    xcb_rectangle_t whole{0, 0, static_cast<uint16_t>(aw), static_cast<uint16_t>(ah)};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, dst.get(), black, 1, &whole);
    auto wp = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, c_.root(), rootPixmap_, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (wp && wp->format == 32 && xcb_get_property_value_length(wp.get()) == 4) {
        xcb_pixmap_t paper = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(wp.get()));
        Picture src(c, xcb_generate_id(c));
        xcb_render_create_picture(c, src.get(), paper, rgb->id, 0, nullptr);
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, src.get(), 0, dst.get(), static_cast<int16_t>(ax),
                             static_cast<int16_t>(ay), 0, 0, 0, 0, static_cast<uint16_t>(aw),
                             static_cast<uint16_t>(ah));
    }

    // Where each window drawn lands in the image, bottom to top, for recognition to cut by.
    std::vector<PixelRect> windows;
    const PixelRect image{0, 0, width, height};
    for (const TopLevel& t : topLevels()) {
        if (!t.viewable || !t.inputOutput) continue;
        if (std::find(excluded.begin(), excluded.end(), t.pid) != excluded.end()) continue;
        const int dx = t.x - ax, dy = t.y - ay;
        if (dx >= aw || dy >= ah || dx + t.width <= 0 || dy + t.height <= 0) continue;
        const xcb_render_pictvisual_t* pv = xcb_render_util_find_visual_format(formats, t.visual);
        if (!pv) continue;
        const double sx = double(width) / aw, sy = double(height) / ah;
        const int x0 = static_cast<int>(dx * sx), y0 = static_cast<int>(dy * sy);
        const PixelRect placed = PixelRect{x0, y0, static_cast<int>((dx + t.width) * sx) - x0,
                                           static_cast<int>((dy + t.height) * sy) - y0}
                                     .intersected(image);
        if (!placed.isEmpty()) windows.push_back(placed);
        if (t.clientWidth > 0 && t.clientHeight > 0) {
            const int cx = static_cast<int>((dx + t.clientX) * sx),
                      cy = static_cast<int>((dy + t.clientY) * sy);
            const PixelRect client =
                PixelRect{cx, cy, static_cast<int>((dx + t.clientX + t.clientWidth) * sx) - cx,
                          static_cast<int>((dy + t.clientY + t.clientHeight) * sy) - cy}
                    .intersected(placed);
            if (!client.isEmpty() && client != placed) windows.push_back(client);
        }
        Pixmap named(c, xcb_generate_id(c));
        xcb_composite_name_window_pixmap(c, t.window, named.get());
        Picture src(c, xcb_generate_id(c));
        uint32_t subwindows = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        xcb_render_create_picture(c, src.get(), named.get(), pv->format, XCB_RENDER_CP_SUBWINDOW_MODE,
                                  &subwindows);
        Picture mask;
        bool translucent = t.opacity != 0xffffffffu;
        if (translucent) {
            uint16_t alpha = static_cast<uint16_t>(t.opacity >> 16);
            mask = Picture(c, xcb_generate_id(c));
            xcb_render_create_solid_fill(c, mask.get(), xcb_render_color_t{0, 0, 0, alpha});
        }
        // The bounding shape, in the canvas's coordinates (the region starts inside the border).
        Region shape(c, xcb_generate_id(c));
        xcb_xfixes_create_region_from_window(c, shape.get(), t.window, XCB_SHAPE_SK_BOUNDING);
        xcb_xfixes_set_picture_clip_region(c, dst.get(), shape.get(), static_cast<int16_t>(dx + t.border),
                                           static_cast<int16_t>(dy + t.border));
        uint8_t op = (t.depth == 32 || translucent) ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC;
        xcb_render_composite(c, op, src.get(), mask.get(), dst.get(), 0, 0, 0, 0, static_cast<int16_t>(dx),
                             static_cast<int16_t>(dy), static_cast<uint16_t>(t.width),
                             static_cast<uint16_t>(t.height));
        xcb_xfixes_set_picture_clip_region(c, dst.get(), XCB_NONE, 0, 0);
    }

    // Downscaled on the server, so that the read moves only the small picture: halving steps
    // with bilinear filtering (each one is the exact mean of 2 × 2 pixels, so thin strokes such
    // as text still move the result), then one last step to the exact size.
    xcb_drawable_t source = canvas.get();
    Picture stepPicture;
    Pixmap stepPixmap;
    xcb_render_picture_t from = dst.get();
    int fw = aw, fh = ah;
    while (fw != width || fh != height) {
        int nw = fw >= 2 * width ? (fw + 1) / 2 : width;
        int nh = fh >= 2 * height ? (fh + 1) / 2 : height;
        Pixmap pix(c, xcb_generate_id(c));
        xcb_create_pixmap(c, 24, pix.get(), c_.root(), static_cast<uint16_t>(nw), static_cast<uint16_t>(nh));
        Picture pic(c, xcb_generate_id(c));
        xcb_render_create_picture(c, pic.get(), pix.get(), rgb->id, 0, nullptr);
        xcb_render_transform_t m{fixed(double(fw) / nw), 0, 0, 0, fixed(double(fh) / nh), 0, 0, 0, fixed(1)};
        xcb_render_set_picture_transform(c, from, m);
        const char* filter = "bilinear";
        xcb_render_set_picture_filter(c, from, static_cast<uint16_t>(std::strlen(filter)), filter, 0,
                                      nullptr);
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, from, 0, pic.get(), 0, 0, 0, 0, 0, 0,
                             static_cast<uint16_t>(nw), static_cast<uint16_t>(nh));
        stepPicture = std::move(pic);  // the previous step's picture and pixmap go now
        stepPixmap = std::move(pix);
        from = stepPicture.get();
        source = stepPixmap.get();
        fw = nw;
        fh = nh;
    }
    std::string why = read(source, width, height, out);
    out.windows = std::move(windows);
    out.knowsWindows = true;
    // Errors of windows that went away meanwhile arrive as events; they change nothing.
    if (ownsEvents_) {
        while (auto* ev = xcb_poll_for_event(c)) std::free(ev);
    }
    if (!c_.ok()) return "the connection to the X display was lost";
    return why;
}

std::string DisplayRebuilder::read(xcb_drawable_t drawable, int width, int height, Image& out) {
    xcb_connection_t* c = c_.get();
    const std::size_t bytes = std::size_t(width) * height * 4;
    if (out.width != width || out.height != height || out.stride != 4 * width) {
        out.width = width;
        out.height = height;
        out.stride = 4 * width;
        out.bytes.assign(bytes, 0);
    }
    if (shm_ && shm_->reserve(bytes)) {
        xcb_generic_error_t* err = nullptr;
        auto r = reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, drawable, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shm_->seg, 0),
            &err));
        std::free(err);
        if (r) {
            std::memcpy(out.bytes.data(), shm_->data, bytes);
        } else {
            shm_.reset();  // fall back to the plain read from now on
        }
    }
    if (!shm_) {
        xcb_generic_error_t* err = nullptr;
        auto r = reply(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), ~0u),
            &err));
        if (!r) {
            std::string why =
                "reading the picture failed (X error " + std::to_string(err ? err->error_code : 0) + ")";
            std::free(err);
            return why;
        }
        if (std::size_t(xcb_get_image_data_length(r.get())) < bytes)
            return "the X server returned a short picture";
        std::memcpy(out.bytes.data(), xcb_get_image_data(r.get()), bytes);
    }
    for (std::size_t i = 3; i < bytes; i += 4) out.bytes[i] = 0xff;  // depth 24: the fourth byte is undefined
    return {};
}

}  // namespace zendrik::x11
