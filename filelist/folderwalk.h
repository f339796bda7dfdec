#pragma once

#include <QString>
#include <QStringList>

namespace fw {

// The names (without folder) of the files in `folder` that match the wildcard `pattern`
// (case-insensitive; "*" any run, "?" any one character, "*.*" every name) and can be
// opened, in a stable order. Folders are not listed.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);

// Every file an import takes from the tree below `folder`: the folder itself, then its
// accepted subfolders breadth first; in each, the files matching `pattern` whose names do not
// begin with "~" and that are not hidden archive files. Full, normalised paths.
QStringList CollectFolderFiles(const QString& folder, const QString& pattern);

}  // namespace fw
