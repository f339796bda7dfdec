#include <QApplication>

#include "app/form1.h"
#include "platform/desktop.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    fw::QtDesktop desktop;
    fw::Form1 window(desktop, QCoreApplication::applicationDirPath());
    desktop.setOwner(&window);
    window.show();
    return app.exec();
}
