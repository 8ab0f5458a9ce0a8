#include "platform/x11/x11_window_list.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/composite.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "platform/x11/display_rebuild.h"
#include "platform/x11/xcb_handles.h"
#include "text/utf.h"

namespace zendrik::x11 {
namespace {

using Pixmap = Resource<xcb_pixmap_t, xcb_free_pixmap>;

// Window layers, after the levels other desktops use: the desktop far below, docks and panels,
// windows kept above, menus and pop-ups above ordinary windows.
constexpr int kDesktopLayer = -1000;
constexpr int kBelowLayer = -1;
constexpr int kAboveLayer = 3;
constexpr int kDockLayer = 20;
constexpr int kNotificationLayer = 25;
constexpr int kPopupLayer = 101;

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFFu;

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

template <class T>
std::vector<T> values(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 8 * sizeof(T)) return {};
    const auto* v = static_cast<const T*>(xcb_get_property_value(r));
    return std::vector<T>(v, v + xcb_get_property_value_length(r) / static_cast<int>(sizeof(T)));
}

std::string bytesOf(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                       static_cast<std::size_t>(xcb_get_property_value_length(r)));
}

}  // namespace

struct X11WindowList::Atoms {
    xcb_atom_t clientListStacking = 0, clientList = 0, currentDesktop = 0, wmDesktop = 0, wmState = 0,
               stateHidden = 0, stateAbove = 0, stateBelow = 0, windowType = 0, netName = 0, utf8 = 0,
               netPid = 0, compoundText = 0;
    std::map<xcb_atom_t, int> typeLayers;

