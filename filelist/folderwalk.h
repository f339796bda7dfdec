#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/apperror.h"
#include "platform/directorylisting.h"
#include "platform/wildcard.h"

namespace fw {

// What a folder walk needs from the one who runs it.
struct FolderWalkCallbacks {
    // Lets the message loop run once; called once per folder and subfolder, so that the
    // window stays usable. Empty: nothing runs in between. It may throw Abandoned to end the
    // walk at once.
    std::function<void()> yield;
    // Receives the failures that are reported (everything but a permission denial or a
    // vanished folder, which drop the folder silently): the line, the error and the folder
    // concerned. The one who runs the walk knows where it is reported from. Empty: a line on
    // standard error.
    std::function<void(int line, const AppError& error, const QString& folder)> onError;
    // Receives each folder left out because it may not be read (permission denied). The
    // window's imports leave such a folder out without a word; the command line names it and
    // counts it as a failure. Empty: nothing.
    std::function<void(const AppError& error, const QString& folder)> onDenied;
};

// A file found by a listing: its name (without folder) and its attribute value.
struct ListedFile {
    QString name;
    int attributes;
};

// What a walk finds when it tests an entry of its folder collection.
struct FolderProbe {
    bool isFolder = false;
    std::optional<int> attributes;  // nothing when they could not be read
};

// One folder walk. It remembers the folders it has entered (by device and inode), so that
// symbolic-link cycles end and no folder is entered twice, and the files of every folder it
// has read, so that listing them afterwards does not read the folder again.
class FolderWalk {
  public:
    explicit FolderWalk(FolderWalkCallbacks callbacks = {});

    // Appends to `folders` (paths ending in the separator) every folder below its entries
    // that the walk accepts, breadth first: level by level, grouped by parent in the parents'
    // order, each group in listing order. Folders that cannot be read (permission denied,
    // vanished) and folders already entered are removed from `folders`; other failures are
    // reported and the walk goes on.
    void collectSubfolders(QStringList& folders, bool recursive);

    // One level of that walk. Reads each entry of `folders`, removes those that cannot be read
    // or were entered before, and returns the subfolders found, in order (not yet checked).
    // After each entry, `settled` (when given) hears how many entries at the front of
    // `folders` are settled: they stay in the collection as they are.
    QStringList readLevel(QStringList& folders, const std::function<void(qsizetype)>& settled);
    // Appends to `folders` the subfolders in `found` that the walk accepts.
    void appendAccepted(QStringList& folders, const QStringList& found);

    // ListFolderFiles with attributes, from the walk's own read of the folder when it made
    // one. Throws AppError when the folder has to be read and cannot be.
    std::vector<ListedFile> listFiles(const QString& folder, const QString& pattern);

  private:
    void yield();
    void report(int line, const AppError& error, const QString& folder);
    // Reads entry `k` of `folders` for readLevel: its subfolders go to `found`; an entry that
    // cannot be read or was entered before is removed (and `k` stays on the one before it).
    void readEntry(QStringList& folders, qsizetype& k, QStringList& found, bool& listedOne);

    FolderWalkCallbacks callbacks_;
    std::set<std::pair<dev_t, ino_t>> entered_;      // the folders entered, by device and inode
    QHash<QString, std::vector<ListedFile>> files_;  // by folder path, without trailing separator
    QString wildcardText_;  // the pattern of the last listing, compiled once
    std::optional<WildcardPattern> wildcard_;
    QHash<QString, FolderProbe> probed_;  // what the walk found when it tested a folder
};

// The names (without folder) of the files in `folder` that match the wildcard `pattern`
// (case-insensitive; "*" any run, "?" any one character, "*.*" every name) and can be
// opened, in listing order (without regard to case, then by exact text). Folders are not
// listed. Throws AppError (70 permission denied, 76 path not found, ...) when the folder
// cannot be read.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);

// What one collect does with the files it finds.
struct CollectSteps {
    // Receives the full, normalised path of each file the import takes, in order.
    std::function<void(QString path)> take;
    // Called after each folder's files have been handed to `take`. Empty: nothing.
    std::function<void()> folderDone;
    // A folder whose files cannot be listed after the walk. Empty: a denied or vanished folder
    // is left out without a word, any other failure goes to the walk's onError (line 110).
    std::function<void(const AppError& error, const QString& folder)> onListFailure;
};

// The one folder walk-and-collect routine behind "Add All File(s) In Folder", a dropped folder
// and a folder argument of the command line. It walks the tree below `folder` (the folder
// itself, then its accepted subfolders breadth first) and hands over, folder by folder, the
// files matching `pattern` whose names do not begin with "~" and that are not hidden archive
// files. A folder's files come as soon as the walk has read the folder, while deeper levels
// are still to be read. The message loop runs (callbacks.yield) after each folder.
void CollectFolderFiles(const QString& folder, const QString& pattern,
                        const FolderWalkCallbacks& callbacks, const CollectSteps& steps);
// The same, as one list of full, normalised paths.
QStringList CollectFolderFiles(const QString& folder, const QString& pattern,
                               const FolderWalkCallbacks& callbacks = {});

// True when the path names an existing file (not a folder) that opens, for no access rights.
bool FileCanBeOpened(const QString& path);

// True when the name holds a character below 32, "?" (63), or from 127 to 159.
bool HasUnsafeCharacters(const QString& name);

// The exact-value rule for folders: hidden system folders (22) and hidden system links (1046)
// are neither added nor entered, unless the folder is the root folder.
bool WalkRefusesFolder(int attributes, bool isRoot);

// The import's rule for a listed file: names beginning with "~" and files whose attribute
// value is exactly hidden + archive (34) are left out.
bool ImportTakesFile(const ListedFile& file);

}  // namespace fw
