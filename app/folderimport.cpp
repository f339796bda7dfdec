// "Add All File(s) In Folder" and files or folders dropped on the list from the file manager.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/browseforfolder.h"
#include "app/desktop.h"
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "common/pathhelpers.h"
#include "common/settings.h"
#include "filelist/folderwalk.h"
#include "platform/apperror.h"
#include "platform/filenames.h"

namespace fw {

namespace {

// The shortest time between two runs of the message loop during a walk.
constexpr qint64 kYieldIntervalMs = 4;

// The error report's lines of "Add All File(s) In Folder".
constexpr int kLineAskExtension = 100;
constexpr int kLineChooseFolder = 104;
constexpr int kLineStoreFolder = 333;
constexpr int kLineWalk = 116;
constexpr int kLineListingFailed = 122;  // a folder whose files cannot be listed
// The error report's line for a failure with a dropped path.
constexpr int kLineDroppedPath = 112;

// The message loop during a walk. It runs at the walk's yields, but not more often than every
// few milliseconds (each run costs several microseconds, a large tree has tens of thousands
// of yields, and the window answers just as well), except right after the list has been given
// new entries: they are painted at once, and the user can act on them. When the window has
// been closed meanwhile, the walk ends.
class WalkYield {
  public:
    explicit WalkYield(const bool& windowClosed) : windowClosed_(windowClosed) {}

    void operator()() {
        if (runNext_ || !lastRun_.isValid() || lastRun_.elapsed() >= kYieldIntervalMs) {
            runNext_ = false;
            QCoreApplication::processEvents();
            lastRun_.start();
        }
        if (windowClosed_) throw Abandoned();
    }
    void runAtNextYield() { runNext_ = true; }

  private:
    const bool& windowClosed_;
    QElapsedTimer lastRun_;
    bool runNext_ = false;
};

// The walk yields through `yield` and shows its failures in the error report.
FolderWalkCallbacks WindowWalkCallbacks(Desktop& desktop, std::shared_ptr<WalkYield> yield) {
    FolderWalkCallbacks callbacks;
    callbacks.yield = [yield] { (*yield)(); };
    callbacks.onError = [&desktop](int line, const AppError& error, const QString&) {
        ShowErrorReport(desktop, QLatin1String(location::kFolderWalk), line, error.description());
    };
    return callbacks;
}

// The local paths of dropped data, in the dropped order. A file manager escapes each byte of
// a name that is not UTF-8 on its own ("%E9"): those bytes are kept (QUrl::toLocalFile would
// turn them into replacement characters, and the path would lead nowhere).
QStringList DroppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) paths << PathFromFileUrl(url);
    }
    return paths;
}

enum class DroppedKind { Missing, Folder, File };

DroppedKind KindOf(const QString& path) {
    const QByteArray native = NativePath(path);
    struct stat st {};
    if (stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? DroppedKind::Folder : DroppedKind::File;
    // A link whose target is gone is still there to be listed; a path that is gone is not.
    return lstat(native.constData(), &st) == 0 ? DroppedKind::File : DroppedKind::Missing;
}

// Puts accepted files into the list in batches: one insertion is far cheaper than many, and
// the window answers in between. The list lays out all of its entries again after every
// insertion, so a batch grows with the list: the work stays proportional to the number of
// files. And the list is never more than a moment behind: the first files found are shown
// at once, and after them what was found at least every kShowWithinMs, so that a run started
// meanwhile converts what the user sees, and files dropped meanwhile land right after it.
class ListFiller {
  public:
    // `shown` hears of each batch put into the list.
    ListFiller(FileListView& list, std::function<void()> shown)
        : list_(list), shown_(std::move(shown)) {}
    ~ListFiller() { flush(); }

    // How many files have been put into the list, or are about to be.
    qsizetype count() const { return count_; }
    void add(QString path) {
        pending_ << std::move(path);
        ++count_;
    }
    // After each folder: hands over a full batch, or what is pending when it is the first or
    // has waited long enough.
    void folderDone() {
        if (pending_.isEmpty()) return;
        if (!sinceShown_.isValid() || sinceShown_.elapsed() >= kShowWithinMs ||
            pending_.size() >= std::max<qsizetype>(kBatch, list_.Count())) {
            flush();
        }
    }
    void flush() {
        if (pending_.isEmpty()) return;
        sinceShown_.start();
        QStringList batch;
        batch.swap(pending_);
        list_.AppendMany(batch);
        if (shown_) shown_();
    }

  private:
    static constexpr qsizetype kBatch = 65536;
    static constexpr qint64 kShowWithinMs = 150;
    FileListView& list_;
    std::function<void()> shown_;
    QStringList pending_;
    qsizetype count_ = 0;
    QElapsedTimer sinceShown_;  // since files were last shown; invalid: none shown yet
};

}  // namespace