    explicit Atoms(xcb_connection_t* c) {
        const char* names[] = {"_NET_CLIENT_LIST_STACKING",
                               "_NET_CLIENT_LIST",
                               "_NET_CURRENT_DESKTOP",
                               "_NET_WM_DESKTOP",
                               "_NET_WM_STATE",
                               "_NET_WM_STATE_HIDDEN",
                               "_NET_WM_STATE_ABOVE",
                               "_NET_WM_STATE_BELOW",
                               "_NET_WM_WINDOW_TYPE",
                               "_NET_WM_NAME",
                               "UTF8_STRING",
                               "_NET_WM_PID",
                               "COMPOUND_TEXT",
                               "_NET_WM_WINDOW_TYPE_DESKTOP",
                               "_NET_WM_WINDOW_TYPE_DOCK",
                               "_NET_WM_WINDOW_TYPE_TOOLBAR",
                               "_NET_WM_WINDOW_TYPE_MENU",
                               "_NET_WM_WINDOW_TYPE_UTILITY",
                               "_NET_WM_WINDOW_TYPE_SPLASH",
                               "_NET_WM_WINDOW_TYPE_DIALOG",
                               "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                               "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                               "_NET_WM_WINDOW_TYPE_TOOLTIP",
                               "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                               "_NET_WM_WINDOW_TYPE_COMBO",
                               "_NET_WM_WINDOW_TYPE_DND",
                               "_NET_WM_WINDOW_TYPE_NORMAL"};
        constexpr std::size_t n = std::size(names);
        xcb_intern_atom_cookie_t cookies[n];
        for (std::size_t i = 0; i < n; ++i)
            cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
        xcb_atom_t a[n];
        for (std::size_t i = 0; i < n; ++i) {
            auto r = reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
            a[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        }
        clientListStacking = a[0];
        clientList = a[1];
        currentDesktop = a[2];
        wmDesktop = a[3];
        wmState = a[4];
        stateHidden = a[5];
        stateAbove = a[6];
        stateBelow = a[7];
        windowType = a[8];
        netName = a[9];
        utf8 = a[10];
        netPid = a[11];
        compoundText = a[12];
        const int layers[] = {
            kDesktopLayer, kDockLayer,  kAboveLayer, kAboveLayer,        kAboveLayer, kAboveLayer, 0,
            kPopupLayer,   kPopupLayer, kPopupLayer, kNotificationLayer, kPopupLayer, kPopupLayer, 0};
        for (std::size_t i = 0; i < std::size(layers); ++i) typeLayers[a[13 + i]] = layers[i];
    }
};

X11WindowList::X11WindowList(const std::string& display)
    : connection_(std::make_unique<Connection>(display)),
      rebuilder_(std::make_unique<DisplayRebuilder>(*connection_, false)) {
    if (connection_->ok()) atoms_ = std::make_unique<Atoms>(connection_->get());
}

X11WindowList::~X11WindowList() = default;

std::string X11WindowList::error() const {
    std::lock_guard guard(mutex_);
    if (!rebuilder_->error().empty()) return rebuilder_->error();
    if (!connection_->ok()) return "the connection to the X display was lost";
    return {};
}

std::int64_t X11WindowList::ownProcessID() const {
    return getpid();
}

void X11WindowList::dropEvents() {
    // Errors of windows that went away meanwhile arrive as events; they change nothing.
    while (auto* ev = xcb_poll_for_event(connection_->get())) std::free(ev);
}

std::optional<std::vector<ListedWindow>> X11WindowList::windows() {
    std::lock_guard guard(mutex_);
    if (!rebuilder_->error().empty() || !connection_->ok() || !atoms_) return std::nullopt;
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    const Atoms& A = *atoms_;

    // Root children bottom to top: frames, override-redirect and unmanaged windows.
    std::vector<TopLevel> tops = rebuilder_->topLevels();
    if (tops.empty()) {
        dropEvents();
        return connection_->ok() ? std::optional(std::vector<ListedWindow>{}) : std::nullopt;
    }

    auto rootProperty = [&](xcb_atom_t name, xcb_atom_t type, std::uint32_t length) {
        return reply(xcb_get_property_reply(c, xcb_get_property(c, 0, root, name, type, 0, length), nullptr));
    };
    std::vector<xcb_window_t> clients =
        values<xcb_window_t>(rootProperty(A.clientListStacking, XCB_ATOM_WINDOW, 4096).get());
    if (clients.empty())
        clients = values<xcb_window_t>(rootProperty(A.clientList, XCB_ATOM_WINDOW, 4096).get());
    std::optional<std::uint32_t> current;
    if (auto d = values<std::uint32_t>(rootProperty(A.currentDesktop, XCB_ATOM_CARDINAL, 1).get());
        !d.empty())
        current = d[0];

    // Each client's root child: its parents up to the root.
    std::vector<xcb_window_t> at = clients;
    std::vector<xcb_window_t> topOf(clients.size(), XCB_WINDOW_NONE);
    std::vector<bool> done(clients.size(), false);
    for (int depth = 0; depth < 6; ++depth) {
        std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> asks;
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (!done[i]) asks.emplace_back(i, xcb_query_tree(c, at[i]));
        if (asks.empty()) break;
        for (auto& [i, cookie] : asks) {
            auto r = reply(xcb_query_tree_reply(c, cookie, nullptr));
            if (!r) {
                done[i] = true;  // gone meanwhile
            } else if (r->parent == root || r->parent == XCB_WINDOW_NONE) {
                topOf[i] = at[i];
                done[i] = true;
            } else {
                at[i] = r->parent;
            }
        }
    }

    // Everything else about the clients, in one round of requests.
    struct Ask {
        xcb_get_property_cookie_t desktop, state, type, netName, name, wmClass, netPid;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
    };
    std::vector<Ask> asks(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const xcb_window_t w = clients[i];
        asks[i] = Ask{xcb_get_property(c, 0, w, A.wmDesktop, XCB_ATOM_CARDINAL, 0, 1),
                      xcb_get_property(c, 0, w, A.wmState, XCB_ATOM_ATOM, 0, 64),
                      xcb_get_property(c, 0, w, A.windowType, XCB_ATOM_ATOM, 0, 16),
                      xcb_get_property(c, 0, w, A.netName, A.utf8, 0, 1024),
                      xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                      xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                      xcb_get_property(c, 0, w, A.netPid, XCB_ATOM_CARDINAL, 0, 1),
                      xcb_get_geometry(c, w),
                      xcb_translate_coordinates(c, w, root, 0, 0)};
    }
    std::map<xcb_window_t, ListedWindow> managed;  // by root child
    std::map<std::uint32_t, std::int64_t> seen;    // the clients' processes, kept for the next listing
    for (std::size_t i = 0; i < clients.size(); ++i) {
        Ask& k = asks[i];
        auto desktop = reply(xcb_get_property_reply(c, k.desktop, nullptr));
        auto state = reply(xcb_get_property_reply(c, k.state, nullptr));
        auto type = reply(xcb_get_property_reply(c, k.type, nullptr));
        auto netName = reply(xcb_get_property_reply(c, k.netName, nullptr));
        auto name = reply(xcb_get_property_reply(c, k.name, nullptr));
        auto wmClass = reply(xcb_get_property_reply(c, k.wmClass, nullptr));
        auto netPid = reply(xcb_get_property_reply(c, k.netPid, nullptr));
        auto geometry = reply(xcb_get_geometry_reply(c, k.geometry, nullptr));
        auto position = reply(xcb_translate_coordinates_reply(c, k.position, nullptr));
        if (!geometry || !position || topOf[i] == XCB_WINDOW_NONE) continue;  // gone meanwhile
        auto top =
            std::find_if(tops.begin(), tops.end(), [&](const TopLevel& t) { return t.window == topOf[i]; });
        if (top == tops.end()) continue;

        ListedWindow w;
        w.windowID = clients[i];
        auto known = pids_.find(clients[i]);
        w.pid = known != pids_.end() ? known->second : processOfWindow(c, clients[i]);
        if (w.pid >= 0) seen[clients[i]] = w.pid;
        if (w.pid < 0) {
            if (auto p = values<std::uint32_t>(netPid.get()); !p.empty() && p[0] > 0) w.pid = p[0];
        }
        std::string title = bytesOf(netName.get());
        if (title.empty()) {
            title = bytesOf(name.get());
            if (name && name->type == XCB_ATOM_STRING) title = latin1ToUtf8(title);
        }
        w.title = utf::sanitize(title);
        const std::string cls = bytesOf(wmClass.get());
        const std::size_t nul = cls.find('\0');
        const std::string instance = cls.substr(0, nul);
        std::string klass = nul == std::string::npos ? std::string() : cls.substr(nul + 1);
        if (const auto end = klass.find('\0'); end != std::string::npos) klass.resize(end);
        w.appName = utf::sanitize(names_.name(instance, klass, w.pid));
        w.windowClass = utf::sanitize(klass);
        w.bounds = Rect{double(top->x), double(top->y), double(top->width), double(top->height)};
        w.frame = Rect{double(position->dst_x), double(position->dst_y), double(geometry->width),
                       double(geometry->height)};
        w.alpha = top->opacity / double(0xffffffffu);

        int layer = 0;
        for (xcb_atom_t t : values<xcb_atom_t>(type.get())) {
            if (auto it = A.typeLayers.find(t); it != A.typeLayers.end()) {
                layer = it->second;
                break;
            }
        }
        bool hidden = false;
        for (xcb_atom_t s : values<xcb_atom_t>(state.get())) {
            if (s == A.stateHidden) hidden = true;
            if (s == A.stateAbove) layer = std::max(layer, kAboveLayer);
            if (s == A.stateBelow && layer == 0) layer = kBelowLayer;
        }
        w.layer = layer;
        const auto d = values<std::uint32_t>(desktop.get());
        const bool elsewhere = !d.empty() && d[0] != kAllDesktops && current && d[0] != *current;
        w.onScreen = top->viewable && !hidden && !elsewhere;
        managed.emplace(topOf[i], std::move(w));
    }

    pids_ = std::move(seen);

    // Front to back: the root's children from the top; unmanaged windows count while they show.
    const bool windowManager = !clients.empty();
    std::vector<xcb_window_t> unmanaged;
    for (auto t = tops.rbegin(); t != tops.rend(); ++t)
        if (!managed.count(t->window) && t->viewable && t->inputOutput) unmanaged.push_back(t->window);
    std::vector<xcb_get_property_cookie_t> names, classes;
    for (xcb_window_t w : unmanaged) {
        names.push_back(xcb_get_property(c, 0, w, A.netName, A.utf8, 0, 1024));
        classes.push_back(xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
    }
    std::map<xcb_window_t, std::pair<std::string, std::string>> unmanagedText;
    for (std::size_t i = 0; i < unmanaged.size(); ++i) {
        auto n = reply(xcb_get_property_reply(c, names[i], nullptr));
        auto k = reply(xcb_get_property_reply(c, classes[i], nullptr));
        const std::string cls = bytesOf(k.get());
        const std::size_t nul = cls.find('\0');
        std::string klass = nul == std::string::npos ? std::string() : cls.substr(nul + 1);
        if (const auto end = klass.find('\0'); end != std::string::npos) klass.resize(end);
        unmanagedText[unmanaged[i]] = {utf::sanitize(bytesOf(n.get())), klass};
    }

    std::vector<ListedWindow> out;
    for (auto t = tops.rbegin(); t != tops.rend(); ++t) {
        if (auto m = managed.find(t->window); m != managed.end()) {
            out.push_back(std::move(m->second));
            continue;
        }
        auto text = unmanagedText.find(t->window);
        if (text == unmanagedText.end()) continue;
        ListedWindow w;
        w.windowID = t->window;
        w.pid = t->pid;
        w.title = text->second.first;
        w.appName = utf::sanitize(names_.name({}, text->second.second, w.pid));
        w.windowClass = utf::sanitize(text->second.second);
        w.bounds = Rect{double(t->x), double(t->y), double(t->width), double(t->height)};
        w.frame = w.bounds;
        w.alpha = t->opacity / double(0xffffffffu);
        // Pop-ups and menus float above everything; with a window manager, anything else it does
        // not manage is its own (or a panel's) and is not read; without one, windows are ordinary.
        w.layer = t->overrideRedirect ? kPopupLayer : windowManager ? 1 : 0;
        w.onScreen = true;
        out.push_back(std::move(w));
    }
    dropEvents();
    if (!connection_->ok()) return std::nullopt;
    return out;
}

std::optional<WindowPicture> X11WindowList::picture(std::uint32_t windowID) {
    std::lock_guard guard(mutex_);
    if (!rebuilder_->error().empty() || !connection_->ok()) return std::nullopt;
    std::optional<WindowPicture> out = pictureLocked(windowID);
    dropEvents();
    if (!connection_->ok()) return std::nullopt;
    return out;
}

std::optional<WindowPicture> X11WindowList::pictureLocked(std::uint32_t window) {
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    if (!rebuilder_->ensureRedirected()) return std::nullopt;

    // The root child holding the window: its off-screen picture holds the window's content.
    xcb_window_t top = window;
    for (int depth = 0; depth < 6; ++depth) {
        auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        if (!tree) return std::nullopt;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) break;
        top = tree->parent;
    }
    auto topAttributes = xcb_get_window_attributes(c, top);
    auto topGeometryAsk = xcb_get_geometry(c, top);
    auto attributes = xcb_get_window_attributes(c, window);
    auto geometryAsk = xcb_get_geometry(c, window);
    auto inTop = xcb_translate_coordinates(c, window, top, 0, 0);
    auto onRoot = xcb_translate_coordinates(c, window, root, 0, 0);
    auto ta = reply(xcb_get_window_attributes_reply(c, topAttributes, nullptr));
    auto topGeometry = reply(xcb_get_geometry_reply(c, topGeometryAsk, nullptr));
    auto a = reply(xcb_get_window_attributes_reply(c, attributes, nullptr));
    auto geometry = reply(xcb_get_geometry_reply(c, geometryAsk, nullptr));
    auto offset = reply(xcb_translate_coordinates_reply(c, inTop, nullptr));
    auto position = reply(xcb_translate_coordinates_reply(c, onRoot, nullptr));
    // Unmapped (minimised, on another desktop, shaded) or gone: no picture.
    if (!ta || !topGeometry || !a || !geometry || !offset || !position) return std::nullopt;
    if (ta->map_state != XCB_MAP_STATE_VIEWABLE || a->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    if (a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || geometry->width == 0 || geometry->height == 0)
        return std::nullopt;

    const xcb_pixmap_t id = xcb_generate_id(c);
    if (auto err = reply(xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, id))))
        return std::nullopt;  // nothing was made, nothing to free
    Pixmap named(c, id);
    auto pixmapGeometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, named.get()), nullptr));
    if (!pixmapGeometry) return std::nullopt;
    // The pixmap is the top-level's whole area, its border included.
    const int x = offset->dst_x + topGeometry->border_width, y = offset->dst_y + topGeometry->border_width;
    const int w = geometry->width, h = geometry->height;
    if (x < 0 || y < 0 || x + w > pixmapGeometry->width || y + h > pixmapGeometry->height)
        return std::nullopt;

    // 32 bits per pixel for both depths the top-levels have (24 and 32).
    const xcb_setup_t* setup = xcb_get_setup(c);
    int bitsPerPixel = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == pixmapGeometry->depth) bitsPerPixel = f.data->bits_per_pixel;
    if (bitsPerPixel != 32) return std::nullopt;

    xcb_generic_error_t* err = nullptr;
    auto image = reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, named.get(), static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
        &err));
    std::free(err);
    if (!image) return std::nullopt;
    const std::size_t bytes = std::size_t(w) * h * 4;
    if (std::size_t(xcb_get_image_data_length(image.get())) < bytes) return std::nullopt;

    // A window resized or moved to another desktop while it was read gives no picture rather than
    // one that does not fit its frame.
    auto after = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    auto afterAttributes =
        reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!after || after->width != geometry->width || after->height != geometry->height || !afterAttributes ||
        afterAttributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;

    auto picture = std::make_shared<Image>(w, h);
    std::memcpy(picture->bytes.data(), xcb_get_image_data(image.get()), bytes);
    for (std::size_t i = 3; i < bytes; i += 4) picture->bytes[i] = 0xff;  // depth 24 leaves it undefined
    return WindowPicture{std::move(picture),
                         Rect{double(position->dst_x), double(position->dst_y), double(w), double(h)}, 1};
}

