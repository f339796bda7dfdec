#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "app/desktop.h"
#include "common/apptitle.h"

namespace fw {

void QtDesktop::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, owner_);
    box.exec();
}

bool QtDesktop::question(const QString& text) {
    QMessageBox box(QMessageBox::Question, ApplicationTitle(), text,
                    QMessageBox::Yes | QMessageBox::No, owner_);
    return box.exec() == QMessageBox::Yes;
}

void QtDesktop::errorReport(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Application Error"), text,
                    QMessageBox::Ok, owner_);
    box.exec();
}

QString QtDesktop::inputBox(const QString& prompt, const QString& defaultText) {
    bool ok = false;
    QString answer = QInputDialog::getText(owner_, ApplicationTitle(), prompt, QLineEdit::Normal,
                                           defaultText, &ok);
    return ok ? answer : QString();
}

QStringList QtDesktop::openFileNames(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileNames(owner_, title, QString(), filter);
}

QString QtDesktop::chooseFolder(const QString& prompt, const QString& initialFolder) {
    const QString start =
        !initialFolder.isEmpty() && QDir(initialFolder).exists() ? initialFolder : QString();
    return QFileDialog::getExistingDirectory(owner_, prompt, start, QFileDialog::ShowDirsOnly);
}

void QtDesktop::openUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace fw
