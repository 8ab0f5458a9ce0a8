#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace zendrik::x11 {

namespace detail {
// The selector X-Resource's client-id query takes (its third parameter; its name differs between
// libxcb versions): which client, which ids.
template <class F>
struct ThirdParameter;
template <class R, class... A>
struct ThirdParameter<R(A...)> {
    using type = std::remove_cv_t<std::remove_pointer_t<std::tuple_element_t<2, std::tuple<A...>>>>;
};
using ClientIdSelector = ThirdParameter<decltype(xcb_res_query_client_ids)>::type;
}  // namespace detail

// The process id of the local client that created the window, through X-Resource: the server
// knows it for every client on this machine, also where the window has no _NET_WM_PID. None for
// remote clients or a server without the extension (the reply is then an error).
inline std::optional<std::int64_t> localClientPid(xcb_connection_t* c, xcb_window_t window) {
    detail::ClientIdSelector selector{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    std::unique_ptr<xcb_res_query_client_ids_reply_t, decltype(&std::free)> r(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &selector), nullptr), &std::free);
    if (!r) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        const auto& [id, length] = *it.data;
        if ((id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && length == 4)
            return static_cast<std::int64_t>(*xcb_res_client_id_value_value(it.data));
    }
    return std::nullopt;
}

}  // namespace zendrik::x11
