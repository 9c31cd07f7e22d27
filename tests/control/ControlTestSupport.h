#pragma once

#include "control/COrbiskCtrl.h"
#include "control/ui/UIConsoleDialog.h"
#include "platform/sys/RefPtr.h"
#include "tests/support/RegistryStore.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace orbisk::control::test {

// Each test gets a settings store of its own, so the user's options never reach it.
class ControlTest : public orbisk::test::RegistryStoreTest {
protected:
    static RefPtr<COrbiskCtrl> MakeControl() { return RefPtr<COrbiskCtrl>(new COrbiskCtrl()); }

    // Runs the event loop (and with it the engine's UI-side queue) until done holds.
    static bool RunUntil(const std::function<bool()>& done, int milliseconds = 20000)
    {
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            ::usleep(2000);
        }
        return true;
    }

    // Whether a console line holds the text.
    static bool ConsoleHas(std::string_view text)
    {
        const UIConsoleDialog* console = UIConsoleDialog::Instance();
        for (int i = 0; console && i < console->GetLineCount(); ++i) {
            if (console->GetLineText(i).find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

} // namespace orbisk::control::test