void MainWindow::addFolder() {
    GuardedHandler guard(desktop_, location::kAddFolder);

    QString answer;
    QString extension;
    guard.step(kLineAskExtension, [&] {
        answer = desktop_.inputBox(
            QStringLiteral("Enter file extension to load:") + QStringLiteral("\r\r") +
                QStringLiteral(
                    "(* for all files, txt for all txt files, doc for all doc files, etc.)"),
            Read(setting::kImportExtension));
        // ".bmp" is taken as "bmp": the pattern has its dot already.
        extension = answer;
        while (extension.startsWith(u'.')) extension.remove(0, 1);
        if (!extension.isEmpty()) store(setting::kImportExtension, extension);
    });
    if (answer.isEmpty()) return;  // cancelled
    if (extension.isEmpty()) {
        desktop_.message(
            QStringLiteral("Please enter an extension, such as bmp, or * for all "
                           "files."));
        return;
    }

    QString folder;
    guard.step(kLineChooseFolder, [&] {
        folder = BrowseForFolder(desktop_, QStringLiteral("Please select folder:"),
                                 Read(setting::kLastImportFolder));
    });
    if (folder.isEmpty()) return;  // cancelled
    guard.step(kLineStoreFolder, [&] { store(setting::kLastImportFolder, folder); });

    setMousePointer(kBusy);
    const auto yield = std::make_shared<WalkYield>(closed_);
    const FolderWalkCallbacks callbacks = WindowWalkCallbacks(desktop_, yield);
    ListFiller filler(*fileList_, [yield] { yield->runAtNextYield(); });
    CollectSteps steps;
    // The listing has already found that each file opens; its attribute value came with it.
    steps.take = [&](QString path) { filler.add(std::move(path)); };
    steps.folderDone = [&] { filler.folderDone(); };
    // A folder whose files cannot be listed any more is told, whatever the reason.
    steps.onListFailure = [&](const AppError& error, const QString&) {
        guard.step(kLineListingFailed, [&] { throw error; });
    };
    guard.step(kLineWalk, [&] {
        CollectFolderFiles(folder, QStringLiteral("*.") + extension, callbacks, steps);
    });
    filler.flush();
    setMousePointer(kDefault);

    if (filler.count() == 0) {
        const QString what =
            extension == QStringLiteral("*")
                ? QStringLiteral("No files were found")
                : QStringLiteral("No files ending in .%1 were found").arg(extension);
        desktop_.message(what + QStringLiteral(" in ") + folder +
                         QStringLiteral(" or the folders below it."));
    }
}

bool MainWindow::listAcceptsDrag(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.cbegin(), urls.cend(),
                       [](const QUrl& url) { return url.isLocalFile(); });
}

void MainWindow::listDropped(const QMimeData& data) { appendPaths(DroppedPaths(data)); }

QStringList MainWindow::appendPaths(const QStringList& paths) {
    QStringList missing;
    // A failure with one path is shown, and the others are still taken.
    GuardedHandler guard(desktop_, location::kFolderWalk);
    try {
        for (const QString& path : paths) {
            guard.step(kLineDroppedPath, [&] {
                switch (KindOf(path)) {
                    case DroppedKind::Missing:
                        missing << path;
                        break;
                    case DroppedKind::File:
                        fileList_->Append(path);
                        break;
                    case DroppedKind::Folder:
                        appendDroppedFolder(path);
                        break;
                }
            });
        }
    } catch (const Abandoned&) {
        // The window was closed while a folder was being expanded.
    }
    return missing;
}

void MainWindow::openPaths(const QStringList& paths) {
    const QStringList missing = appendPaths(paths);
    if (!missing.isEmpty() && !closed_) {
        desktop_.message(QStringLiteral("These files or folders do not exist:") +
                         QStringLiteral("\r\n") + missing.join(QStringLiteral("\r\n")));
    }
}

QStringList PathsFromCommandLine(int argc, const char* const* argv) {
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '\0') paths << AbsolutePath(DecodeFileName(argv[i]));
    }
    return paths;
}

// A dropped folder is expanded as the folder import takes it with the pattern "*.*".
void MainWindow::appendDroppedFolder(const QString& folder) {
    const auto yield = std::make_shared<WalkYield>(closed_);
    ListFiller filler(*fileList_, [yield] { yield->runAtNextYield(); });
    CollectSteps steps;
    steps.take = [&](QString path) { filler.add(std::move(path)); };
    steps.folderDone = [&] { filler.folderDone(); };
    CollectFolderFiles(folder, QStringLiteral("*.*"), WindowWalkCallbacks(desktop_, yield), steps);
}

}  // namespace fw
