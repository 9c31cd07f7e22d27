#pragma once

#include "control/COrbiskCtrl.h"
#include "platform/sys/RefPtr.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace orbisk::control::test {

// Each test gets a settings store of its own, so the user's options never reach it.
class ControlTest : public testing::Test {
protected:
    ControlTest()
    {
        m_directory = std::filesystem::temp_directory_path()
            / ("orbisk-control-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_directory);
        setenv("ORBISK_REGISTRY", (m_directory / "registry.ini").c_str(), 1);
    }
    ~ControlTest() override
    {
        unsetenv("ORBISK_REGISTRY");
        std::filesystem::remove_all(m_directory);
    }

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

    std::filesystem::path m_directory;
};

} // namespace orbisk::control::test
