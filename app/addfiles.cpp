// "Add BMP File(s)": the multi-select open-file dialog; every chosen file is appended to the
// list in the order the dialog gives them.
#include <QStringList>

#include "app/desktop.h"
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "common/pathhelpers.h"

namespace fw {

namespace {

// The dialog's answer has always been limited to a text of this many characters, its
// terminating NULs included; a larger selection adds nothing and points to the folder import.
constexpr qsizetype kNameBufferSize = 30000;

// The error report's line of the dialog.
constexpr int kLineChooseFiles = 112;

// The answer in the form the dialog's text has: for one file its path as the only part; for
// several, first the folder they lie in (ending in the separator only when it is the root),
// then each file's name. A file that lies in another folder keeps its full path as its part.
QStringList SelectionParts(const QStringList& chosen) {
    if (chosen.size() <= 1) return chosen;
    const QString firstFolder = GetFolderPart(chosen.first());
    QString folder = firstFolder;
    while (folder.size() > 1 && folder.endsWith(kSep)) folder.chop(1);
    QStringList parts{folder};
    for (const QString& path : chosen) {
        parts << (GetFolderPart(path) == firstFolder ? GetFileNamePart(path) : path);
    }
    return parts;
}

// The length of the dialog's text for these parts: one path and its NUL; or the folder, a NUL
// before each name, and the two NULs that end the list.
qsizetype AnswerLength(const QStringList& parts) {
    if (parts.isEmpty()) return 0;
    if (parts.size() == 1) return parts.first().size() + 1;
    qsizetype length = parts.first().size() + 2;
    for (qsizetype i = 1; i < parts.size(); ++i) length += 1 + parts[i].size();
    return length;
}

// The full path of part `name` of a multiple selection from `folder`.
QString JoinPart(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.startsWith(kSep)) return name;
    return folder + kSep + name;
}

}  // namespace

void MainWindow::addFiles() {
    GuardedHandler guard(desktop_, location::kAddFiles);
    const QString title =
        QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files");
    const QString filter = QStringLiteral("Bitmap Files (*.bmp)");

    QStringList chosen;
    guard.step(kLineChooseFiles, [&] {
        chosen = desktop_.openFileNames(title, filter);
        chosen.removeAll(QString());
    });
    if (chosen.isEmpty()) return;  // cancelled

    const QStringList parts = SelectionParts(chosen);
    if (AnswerLength(parts) > kNameBufferSize) {
        desktop_.message(QStringLiteral("You've selected too many files to add.") +
                         QStringLiteral("\r\r") +
                         QStringLiteral("Please try adding via the \"Add All\" button."));
        return;
    }
    if (parts.size() == 1) {
        // One file: its path exactly as the dialog gave it.
        fileList_->Append(parts.first());
        return;
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        // The root folder would otherwise leave a doubled separator.
        const QString path = NormalizeBackslashes(JoinPart(parts.first(), parts[i]));
        if (!path.isEmpty()) fileList_->Append(path);
    }
}

}  // namespace fw
