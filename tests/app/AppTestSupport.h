#pragma once

#include "FakeViewer.h"
#include "app/ContentPath.h"
#include "app/Forms.h"
#include "app/ModMain.h"
#include "app/Windows.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace orbisk::app::test {

// What a fatal error or the program's end does in a test: it throws, so the test sees it.
struct FatalErrorRaised : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ProgramEnded {
    int exitCode;
};

// Writes a picture file of one colour.
void WritePicture(const QString& path, QSize size, QColor colour);
// The colour at the centre of a picture.
QColor CentreColour(const QPixmap& picture);

// A program folder in a temporary directory, spelt in other letter cases than the windows write:
// every button and slider picture, the level worlds' folders (empty files), the activity pictures
// and a rich-text page per information page. Its own XDG configuration folder holds the name file.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The main window with the fake viewer, as Main would leave it after the start-up path,
    // without running the start-up windows: browser bound, world connected once, started.
    void BindAndConnect();
    // The fake browser's node of a DEF name.
    FakeNode* Node(const std::string& name) { return m_browser->Node(name); }
    // Calls since the last Mark.
    std::vector<std::string> CallsSinceMark() const;
    void Mark() { m_mark = m_log->calls.size(); }
    int CurrentVolumeFieldId() const;
    QString Root() const { return m_root.path(); }
    void WriteRtf(const QString& relative, const QString& text);

    QTemporaryDir m_root;
    QTemporaryDir m_data;
    QTemporaryDir m_config;
    std::shared_ptr<FakeLog> m_log = std::make_shared<FakeLog>();
    RefPtr<FakeBrowser> m_browser;
    RefPtr<FakeControl> m_control;
    size_t m_mark = 0;
};

} // namespace orbisk::app::test
