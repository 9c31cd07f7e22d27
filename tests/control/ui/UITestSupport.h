#pragma once

#include "platform/registry/Registry.h"
#include "render/RenderSettings.h"
#include "runtime/BrowserApi.h"
#include "tests/bridge/FakeBrowserPort.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbisk::control::test {

// Empties the test's settings store.
inline void ClearSettingsStore()
{
    QFile::remove(QString::fromStdString(Registry::StorePath()));
}

// Writes a picture of a window into the build tree, for a person to look at.
inline QString SaveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QString::fromStdString(orbisk::test::BuildPath("screenshots"));
    QDir().mkpath(folder);
    QString path = QDir(folder).filePath(name + ".png");
    widget->grab().save(path);
    return path;
}

// Runs work on the modal dialog that the next exec() opens, once it is up.
inline void WithNextModal(std::function<void(QWidget*)> work)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, work] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        work(modal);
    });
    timer->start();
}

// What a UI window posts through its browser's port, read back from a fake port.
class WindowRequests {
public:
    explicit WindowRequests(BrowserKey browserKey)
        : browser(browserKey)
    {
    }

    // The size of the last view attached.
    std::optional<QSize> Attached()
    {
        const auto attached = browser->Posted<BrowserControl::AttachView>();
        if (attached.empty())
            return std::nullopt;
        const auto& arguments = attached.back()->GetArguments();
        return QSize(std::get<1>(arguments), std::get<2>(arguments));
    }
    // The render settings given, by attaching the view and changing them, in order.
    std::vector<std::shared_ptr<const RenderSettings>> Records()
    {
        std::vector<std::shared_ptr<const RenderSettings>> records;
        for (const RefPtr<MwMessage>& message : browser->AllPosted()) {
            if (auto* attach = As<BrowserCall<BrowserControl::AttachView>>(message.Get()))
                records.push_back(std::get<3>(attach->GetArguments()));
            else if (auto* set = As<BrowserCall<ViewOptions::SetRenderSettings>>(message.Get()))
                records.push_back(std::get<0>(set->GetArguments()));
        }
        return records;
    }
    // The option requests, one line each ("accel 1", "rotate all 0", "reapply").
    std::vector<std::string> Posts()
    {
        std::vector<std::string> posts;
        for (const RefPtr<MwMessage>& message : browser->AllPosted()) {
            MwMessage& m = *message.Get();
            (void)(Add<ViewOptions::SetUseAcceleration>(m, "accel", posts)
                || Add<ViewOptions::SetUseAccelerationAll>(m, "accel all", posts)
                || Add<ViewOptions::SetAutoRotateAll>(m, "rotate all", posts)
                || Add<ViewOptions::SetJoystickAll>(m, "joystick all", posts)
                || Add<BrowserControl::ReapplyNavigationInfo>(m, "reapply", posts));
        }
        return posts;
    }

    orbisk::test::FakeBrowser browser;

private:
    // The name, and the switch's value when it has one.
    template <typename Op>
    static bool Add(MwMessage& message, const char* name, std::vector<std::string>& posts)
    {
        auto* call = As<BrowserCall<Op>>(&message);
        if (!call)
            return false;
        if constexpr (std::tuple_size_v<typename Op::Stored> == 0)
            posts.emplace_back(name);
        else
            posts.push_back(std::string(name) + (std::get<0>(call->GetArguments()) ? " 1" : " 0"));
        return true;
    }
};

} // namespace orbisk::control::test
