// requestclose <window id>: asks a window to close as a window manager does,
// with a WM_DELETE_WINDOW client message (the window id as xdotool prints it).
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Asks the server for the atom number of a name and waits for the reply. The 0 has the server
// create a name it does not know yet. The reply is malloc'd and belongs to this function, so the
// atom is copied out before it is freed.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

} // namespace

int main(int argc, char *argv[])
{
    char *end = nullptr;
    // Base 0 takes both decimal and 0x-prefixed ids. Text without digits gives 0, which is refused
    // together with a real 0, and trailing characters show up in *end.
    const unsigned long window = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
    if (window == 0 || !end || *end != '\0') {
        std::fprintf(stderr, "usage: requestclose <window id>\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "requestclose: no display\n");
        return 1;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(c, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char *>(&event));
    // Waits for the server's verdict, so it must come before the disconnect. No error means the
    // server accepted the event, not that the window has closed.
    xcb_generic_error_t *error = xcb_request_check(c, sent);
    xcb_disconnect(c);
    if (error) {
        std::fprintf(stderr, "requestclose: window %lu refused the message (error %d)\n", window,
                     int(error->error_code));
        std::free(error);
        return 1;
    }
    return 0;
}
