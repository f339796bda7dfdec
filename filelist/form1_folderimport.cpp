// "Add All File(s) In Folder" and files or folders dropped on the list from the file manager.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <memory>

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

// The shortest time between two runs of the message loop during a walk.
constexpr qint64 kYieldIntervalMs = 4;

// The error report's lines for a dropped folder's files that cannot be listed, and for any
// other failure with a dropped path.
constexpr int kLineDroppedFolderFiles = 110;
constexpr int kLineDroppedPath = 112;

// The walk lets the message loop run between folders and shows its failures in the error
// report.
FolderWalkCallbacks WindowWalkCallbacks(Desktop& desktop) {
    FolderWalkCallbacks callbacks;
    // The message loop runs at the walk's yields, but not more often than every few
    // milliseconds: each run costs several microseconds, a large tree has tens of thousands of
    // yields, and the window answers just as well.
    auto lastRun = std::make_shared<QElapsedTimer>();
    callbacks.yield = [lastRun] {
        if (lastRun->isValid() && lastRun->elapsed() < kYieldIntervalMs) return;
        QCoreApplication::processEvents();
        lastRun->start();
    };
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

// Puts accepted files into the list in batches: one insertion is far cheaper than many, and
// the window answers in between. The list lays out all of its entries again after every
// insertion, so a batch grows with the list: the work stays proportional to the number of
// files.
class ListFiller {
  public:
    explicit ListFiller(FileListView& list) : list_(list) {}
    ~ListFiller() { flush(); }

    void add(QString path) { pending_ << std::move(path); }
    // After each folder: hands over a full batch.
    void folderDone() {
        if (pending_.size() >= std::max<qsizetype>(kBatch, list_.Count())) flush();
    }
    void flush() {
        if (pending_.isEmpty()) return;
        QStringList batch;
        batch.swap(pending_);
        list_.AppendMany(batch);
    }

  private:
    static constexpr qsizetype kBatch = 65536;
    FileListView& list_;
    QStringList pending_;
};

// Expands a dropped folder: its files and those of every accepted folder below it, as the
// folder import takes them with the pattern "*.*".
void AppendDroppedFolder(FileListView& list, const QString& folder,
                         const FolderWalkCallbacks& callbacks) {
    FolderWalk walk(callbacks);
    QStringList folders{folder + kSep};
    walk.GetSubDirectories2016(folders, true);
    ListFiller filler(list);
    for (const QString& entry : folders) {
        const QString path = entry.chopped(1);
        std::vector<ListedFile> files;
        try {
            files = walk.ListFiles(path, QStringLiteral("*.*"));
        } catch (const AppError& error) {
            // Gone or closed since the walk read it: left out like the folders the walk drops.
            if (error.number() != AppError::permissionDenied().number() &&
                error.number() != AppError::pathNotFound().number()) {
                callbacks.onError(location::kFolderWalk, kLineDroppedFolderFiles, error, path);
            }
        }
        const QString prefix = NormalizeBackslashes(path + kSep);
        for (const ListedFile& file : files) {
            if (ImportTakesFile(file)) filler.add(prefix + file.name);
        }
        filler.folderDone();
        callbacks.yield();
    }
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
    const FolderWalkCallbacks callbacks = WindowWalkCallbacks(desktop_);
    FolderWalk walk(callbacks);
    guard.step(116, [&] { walk.GetSubDirectories2016(folders, true); });

    ListFiller filler(*ListView1);
    for (const QString& entry : folders) {
        QString folderPath;
        guard.step(120, [&] { folderPath = entry.chopped(1); });
        std::vector<ListedFile> files;
        guard.step(122,
                   [&] { files = walk.ListFiles(folderPath, QStringLiteral("*.") + extension); });
        // A name holds no separator, so normalising the folder part once normalises every
        // path of the folder.
        QString prefix;
        guard.step(132, [&] { prefix = NormalizeBackslashes(folderPath + kSep); });
        for (const ListedFile& file : files) {
            bool skip = false;
            guard.step(126, [&] { skip = file.name.startsWith(u'~'); });
            if (skip) continue;
            QString path;
            guard.step(128, [&] {
                path.reserve(prefix.size() + file.name.size());
                path.append(prefix).append(file.name);
            });
            // The listing has already found that the file opens; its attribute value came
            // with it.
            guard.step(132, [&] {
                if (ImportTakesFile(file)) filler.add(std::move(path));
            });
        }
        // Like the walk, the listing lets the message loop run once per folder.
        guard.step(132, [&] { filler.folderDone(); });
        callbacks.yield();
    }
    guard.step(132, [&] { filler.flush(); });

    guard.step(136, [&] { setMousePointer(kDefault); });
}

bool Form1::ListView1_OLEDragOver(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.cbegin(), urls.cend(),
                       [](const QUrl& url) { return url.isLocalFile(); });
}

void Form1::ListView1_OLEDragDrop(const QMimeData& data) {
    const QStringList paths = DroppedPaths(data);
    const FolderWalkCallbacks callbacks = WindowWalkCallbacks(desktop_);
    // A failure with one dropped path is shown, and the drop goes on with the next one.
    GuardedHandler guard(desktop_, location::kFolderWalk);
    for (const QString& path : paths) {
        guard.step(kLineDroppedPath, [&] {
            switch (KindOf(path)) {
                case DroppedKind::Missing:
                    // Gone between drag and drop: nothing to list.
                    break;
                case DroppedKind::File:
                    ListView1->Append(path);
                    break;
                case DroppedKind::Folder:
                    AppendDroppedFolder(*ListView1, path, callbacks);
                    break;
            }
        });
    }
}

}  // namespace fw
