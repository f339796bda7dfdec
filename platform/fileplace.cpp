/*
 * Turns a path into a key that is equal for paths that name the same place. It locates the path's
 * folder with LocateFile and keys the place by that folder's device and inode plus the decoded
 * name. The name's case is folded only when the folder is found to fold case. FolderFoldsCase asks
 * the folder itself, in order: its casefold flag, then whether the other-case spelling of a given
 * name, of a listed name, or of the folder's own name leads to the same inode. FilePlaces caches
 * each folder's answer in folds_, and a path whose folder cannot be reached falls back to a
 * "?"-prefixed cleaned text key.
 */
#include "platform/fileplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <optional>

#include "platform/filelocation.h"
#include "platform/filenames.h"

namespace fw {

namespace {

// How many of a folder's names are tried when the first ones have no letter to turn round.
constexpr int kNamesAsked = 64;

// The name with the case of its ASCII letters turned round; empty when it has none.
std::string OtherCase(const std::string& name) {
    std::string other = name;
    bool changed = false;
    // Only ASCII letters are swapped, so "Ab1" gives "aB1", while "123" or a name made only of
    // non-ASCII letters gives an empty string, which callers read as no answer.
    for (char& c : other) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
            changed = true;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
            changed = true;
        }
    }
    return changed ? other : std::string();
}

// Whether `name` in `folder` and its other-case spelling lead to one file: nothing when `name`
// is not there, has no letter, or the other spelling cannot be looked up.
std::optional<bool> OneFileInBothCases(int folder, const std::string& name) {
    const std::string other = OtherCase(name);
    if (other.empty()) return std::nullopt;
    struct stat st {};
    struct stat otherSt {};
    // AT_SYMLINK_NOFOLLOW compares the names' own entries, so a symbolic link is never taken for
    // the file it points to.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (::fstatat(folder, other.c_str(), &otherSt, AT_SYMLINK_NOFOLLOW) != 0) {
        // The name exists but its other spelling does not, so the folder tells case apart; any
        // other error, such as EACCES, gives no answer.
        if (errno == ENOENT) return false;
        return std::nullopt;
    }
    // Both spellings exist: the same device and inode means the folder folds, and two distinct
    // files prove it is case-sensitive.
    return st.st_dev == otherSt.st_dev && st.st_ino == otherSt.st_ino;
}

FileIdentity IdentityOf(const struct stat& st) {
    FileIdentity identity;
    identity.known = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    return identity;
}

QString FolderKey(const struct stat& st) {
    return QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino);
}

}  // namespace

bool FolderFoldsCase(int folder, const std::string& name, const std::string& folderName) {
    // One descriptor serves both the flag query and the listing; if it cannot be opened, both of
    // those tests are skipped.
    UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (listing) {
        int flags = 0;
        // A missing flag or a failed ioctl proves nothing, so only a set flag ends the search
        // here.
        if (::ioctl(listing.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) {
            return true;
        }
    }
    if (const auto answer = OneFileInBothCases(folder, name)) return *answer;
    if (listing) {
        // fdopendir takes over the descriptor, hence release(); closedir then closes it.
        if (DIR* dir = ::fdopendir(listing.release())) {
            std::optional<bool> answer;
            int asked = 0;
            // Stops at the first name that gives an answer or after kNamesAsked counted names; "."
            // and ".." are skipped without being counted.
            for (dirent* entry; !answer && asked < kNamesAsked && (entry = ::readdir(dir));) {
                const std::string entryName = entry->d_name;
                if (entryName == "." || entryName == "..") continue;
                ++asked;
                answer = OneFileInBothCases(folder, entryName);
            }
            ::closedir(dir);
            if (answer) return *answer;
        }
    }
    if (!folderName.empty()) {
        UniqueFd parent(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat self {};
        struct stat above {};
        // Only on one device: across a mount point, the parent's behaviour says nothing about this
        // folder.
        if (parent && ::fstat(folder, &self) == 0 && ::fstat(parent.get(), &above) == 0 &&
            self.st_dev == above.st_dev) {
            if (const auto answer = OneFileInBothCases(parent.get(), folderName)) return *answer;
        }
    }
    return true;
}

QString FoldedName(const QString& name) {
    // Decomposition comes first, so a precomposed "é" and an "e" followed by a combining accent
    // fold to the same text.
    return name.normalized(QString::NormalizationForm_D).toCaseFolded();
}

bool FilePlaces::folds(int folder, const struct stat& folderStat, const std::string& name,
                       const std::string& folderName) {
    // Keyed by the folder's device and inode, so every spelling of one folder shares one cached
    // answer; the `name` of the first call decides it.
    const auto key = std::make_pair(folderStat.st_dev, folderStat.st_ino);
    const auto known = folds_.find(key);
    if (known != folds_.end()) return known->second;
    const bool fold = FolderFoldsCase(folder, name, folderName);
    folds_.emplace(key, fold);
    return fold;
}

FilePlace FilePlaces::placeOf(const QString& path) {
    FilePlace place;
    const QString absolute = AbsolutePath(path);
    const FileLocation location = LocateFile(NativePath(absolute).toStdString());
    struct stat folder {};
    // An error that comes with a refused link still goes on, keyed by the located folder and name,
    // as long as that folder can be stat'ed.
    if ((location.error != 0 && location.refusedLink.empty()) ||
        ::fstat(location.folder.get(), &folder) != 0) {
        // Leads nowhere (a folder on the way is missing): keyed by its text.
        place.key = QStringLiteral("?") + QDir::cleanPath(absolute);
        return place;
    }
    struct stat st {};
    if (location.name == "." || location.name == "..") {
        // Names a folder rather than a file in one: that folder's own identity.
        if (::fstatat(location.folder.get(), location.name.c_str(), &st, 0) != 0) {
            place.key = QStringLiteral("?") + QDir::cleanPath(absolute);
            return place;
        }
        place.key = FolderKey(st);
        place.identity = IdentityOf(st);
        return place;
    }
    // A missing file or a symbolic link at the end leaves identity unset, so only the key can make
    // two such places equal.
    if (::fstatat(location.folder.get(), location.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(st.st_mode)) {
        place.identity = IdentityOf(st);
    }
    QString name = DecodeFileName(QByteArray::fromStdString(location.name));
    if (folds(location.folder.get(), folder, location.name, location.folderName)) {
        name = FoldedName(name);
    }
    // Example: a folder with device 2049 and inode 131 that folds case, and the name "Photo.BMP",
    // give the key "2049:131/photo.bmp".
    place.key = FolderKey(folder) + u'/' + name;
    return place;
}

}  // namespace fw
