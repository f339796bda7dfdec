// "Add All File(s) In Folder" and files or folders dropped on the list from the file manager.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "app/errorreport.h"
#include "app/form1.h"
#include "app/settings.h"
#include "common/apperror.h"
#include "common/browseforfolder.h"
#include "common/pathhelpers.h"
#include "filelist/folderwalk.h"
#include "platform/desktop.h"

namespace fw {

namespace {

// The walk lets the message loop run between folders and shows its failures in the error
// report.
FolderWalkCallbacks WindowWalkCallbacks(Desktop& desktop) {
    FolderWalkCallbacks callbacks;
    callbacks.yield = [] { QCoreApplication::processEvents(); };
    callbacks.onError = [&desktop](const char* where, int line, const AppError& error,
                                   const QString&) {
        ShowErrorReport(desktop, QLatin1String(where), line, error.description());
    };
    return callbacks;
}

// The local paths of dropped data, in the dropped order.
QStringList DroppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

enum class DroppedKind { Missing, Folder, File };

DroppedKind KindOf(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? DroppedKind::Folder : DroppedKind::File;
    // A link whose target is gone is still there to be listed; a path that is gone is not.
    return lstat(native.constData(), &st) == 0 ? DroppedKind::File : DroppedKind::Missing;
}

}  // namespace

void Form1::PushButton3_Click() {
    GuardedHandler guard(desktop_, location::kAddFolder);

    QString extension;
    guard.step(100, [&] {
        extension = desktop_.inputBox(
            QStringLiteral("Enter file extension to load:") + QStringLiteral("\r\r") +
                QStringLiteral(
                    "(* for all files, txt for all txt files, doc for all doc files, etc.)"),
            ReadSetting(QStringLiteral("Extension"), QStringLiteral("bmp")));
        if (!extension.isEmpty()) WriteSetting(QStringLiteral("Extension"), extension);
    });
    bool cancelled = false;
    guard.step(102, [&] { cancelled = extension.isEmpty(); });
    if (cancelled) return;

    QString folder;
    guard.step(104, [&] {
        folder = BrowseForFolder(desktop_, QStringLiteral("Please select folder:"),
                                 ReadSetting(QStringLiteral("LastFolder"), QString()));
    });
    guard.step(106, [&] { cancelled = folder.isEmpty(); });
    if (cancelled) return;
    guard.step(333, [&] { WriteSetting(QStringLiteral("LastFolder"), folder); });

    guard.step(112, [&] { setMousePointer(kBusy); });

    // The root folder, which already ends in the separator, gets a second one; the paths are
    // normalised when they are listed.
    QStringList folders;
    guard.step(114, [&] { folders = QStringList{folder + kSep}; });
    FolderWalk walk(WindowWalkCallbacks(desktop_));
    guard.step(116, [&] { walk.GetSubDirectories2016(folders, true); });

    // The accepted files are collected and put into the list in one insertion at the end:
    // the loop does not let the message loop run, so nobody sees the list in between.
    QStringList accepted;
    for (const QString& entry : folders) {
        QString folderPath;
        guard.step(120, [&] { folderPath = entry.chopped(1); });
        std::vector<ListedFile> files;
        guard.step(122,
                   [&] { files = walk.ListFiles(folderPath, QStringLiteral("*.") + extension); });
        for (const ListedFile& file : files) {
            bool skip = false;
            guard.step(126, [&] { skip = file.name.startsWith(u'~'); });
            if (skip) continue;
            QString path;
            guard.step(128, [&] { path = folderPath + kSep + file.name; });
            // The listing has already found that the file opens; its attribute value came
            // with it.
            guard.step(132, [&] {
                if (ImportTakesFile(file)) accepted << NormalizeBackslashes(path);
            });
        }
    }
    guard.step(132, [&] { ListView1->AppendMany(accepted); });

    guard.step(136, [&] { setMousePointer(kDefault); });
}

bool Form1::ListView1_OLEDragOver(const QMimeData& data) { return !DroppedPaths(data).isEmpty(); }

void Form1::ListView1_OLEDragDrop(const QMimeData& data) {
    const QStringList paths = DroppedPaths(data);
    for (const QString& path : paths) {
        switch (KindOf(path)) {
            case DroppedKind::Missing:
                // Gone between drag and drop: nothing to list.
                break;
            case DroppedKind::File:
                ListView1->Append(path);
                break;
            case DroppedKind::Folder:
                ListView1->AppendMany(
                    CollectFolderFiles(path, QStringLiteral("*.*"), WindowWalkCallbacks(desktop_)));
                break;
        }
    }
}

}  // namespace fw
