// Screens and top-level windows that can be shared: screens from Qt, windows
// from the X server's window manager list (_NET_CLIENT_LIST), read through xcb.

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "platform/rtc/gst/gst_room_engine.h"

namespace zelvora::rtc {
namespace {

// Looks an atom up without creating it: the 1 is only_if_exists, so a name the X server has never
// seen gives XCB_ATOM_NONE, as a failed reply does. Waits for the server's answer.
xcb_atom_t screenSourceAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb hands replies over as malloc'ed memory that the caller frees; free(nullptr) is harmless
    // when the request failed.
    free(reply);
    return atom;
}

// Reads a whole window property as raw bytes. maxWords counts 32-bit units, so the default 1 << 20
// stops at 4 MiB and cuts off anything longer. An unknown atom, a failed request or a property of
// another type than asked for gives an empty array, so callers need only one check.
QByteArray screenSourceProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                xcb_atom_t type, uint32_t maxWords = 1 << 20) {
    if (property == XCB_ATOM_NONE) return {};
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, maxWords), nullptr);
    if (!reply) return {};
    QByteArray out(static_cast<const char*>(xcb_get_property_value(reply)),
                   xcb_get_property_value_length(reply));
    free(reply);
    return out;
}

// The icon closest to `size` from _NET_WM_ICON (width, height, ARGB pixels...).
QImage screenSourceIcon(const QByteArray& data, QSize size) {
    const auto* words = reinterpret_cast<const quint32*>(data.constData());
    const qsizetype n = data.size() / 4;
    QImage best;
    // Icons lie back to back, each a two-word header followed by w * h pixels; the loop goes on
    // only while a full header is left.
    for (qsizetype i = 0; i + 2 <= n;) {
        const quint32 w = words[i];
        const quint32 h = words[i + 1];
        // A zero or oversized side, or pixels reaching past the end (an icon cut off by the read
        // limit), ends the scan, since the next header can't be located. The best icon found so
        // far is kept.
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || i + 2 + qsizetype(w) * h > n) break;
        // This QImage only borrows the property's memory, hence the copy() for the one that is
        // kept.
        QImage img(reinterpret_cast<const uchar*>(words + i + 2), int(w), int(h),
                   QImage::Format_ARGB32);
        // Only widths are compared, and a tie keeps the earlier icon. For a wanted width of 32 and
        // icons of 16, 48 and 24, 16 is taken first, 48 is equally far off and passed over, and 24
        // wins.
        if (best.isNull() ||
            std::abs(int(w) - size.width()) < std::abs(best.width() - size.width()))
            best = img.copy();
        // A 16x16 icon takes 2 + 256 = 258 words, so the next header is 258 words on.
        i += 2 + qsizetype(w) * h;
    }
    return best.isNull() ? best : best.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// Lists the screens first, then the windows in the window manager's order. Each property read is a
// round trip to the X server that blocks the calling thread.
QList<RtcScreenCaptureSource> GstRoomEngine::getScreenCaptureSources(QSize thumbnailSize,
                                                                     QSize iconSize) {
    QList<RtcScreenCaptureSource> out;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without an X11 connection, as on Wayland, the list is empty: not even the screens are
    // offered.
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb")) return out;

    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens.at(i);
        RtcScreenCaptureSource s;
        s.type = RtcScreenCaptureSourceType::screen;
        // What sourceId means depends on the type: for a screen it is the index in Qt's screen
        // list at this moment, for a window its X window id.
        s.sourceId = i;
        s.sourceName = screen->name();
        s.isMainScreen = screen == QGuiApplication::primaryScreen();
        const qreal ratio = screen->devicePixelRatio();
        const QRect g = screen->geometry();
        s.geometry = QRect(QPoint(int(g.x() * ratio), int(g.y() * ratio)), g.size() * ratio);
        // An invalid size skips the grab, which copies the whole screen before scaling it down.
        if (thumbnailSize.isValid())
            s.thumbnail = screen->grabWindow(0).toImage().scaled(thumbnailSize, Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation);
        out.append(s);
    }

    xcb_connection_t* c = x11->connection();
    // The screens already gathered are still returned.
    if (!c) return out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t clientList = screenSourceAtom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t wmName = screenSourceAtom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = screenSourceAtom(c, "UTF8_STRING");
    const xcb_atom_t wmState = screenSourceAtom(c, "_NET_WM_STATE");
    const xcb_atom_t hidden = screenSourceAtom(c, "_NET_WM_STATE_HIDDEN");
    const xcb_atom_t wmIcon = screenSourceAtom(c, "_NET_WM_ICON");
    // The bytes are 32-bit window ids, and `windows` points into this array, so it has to outlive
    // the loop. Without a _NET_CLIENT_LIST it is empty and no window is added.
    const QByteArray list = screenSourceProperty(c, root, clientList, XCB_ATOM_WINDOW);
    const auto* windows = reinterpret_cast<const xcb_window_t*>(list.constData());
    for (qsizetype i = 0; i < list.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
        const xcb_window_t w = windows[i];
        RtcScreenCaptureSource s;
        s.type = RtcScreenCaptureSourceType::window;
        s.sourceId = w;
        // Only a UTF8_STRING title counts. A window without one, or one that closed after the list
        // was read, yields an empty name and is skipped below.
        s.sourceName = QString::fromUtf8(screenSourceProperty(c, w, wmName, utf8));
        const QByteArray states = screenSourceProperty(c, w, wmState, XCB_ATOM_ATOM);
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(states.constData());
        for (qsizetype k = 0; k < states.size() / qsizetype(sizeof(xcb_atom_t)); ++k)
            s.isMinimizeWindow = s.isMinimizeWindow || atoms[k] == hidden;
        // Nothing to show of a minimised window, and nothing to call a nameless one.
        if (s.isMinimizeWindow || s.sourceName.trimmed().isEmpty()) continue;
        // Read after the checks above, because icon data can be large and skipped windows don't
        // need it.
        s.icon = screenSourceIcon(screenSourceProperty(c, w, wmIcon, XCB_ATOM_CARDINAL), iconSize);
        // A window without a usable icon gets a transparent one of the requested size.
        if (s.icon.isNull() && iconSize.isValid()) {
            s.icon = QImage(iconSize, QImage::Format_ARGB32);
            s.icon.fill(Qt::transparent);
        }
        out.append(s);
    }
    return out;
}

}  // namespace zelvora::rtc
