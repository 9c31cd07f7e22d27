#include <QApplication>
#include <gtest/gtest.h>

// The control's windows need an application object; the tests run on its thread.
int main(int argc, char** argv)
{
    // Windows are never shown on a screen here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
