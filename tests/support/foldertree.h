#pragma once

// Small folder trees for the folder-import and drop tests, made inside a QTemporaryDir.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

namespace fw::test {

// One entry of a tree: a path relative to the tree's root; a trailing "/" makes a folder.
// A mode other than 0 is applied with chmod after the entry is made.
struct TreeEntry {
    QString path;
    mode_t mode = 0;
};

// Creates the entries below `root`, in order (parents first).
inline void MakeTree(const QString& root, const std::vector<TreeEntry>& entries) {
    for (const TreeEntry& e : entries) {
        const QString full = root + u'/' + e.path;
        if (e.path.endsWith(u'/')) {
            QDir().mkpath(full);
        } else {
            QDir().mkpath(full.left(full.lastIndexOf(u'/')));
            QFile f(full);
            f.open(QIODevice::WriteOnly);
        }
        if (e.mode != 0) ::chmod(QFile::encodeName(full).constData(), e.mode);
    }
}

// `root` + "/" + each relative path.
inline QStringList Under(const QString& root, const QStringList& relative) {
    QStringList out;
    for (const QString& r : relative) out << root + u'/' + r;
    return out;
}

}  // namespace fw::test

// Readable failure messages for texts and lists of texts.
static inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