// ---- Bringing a window forward

std::uint32_t X11WindowList::serverTime() {
    // The time of a property change on a window of our own is the server's time now.
    xcb_connection_t* c = connection_->get();
    if (!timeWindow_) {
        timeWindow_ = xcb_generate_id(c);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, timeWindow_, connection_->root(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    const xcb_atom_t stamp = connection_->atom("_ZENDRIK_TIME");
    xcb_change_property(c, XCB_PROP_MODE_APPEND, timeWindow_, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until && connection_->ok()) {
        while (auto* ev = xcb_poll_for_event(c)) {
            const bool ours = (ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                              reinterpret_cast<xcb_property_notify_event_t*>(ev)->window == timeWindow_;
            const xcb_timestamp_t t = ours ? reinterpret_cast<xcb_property_notify_event_t*>(ev)->time : 0;
            std::free(ev);
            if (ours) return t;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
    return XCB_CURRENT_TIME;
}

bool X11WindowList::activate(std::uint32_t windowID) {
    std::lock_guard guard(mutex_);
    if (!connection_->ok()) return false;
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    const xcb_atom_t active = connection_->atom("_NET_ACTIVE_WINDOW");
    auto attributes =
        reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windowID), nullptr));
    if (!attributes) {
        dropEvents();
        return false;  // gone
    }
    // Whether a window manager takes _NET_ACTIVE_WINDOW; it then switches to the window's desktop
    // and restores a minimised window itself.
    bool supported = false;
    auto list = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, connection_->atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    for (xcb_atom_t a : values<xcb_atom_t>(list.get()))
        if (a == active) supported = true;
    const xcb_timestamp_t now = serverTime();
    if (supported) {
        // A window on another desktop: that desktop is shown first, as pagers do (some window
        // managers, openbox among them, otherwise only mark the window as wanting attention).
        auto cardinal = [&](xcb_window_t w, const char* name) -> std::optional<std::uint32_t> {
            auto r = reply(xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, connection_->atom(name), XCB_ATOM_CARDINAL, 0, 1), nullptr));
            const auto v = values<std::uint32_t>(r.get());
            if (v.empty()) return std::nullopt;
            return v[0];
        };
        const std::optional<std::uint32_t> desktop = cardinal(windowID, "_NET_WM_DESKTOP");
        const std::optional<std::uint32_t> current = cardinal(root, "_NET_CURRENT_DESKTOP");
        if (desktop && current && *desktop != *current && *desktop != 0xFFFFFFFFu) {
            xcb_client_message_event_t show{};
            show.response_type = XCB_CLIENT_MESSAGE;
            show.format = 32;
            show.window = root;
            show.type = connection_->atom("_NET_CURRENT_DESKTOP");
            show.data.data32[0] = *desktop;
            show.data.data32[1] = now;
            xcb_send_event(c, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&show));
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = windowID;
        message.type = active;
        message.data.data32[0] = 2;  // a request on the user's behalf (as pagers and task bars make)
        message.data.data32[1] = now;
        message.data.data32[2] = XCB_WINDOW_NONE;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Without a window manager: map it, put it on top and give it the keyboard.
        xcb_map_window(c, windowID);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, windowID, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, windowID, now);
    }
    auto sync = reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    dropEvents();
    return sync != nullptr && connection_->ok();
}

}  // namespace zendrik::x11
