// Renders the program's icon as PNG files for the desktop's icon theme:
// OUTPUT-FOLDER/<size>x<size>/apps/fennoway.png for each size the icon is drawn at.
// Runs without a display (Qt's offscreen platform).
//
// Usage: makeicons OUTPUT-FOLDER
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "app/programicon.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeicons OUTPUT-FOLDER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : fw::kProgramIconSizes) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = folder + QStringLiteral("/fennoway.png");
        if (!QDir().mkpath(folder) || !fw::ProgramIconPixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
