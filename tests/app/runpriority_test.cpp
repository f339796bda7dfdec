// The window's run converts on workers that stand behind the window's thread, so that the
// window answers within a frame while they take every core.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

int ThreadNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(RunPriority, TheWorkersStandBehindTheWindow) {
    const int window = ThreadNice();
    if (window >= 19) GTEST_SKIP() << "already at the lowest priority";
    QFile::remove(SettingsFilePath());
    QTemporaryDir programFolder;
    test::FakeDesktop desktop;
    std::atomic<int> lowest{-100};
    MainWindowConfig config;
    config.converter = [&](const QString&, const QString&, int) {
        lowest = ThreadNice();
        return ConversionResult{};
    };
    MainWindow form(desktop, programFolder.path(), std::move(config));
    test::FileList(form)->Append(programFolder.filePath("a.bmp"));
    test::StartConvertingButton(form)->click();

    ASSERT_EQ(desktop.messages, QStringList{"Done."});
    EXPECT_GT(lowest.load(), window);
    EXPECT_EQ(ThreadNice(), window);
}

}  // namespace
}  // namespace fw
