#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

namespace orbisk::control {

// Runs a dialog of the control's windows modally and hands it back once it is answered: null
// when it went meanwhile with the window that owns it. A host that ends while the dialog is up
// (its main window closed, a termination signal) may destroy the control's windows from within
// the dialog's loop, and with them their children: the dialog is made on the heap, a child of its
// window, for that. The caller reads the answer (result(), what was chosen) from what comes back.
template <typename Dialog> std::unique_ptr<Dialog> RunModal(Dialog* dialog)
{
    QPointer<Dialog> living(dialog);
    dialog->exec();
    return std::unique_ptr<Dialog>(living.data());
}

} // namespace orbisk::control
