#include <QApplication>

#include "app/desktop.h"
#include "app/mainwindow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.quillmark.Fennoway"));
    fw::QtDesktop desktop;
    fw::MainWindow window(desktop, QCoreApplication::applicationDirPath());
    desktop.setOwner(&window);
    window.show();
    return app.exec();
}
