/*
 * Start-up helpers for the main window. They apply the optional skin file, name the running
 * program, sometimes open the maker's home page at start, and work out which help page "Help"
 * opens. The maker's host decides both web visits: when it is empty, the program never goes to the
 * web and help comes from the program folder.
 */
#include "app/startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTime>
#include <QUrl>
#include <random>

#include "app/desktop.h"
#include "common/apptitle.h"
#include "platform/apperror.h"

namespace fw {

void ApplySkin(QWidget& window, const QString& programFolder) {
    const QFileInfo skin(programFolder + QStringLiteral("/x/o.cjs"));
    if (!skin.isFile() || skin.fileName().startsWith(u'.')) return;

    // The colour is read once, before any palette changes, so the window and each matching child
    // get the same button-face colour.
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    auto paint = [&](QWidget* w) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, buttonFace);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    };
    paint(&window);
    // findChildren searches the whole tree below the window, so controls inside frames are painted
    // too.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w) ||
            qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w)) {
            paint(w);
        }
    }

    QFile file(skin.filePath());
    // By the time this throws, the palettes have already been changed, so a skin that cannot be
    // read still leaves the button-face colours in place.
    if (!file.open(QIODevice::ReadOnly)) throw AppError::permissionDenied();
    window.setStyleSheet(QString::fromUtf8(file.readAll()));
}

void SetApplicationTitle() { QCoreApplication::setApplicationName(ApplicationTitle()); }

int DrawOneToHundred(unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    // The fraction lies in [0, 1), so the truncated product is 0 to 99 and the result is 1 to 100.
    // For example, 0.064 gives 6, then 7. The same seed always gives the same draw.
    return static_cast<int>(fraction(generator) * 100.0) + 1;
}

void MaybeOpenMakerSite(Desktop& desktop, const QString& makerHost, unsigned secondsSinceMidnight) {
    if (makerHost.isEmpty()) return;
    // Only a draw of exactly 7 opens the page. Since the seed is the second of the day, every
    // start within the same second gets the same outcome.
    if (DrawOneToHundred(secondsSinceMidnight) == 7) {
        desktop.openUrl(QUrl(MakerHomePage(makerHost)));
    }
}

void MaybeOpenMakerSite(Desktop& desktop, const QString& makerHost) {
    MaybeOpenMakerSite(desktop, makerHost,
                       static_cast<unsigned>(QTime(0, 0).secsTo(QTime::currentTime())));
}

QString MakerHomePage(const QString& makerHost) {
    return QStringLiteral("http://%1/").arg(makerHost);
}

QString MakerHelpPage(const QString& makerHost) {
    return QStringLiteral("http://%1/fennowaytool/help/").arg(makerHost);
}

QString LocalHelpPage(const QString& programFolder) {
    return programFolder + QStringLiteral("/help/index.html");
}

QUrl HelpPage(const QString& makerHost, const QString& programFolder) {
    if (!makerHost.isEmpty()) return QUrl(MakerHelpPage(makerHost));
    const QString page = LocalHelpPage(programFolder);
    if (!QFileInfo(page).isFile()) throw AppError::fileNotFound();
    // absoluteFilePath makes the file: URL absolute even when the program folder was given as a
    // relative path.
    return QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath());
}

}  // namespace fw
