#include <QApplication>
#include <QTimer>
#include <optional>
#include <system_error>

#include "app/desktop.h"
#include "app/mainwindow.h"
#include "platform/processstart.h"
#include "platform/stopsignals.h"

int main(int argc, char* argv[]) {
    if (!fw::MakeStandardDescriptorsValid()) return 1;
    fw::IgnoreFileSizeLimitSignal();
    QApplication app(argc, argv);
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.quillmark.Fennoway"));
    fw::QtDesktop desktop;
    fw::MainWindow window(desktop, QCoreApplication::applicationDirPath());
    desktop.setOwner(&window);
    // A session that logs out (SIGTERM), an interrupt or a hang-up ends the program as closing
    // the window does, run in flight included. Without a descriptor left for that, the window
    // still opens, and those signals end it as they end any program.
    std::optional<fw::StopSignals> stopSignals;
    try {
        stopSignals.emplace(fw::StopSignals::Work::Keep);
        QObject::connect(&*stopSignals, &fw::StopSignals::received, &window, &QWidget::close);
    } catch (const std::system_error&) {
    }
    window.show();
    // Files and folders named on the command line (a file manager's "Open With") go into the
    // list as a drop does, once the window is up and answers.
    const QStringList paths = fw::PathsFromCommandLine(argc, argv);
    if (!paths.isEmpty())
        QTimer::singleShot(0, &window, [&window, paths] { window.openPaths(paths); });
    return app.exec();
}
