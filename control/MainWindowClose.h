#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace orbisk::control {

// Lets the window manager's close of a program's main window through while a modal dialog of the
// program blocks that window. Qt drops such a close, so that with a message box or a sheet up
// the main window's close box would do nothing: the close is given to the main window from the
// loop, as QWidget::close gives it, and the window's close event ends the program by its own
// road, which ends the dialog's loop with it. The main window's close while no modal dialog is up,
// and every other window's, stay Qt's. On an X display; elsewhere it does nothing. One per main
// window; made, used and destroyed on the UI thread, under a QGuiApplication.
class MainWindowClose final : public QAbstractNativeEventFilter {
public:
    explicit MainWindowClose(QWidget& mainWindow);
    ~MainWindowClose() override;
    MainWindowClose(const MainWindowClose&) = delete;
    MainWindowClose& operator=(const MainWindowClose&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> m_mainWindow;
    // The X atoms of the window manager's close request; none off an X display.
    uint32_t m_protocols = 0;
    uint32_t m_deleteWindow = 0;
};

} // namespace orbisk::control
