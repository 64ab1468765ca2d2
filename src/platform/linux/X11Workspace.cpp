/*
 * Gathers the pixel sizes of the screens and of the windows shown on an X display. Screen sizes
 * come from Qt and need a running QGuiApplication. Window sizes come from plain xcb requests on a
 * connection that windowSizesOn() opens and closes within the call, so it shares nothing with Qt's
 * own connection. Trouble with the display shows as an empty or shorter list, never as an error.
 */
#include "platform/linux/X11Workspace.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace larkspan {

namespace {

// xcb replies are malloc'ed and belong to the caller, so they are released with free; a failed
// request gives null, which the holder accepts.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Waits for one round trip. The 1 asks only for an existing atom, so an unknown name is not
// created on the server and gives XCB_ATOM_NONE, as a failed request does.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

QList<QSize> X11Workspace::screenSizes() const
{
    QList<QSize> sizes;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return sizes;
    // Qt's geometry is in logical pixels: 1280x720 at a ratio of 1.5 becomes 1920x1080.
    for (const QScreen* screen : QGuiApplication::screens())
        sizes << (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
    return sizes;
}

Workspace::WindowSizes X11Workspace::shownWindowSizes() const
{
    // Captures a copy of the name and not `this`, so the callable may outlive the workspace.
    return [displayName = m_displayName] { return windowSizesOn(displayName); };
}

// On xcb, whose errors come back as values (Xlib's error handler is the whole process's): a window
// that goes away while we ask is simply left out. The requests for all windows go out together.
QList<QSize> X11Workspace::windowSizesOn(const QByteArray& displayName)
{
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // Owned before the error check, because xcb_connect returns an object that must be
    // disconnected even when connecting failed.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(connection, &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection))
        return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return {};
    const xcb_window_t root = screens.data->root;

    // The window manager's list of client windows; without one, the root's children.
    QList<xcb_window_t> windows;
    if (const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST"); clientList != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, kMostWindows),
                                   nullptr),
            &std::free);
        // A property that isn't set comes back with format 0; the length below is in bytes, four
        // to a window id.
        if (reply && reply->format == 32) {
            const auto* listed = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
            const int count = xcb_get_property_value_length(reply.get()) / 4;
            for (int i = 0; i < count; ++i)
                windows << listed[i];
        }
    }
    if (windows.isEmpty()) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr),
                                           &std::free);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            // The tree request takes no limit, so the cap is applied here.
            const int count = std::min<int>(xcb_query_tree_children_length(tree.get()), int(kMostWindows));
            for (int i = 0; i < count; ++i)
                windows << children[i];
        }
    }
    const xcb_atom_t frameExtents = atom(connection, "_NET_FRAME_EXTENTS");
    QList<xcb_get_window_attributes_cookie_t> attributes;
    QList<xcb_get_geometry_cookie_t> geometries;
    QList<xcb_get_property_cookie_t> extents;
    // `attributes` and `geometries` keep the index of `windows`; `extents` does too, or stays
    // empty when the atom is unknown.
    for (const xcb_window_t window : std::as_const(windows)) {
        attributes << xcb_get_window_attributes(connection, window);
        geometries << xcb_get_geometry(connection, window);
        if (frameExtents != XCB_ATOM_NONE)
            extents << xcb_get_property(connection, 0, window, frameExtents, XCB_ATOM_CARDINAL, 0, 4);
    }
    QList<QSize> sizes;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> shown(
            xcb_get_window_attributes_reply(connection, attributes[i], nullptr), &std::free);
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, geometries[i], nullptr),
                                                 &std::free);
        Reply<xcb_get_property_reply_t> frame(
            extents.isEmpty() ? nullptr : xcb_get_property_reply(connection, extents[i], nullptr), &std::free);
        // Viewable means the window and all its ancestors are mapped.
        if (!shown || !geometry || shown->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const QSize inside(geometry->width, geometry->height);
        sizes << inside;
        // Four 32-bit extents make 16 bytes. An 800x600 window with extents 1, 1, 30, 1 adds
        // 802x631 after its own size; zero extents add nothing.
        if (frame && frame->format == 32 && xcb_get_property_value_length(frame.get()) == 16) {
            const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(frame.get())); // l, r, t, b
            const QSize framed(inside.width() + int(e[0] + e[1]), inside.height() + int(e[2] + e[3]));
            if (framed != inside)
                sizes << framed;
        }
    }
    return sizes;
}

} // namespace larkspan
