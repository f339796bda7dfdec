#include "filelist/folderwalk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/pathhelpers.h"
#include "platform/fileattributes.h"
#include "platform/filenames.h"
#include "platform/wildcard.h"

namespace fw {

namespace {

// Line numbers of the walk's error report.
constexpr int kLineStart = 100;        // the collections of one call
constexpr int kLineTestEntry = 102;    // testing an entry before listing its subfolders
constexpr int kLineListFolders = 104;  // listing a folder's subfolders
constexpr int kLineRecursion = 106;    // the walk of the next level
constexpr int kLineAddDeeper = 108;    // adding the deeper levels behind an entry's level
constexpr int kLineListFiles = 110;    // listing a folder's files (CollectFolderFiles)

// A subfolder name this long (or longer) is not followed.
constexpr qsizetype kMaxNameLength = 260;

// The root folder: nothing but separators.
bool IsRootFolder(const QString& path) {
    return !path.isEmpty() && path.count(kSep) == path.size();
}

// A folder path the platform can still open.
bool ShortEnough(const QString& path) { return NativePath(path).size() < PATH_MAX; }

FolderProbe Probe(const QString& path) {
    FolderProbe probe;
    if (path.isEmpty()) return probe;
    // One look at the entry itself, and one at the target of a link.
    const QByteArray native = NativePath(path);
    QByteArray entryPath = native;
    while (entryPath.size() > 1 && entryPath.endsWith('/')) entryPath.chop(1);
    struct stat entry {};
    if (lstat(entryPath.constData(), &entry) != 0) return probe;
    struct stat target {};
    const bool link = S_ISLNK(entry.st_mode);
    if (link && stat(native.constData(), &target) != 0) return probe;
    probe.isFolder = S_ISDIR((link ? target : entry).st_mode);
    if (probe.isFolder) {
        probe.attributes = AttributesFromStat(LastPathPart(path), entry, link ? &target : nullptr);
    }
    return probe;
}

// Whether the walk may enter (or add) the folder: the root always, another folder when its
// attributes can be read and the exact-value rule does not refuse it.
bool MayEnter(const QString& path, const FolderProbe& probe) {
    const bool root = IsRootFolder(path);
    if (root) return true;
    return probe.attributes && !WalkRefusesFolder(*probe.attributes, false);
}

// Removes the first entry equal to `folder` and keeps `position` on the entry before the one
// that followed it.
void RemoveFirst(QStringList& folders, const QString& folder, qsizetype& position) {
    const qsizetype at = folders.indexOf(folder);
    if (at < 0) return;
    folders.removeAt(at);
    if (at <= position) --position;
}

void Report(const FolderWalkCallbacks& callbacks, int line, const AppError& error,
            const QString& folder) {
    if (callbacks.onError) {
        callbacks.onError(line, error, folder);
    } else {
        // The folder as the file system spells it, stray bytes and all.
        std::fprintf(stderr, "%s: %s\n", EncodeFileName(folder).constData(),
                     error.description().toLocal8Bit().constData());
    }
}

}  // namespace

FolderWalk::FolderWalk(FolderWalkCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

void FolderWalk::yield() {
    if (callbacks_.yield) callbacks_.yield();
}

void FolderWalk::report(int line, const AppError& error, const QString& folder) {
    Report(callbacks_, line, error, folder);
}

void FolderWalk::collectSubfolders(QStringList& folders, bool recursive) {
    const QStringList found = readLevel(folders, {});

    if (recursive && !found.isEmpty()) {
        QStringList deeper = found;
        try {
            collectSubfolders(deeper, true);
        } catch (const Abandoned&) {
            throw;
        } catch (...) {
            report(kLineRecursion, CurrentError(), QString());
        }
        appendAccepted(folders, deeper);
        return;
    }
    appendAccepted(folders, found);
}

QStringList FolderWalk::readLevel(QStringList& folders,
                                  const std::function<void(qsizetype)>& settled) {
    QStringList found;
    try {
        found.reserve(folders.size());
    } catch (...) {
        report(kLineStart, CurrentError(), QString());
    }
    bool listedOne = false;
    for (qsizetype k = 0; k < folders.size(); ++k) {
        readEntry(folders, k, found, listedOne);
        // Only the entry in hand is ever removed: those before it stay.
        if (settled) settled(k + 1);
    }
    return found;
}

void FolderWalk::readEntry(QStringList& folders, qsizetype& k, QStringList& found,
                           bool& listedOne) {
    const QString v = folders[k];
    FolderProbe probe;
    try {
        // A folder found by the walk was seen in its parent's listing a moment ago; the
        // folders the caller gives are looked at now.
        const auto known = probed_.constFind(v);
        probe = known != probed_.cend() ? *known : Probe(v);
    } catch (...) {
        const AppError error = CurrentError();
        if (!listedOne || !IsDeniedOrVanished(error)) {
            report(listedOne ? kLineListFolders : kLineTestEntry, error, v);
        }
        return;
    }
    if (!probe.isFolder || !ShortEnough(v)) return;
    yield();
    // An entry that may not be entered stays where it is; only its subfolders are not
    // looked for.
    if (!MayEnter(v, probe)) return;

    listedOne = true;
    std::vector<DirectoryEntry> entries;
    try {
        DirectoryListing listing = ReadDirectory(v);
        if (!entered_.insert({listing.identity.device, listing.identity.inode}).second) {
            // Reached again through a link: its files are listed once, where it was
            // first found.
            RemoveFirst(folders, v, k);
            return;
        }
        entries = std::move(listing.entries);
    } catch (...) {
        const AppError error = CurrentError();
        if (IsDeniedOrVanished(error)) {
            RemoveFirst(folders, v, k);
            if (callbacks_.onDenied && error.is(ErrorCode::PermissionDenied)) {
                callbacks_.onDenied(error, v.chopped(1));
            }
        } else {
            report(kLineListFolders, error, v);
        }
        return;
    }

    std::vector<ListedFile> files;
    files.reserve(entries.size());
    for (DirectoryEntry& entry : entries) {
        if (entry.kind == DirectoryEntry::Kind::File) {
            files.push_back({std::move(entry.name), entry.attributes});
            continue;
        }
        yield();
        const QString& name = entry.name;
        if (name.size() >= kMaxNameLength || HasUnsafeCharacters(name) || name.contains(u'?') ||
            name == u"." || name == u"..") {
            continue;
        }
        const QString subfolder = v + name + kSep;
        probed_.insert(subfolder, FolderProbe{true, entry.attributes});
        found << subfolder;
    }
    files_.emplace(v.chopped(1), std::move(files));
}

void FolderWalk::appendAccepted(QStringList& folders, const QStringList& found) {
    for (const QString& w : found) {
        try {
            const auto known = probed_.constFind(w);
            const FolderProbe probe = known != probed_.cend() ? *known : Probe(w);
            if (!probe.isFolder) continue;
            yield();
            if (MayEnter(w, probe)) folders << w;
        } catch (const Abandoned&) {
            throw;
        } catch (...) {
            report(kLineAddDeeper, CurrentError(), w);
        }
    }
}

std::vector<ListedFile> FolderWalk::listFiles(const QString& folder, const QString& pattern) {
    if (!wildcard_ || wildcardText_ != pattern) {
        wildcard_.emplace(pattern);
        wildcardText_ = pattern;
    }
    const WildcardPattern& wildcard = *wildcard_;
    std::vector<ListedFile> result;
    const auto known = files_.find(folder);
    if (known != files_.end()) {
        // A folder's files are listed from the walk's read once.
        std::vector<ListedFile> files = std::move(known.value());
        files_.erase(known);
        std::erase_if(files, [&](const ListedFile& file) { return !wildcard.matches(file.name); });
        return files;
    }
    const DirectoryListing listing = ReadDirectory(folder);
    for (const DirectoryEntry& entry : listing.entries) {
        if (entry.kind == DirectoryEntry::Kind::File && wildcard.matches(entry.name)) {
            result.push_back({entry.name, entry.attributes});
        }
    }
    return result;
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern) {
    const WildcardPattern wildcard(pattern);
    const DirectoryListing listing = ReadDirectory(folder);
    QStringList names;
    for (const DirectoryEntry& entry : listing.entries) {
        if (entry.kind == DirectoryEntry::Kind::File && wildcard.matches(entry.name)) {
            names << entry.name;
        }
    }
    return names;
}

void CollectFolderFiles(const QString& folder, const QString& pattern,
                        const FolderWalkCallbacks& callbacks, const CollectSteps& steps) {
    FolderWalk walk(callbacks);
    // Hands over the files of one folder of the collection.
    auto handOver = [&](const QString& entry) {
        const QString path = entry.chopped(1);
        std::vector<ListedFile> files;
        try {
            files = walk.listFiles(path, pattern);
        } catch (...) {
            const AppError error = CurrentError();
            if (steps.onListFailure) {
                steps.onListFailure(error, path);
            } else if (callbacks.onDenied && error.is(ErrorCode::PermissionDenied)) {
                callbacks.onDenied(error, path);
            } else if (!IsDeniedOrVanished(error)) {
                // Gone or closed since the walk read it: left out like the folders the walk
                // drops; anything else is told.
                Report(callbacks, kLineListFiles, error, path);
            }
        }
        // A name holds no separator, so normalising the folder part once normalises every
        // path of the folder.
        const QString prefix = NormalizeBackslashes(path + kSep);
        for (const ListedFile& file : files) {
            if (!ImportTakesFile(file)) continue;
            QString full;
            full.reserve(prefix.size() + file.name.size());
            full.append(prefix).append(file.name);
            steps.take(std::move(full));
        }
        if (steps.folderDone) steps.folderDone();
        // Like the walk, the listing lets the message loop run once per folder.
        if (callbacks.yield) callbacks.yield();
    };

    // The walk goes level by level; a folder's files are handed over as soon as the walk has
    // read the folder and it stays in the collection. The order is that of the whole
    // collection (breadth first), and the first files come while the deeper levels are still
    // being read. The root folder, which already ends in the separator, gets a second one;
    // the paths are normalised when they are listed.
    QStringList level{folder + kSep};
    while (!level.isEmpty()) {
        qsizetype handed = 0;
        auto settled = [&](qsizetype count) {
            while (handed < count) handOver(level[handed++]);
        };
        const QStringList found = walk.readLevel(level, settled);
        settled(level.size());
        QStringList next;
        walk.appendAccepted(next, found);
        level = std::move(next);
    }
}

QStringList CollectFolderFiles(const QString& folder, const QString& pattern,
                               const FolderWalkCallbacks& callbacks) {
    QStringList paths;
    CollectSteps steps;
    steps.take = [&paths](QString path) { paths << std::move(path); };
    CollectFolderFiles(folder, pattern, callbacks, steps);
    return paths;
}

bool FileCanBeOpened(const QString& path) {
    if (path.isEmpty()) return false;
    const int fd = open(NativePath(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return file;
}

bool HasUnsafeCharacters(const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        if (c < 32 || c == 63 || (c >= 127 && c <= 159)) return true;
    }
    return false;
}

bool WalkRefusesFolder(int attributes, bool isRoot) {
    if (isRoot) return false;
    constexpr int kHiddenSystemFolder =
        attribute::kDirectory | attribute::kSystem | attribute::kHidden;               // 22
    constexpr int kHiddenSystemLink = kHiddenSystemFolder | attribute::kReparsePoint;  // 1046
    return attributes == kHiddenSystemFolder || attributes == kHiddenSystemLink;
}

bool ImportTakesFile(const ListedFile& file) {
    constexpr int kHiddenArchive = attribute::kHidden | attribute::kArchive;  // 34
    return !file.name.startsWith(u'~') && file.attributes != kHiddenArchive;
}

}  // namespace fw
