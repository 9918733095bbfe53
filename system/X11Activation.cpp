// Activation as the window manager expects it from an application (EWMH
// _NET_ACTIVE_WINDOW with the request's time, which its focus-stealing
// prevention weighs) and the end of a launch's startup notification (the
// freedesktop.org startup notification protocol: _NET_STARTUP_ID on the window
// and a "remove" message to the root window).
#include "system/X11Activation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// "remove: ID=…", quoted where the ID needs it.
QByteArray removeMessage(const QByteArray& startupId)
{
    QByteArray value = startupId;
    if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
        value.replace("\\", "\\\\").replace("\"", "\\\"");
        value = '"' + value + '"';
    }
    return "remove: ID=" + value;
}

// A startup notification message goes to the root window in pieces of 20
// bytes, the first as _NET_STARTUP_INFO_BEGIN, with its closing NUL.
void sendStartupMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, const QByteArray& message)
{
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    const QByteArray bytes = message + '\0';
    for (qsizetype sent = 0; sent < bytes.size(); sent += 20) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = sent == 0 ? begin : more;
        std::memcpy(event.data.data8, bytes.constData() + sent, size_t(std::min<qsizetype>(20, bytes.size() - sent)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

} // namespace

bool activateX11Window(QWidget* window, const QByteArray& startupId, quint32 timestamp)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    xcb_connection_t* c = x11->connection();
    const auto native = xcb_window_t(window->winId());
    const std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, native), nullptr));
    if (!geometry)
        return false;
    const xcb_window_t root = geometry->root;

    // The launch this request belongs to: the window manager ties its
    // startup sequence to the window.
    if (!startupId.isEmpty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, native, atom(c, "_NET_STARTUP_ID"), atom(c, "UTF8_STRING"), 8,
            uint32_t(startupId.size()), startupId.constData());

    xcb_client_message_event_t activate {};
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = native;
    activate.type = atom(c, "_NET_ACTIVE_WINDOW");
    activate.data.data32[0] = 1; // from an application
    activate.data.data32[1] = timestamp; // 0 is CurrentTime
    activate.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&activate));

    // The launcher stops showing that the program is starting.
    if (!startupId.isEmpty())
        sendStartupMessage(c, root, native, removeMessage(startupId));
    xcb_flush(c);
    return true;
}

} // namespace platform
