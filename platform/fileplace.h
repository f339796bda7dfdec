#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QString>
#include <map>
#include <string>
#include <utility>

#include "platform/atomicfile.h"

namespace fw {

// Whether names that differ only in case name one file in the open folder `folder`, asked of
// the folder itself rather than guessed from its file system's type, so that one rule serves
// every file system (a FUSE mount over a case-sensitive one, a share, a camera card). The
// folder folds when it carries the casefold attribute, or when the other-case spelling of a
// name it holds leads to the same file: `name` first (a file that may be in it), then the
// first names it lists, then its own name (`folderName`, when known) in the folder above it
// on the same file system. When nothing there can be asked (an empty folder that may not be
// listed), it is taken to fold: that only refuses a second result whose name differs from an
// earlier one's in case alone, where the other answer could let one result replace another.
bool FolderFoldsCase(int folder, const std::string& name, const std::string& folderName);

// The name as a folding folder compares it: canonical decomposition, then Unicode case folding.
// Folds at least as much as any such file system does.
QString FoldedName(const QString& name);

// Where a path leads, for telling files apart.
struct FilePlace {
    // Equal for two paths that name the same place (see FilePlaces).
    QString key;
    // The file at that place, when there is one (links at the end followed as the key follows
    // them; never a symbolic link itself).
    FileIdentity identity;

    // True when the two name one file: the same place, or one file under two names (a hard
    // link, a name that differs in case only).
    bool sameFileAs(const FilePlace& other) const {
        return key == other.key || identity == other.identity;
    }
};

// Places whose keys are equal for two paths exactly when they name the same place, whatever
// their spelling: ".." and "." (resolved by the file system, not by text, so that ".." after a
// symbolic link goes where the system goes), doubled separators, a relative path, symbolic
// links to the folder or to the file itself (followed as platform/filelocation.h follows them,
// as the writer does), bind mounts, and names that differ only in case in a folder that folds
// case. A place is named by its folder's identity (device and inode) and its name in it, so a
// file that is not there yet has a key too. A path whose folder does not exist keys by its
// cleaned absolute text. The answer per folder is kept, so one object serves a run.
class FilePlaces {
  public:
    FilePlace placeOf(const QString& path);

  private:
    bool folds(int folder, const struct stat& folderStat, const std::string& name,
               const std::string& folderName);

    std::map<std::pair<dev_t, ino_t>, bool> folds_;
};

}  // namespace fw
