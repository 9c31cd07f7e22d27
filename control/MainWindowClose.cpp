/*
 * Watches the X events that reach the application for the window manager's request to close one
 * particular window, and acts only while a different window is modal. The constructor looks up the
 * two atoms that identify the request and installs the filter only if both exist. The filter then
 * checks each event against them and, on a match, queues a close and swallows the event.
 */
#include "control/MainWindowClose.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#ifdef ORBISK_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <string_view>

namespace orbisk::control {

namespace {

#ifdef ORBISK_HAVE_XCB
xcb_atom_t InternAtom(xcb_connection_t* connection, std::string_view name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    // A failed lookup gives no reply, and the resulting NONE atom keeps the constructor from
    // installing the filter. xcb hands the reply to the caller, to be released with free.
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}
#endif

} // namespace

MainWindowClose::MainWindowClose(QWidget& mainWindow)
    : m_mainWindow(&mainWindow)
{
#ifdef ORBISK_HAVE_XCB
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    m_protocols = InternAtom(connection, "WM_PROTOCOLS");
    m_deleteWindow = InternAtom(connection, "WM_DELETE_WINDOW");
    if (m_protocols != XCB_ATOM_NONE && m_deleteWindow != XCB_ATOM_NONE)
        QCoreApplication::instance()->installNativeEventFilter(this);
#endif
}

MainWindowClose::~MainWindowClose()
{
    // Removing a filter that was never installed does nothing, so the destructor need not know how
    // far the constructor got.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool MainWindowClose::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#ifdef ORBISK_HAVE_XCB
    if (eventType != "xcb_generic_event_t" || !m_mainWindow)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event that another client sent, as the window manager sends this one.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = reinterpret_cast<const xcb_client_message_event_t*>(event);
    // Format 32 means the data holds 32-bit words; the first names the protocol.
    if (request->format != 32 || request->type != m_protocols
        || request->data.data32[0] != m_deleteWindow
        || request->window != m_mainWindow->internalWinId())
        return false;
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || modal == m_mainWindow->windowHandle())
        return false;
    // From the loop, not from within the display's event handling.
    QTimer::singleShot(0, m_mainWindow.data(), [window = m_mainWindow] { window->close(); });
    // True ends the event's handling here, so Qt does not see the request as well.
    return true;
#else
    (void)eventType;
    (void)message;
    return false;
#endif
}

} // namespace orbisk::control
