#pragma once

#include "platform/registry/Registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace orbisk::control::test {

// Empties the test's settings store.
inline void ClearSettingsStore()
{
    QFile::remove(QString::fromStdString(Registry::StorePath()));
}

// Writes a picture of a window into the build tree, for a person to look at.
inline QString SaveScreenshot(QWidget* widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(ORBISK_UI_SCREENSHOT_DIR));
    QString path = QDir(QStringLiteral(ORBISK_UI_SCREENSHOT_DIR)).filePath(name + ".png");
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

} // namespace orbisk::control::test
