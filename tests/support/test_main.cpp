// Entry point of every test program: an application on the offscreen platform (with widgets
// for the programs that build the window), and a settings folder and home of its own so that
// no test touches the user's settings.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#ifdef FENNOWAY_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
    // The offscreen platform; a test run may give it screens of its own ("offscreen:configfile=").
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
