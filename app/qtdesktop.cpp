/*
 * Implements the desktop's dialogs and URL opening with Qt's standard dialogs. Each dialog is
 * modal, owned by `owner_`, and titled with the application title, except the error report, which
 * has its own title. Every text passes through DialogText first, so a caller may use any
 * line-break style.
 */
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "app/desktop.h"
#include "common/apptitle.h"

namespace fw {

// Carriage-return line breaks become plain `\n`. The two-character pair is replaced before lone
// `\r`: in the other order, "a\r\nb" would become "a\n\nb", which adds a blank line, instead of
// "a\nb".
QString DialogText(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    return lines;
}

void SetUpInputBox(QInputDialog& dialog, const QString& prompt, const QString& defaultText) {
    dialog.setWindowTitle(ApplicationTitle());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(DialogText(prompt));
    dialog.setTextValue(defaultText);
}

void QtDesktop::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), DialogText(text), QMessageBox::Ok,
                    owner_);
    box.exec();
}

bool QtDesktop::question(const QString& text) {
    QMessageBox box(QMessageBox::Question, ApplicationTitle(), DialogText(text),
                    QMessageBox::Yes | QMessageBox::No, owner_);
    return box.exec() == QMessageBox::Yes;
}

void QtDesktop::errorReport(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Application Error"), DialogText(text),
                    QMessageBox::Ok, owner_);
    box.exec();
}

QString QtDesktop::inputBox(const QString& prompt, const QString& defaultText) {
    QInputDialog dialog(owner_);
    SetUpInputBox(dialog, prompt, defaultText);
    // A cancelled box gives an empty string, the same as an accepted empty entry, so the caller
    // cannot tell the two apart.
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

QStringList QtDesktop::openFileNames(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileNames(owner_, title, QString(), filter);
}

QString QtDesktop::chooseFolder(const QString& prompt, const QString& initialFolder) {
    // An empty or no longer existing start folder becomes an empty string, which lets the dialog
    // pick its own starting place.
    const QString start =
        !initialFolder.isEmpty() && QDir(initialFolder).exists() ? initialFolder : QString();
    return QFileDialog::getExistingDirectory(owner_, prompt, start, QFileDialog::ShowDirsOnly);
}

void QtDesktop::openUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace fw
