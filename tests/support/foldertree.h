#pragma once

// Small folder trees for the folder-import and drop tests, made inside a QTemporaryDir.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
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

// Makes a file whose name is given as bytes below the folder `root` (a plain UTF-8 path): Qt's
// file classes cannot make a name that is not UTF-8. `name` may hold "/" for a folder made
// before. True on success.
inline bool MakeFileNamedBytes(const QString& root, const QByteArray& name,
                               const QByteArray& contents = {}) {
    const QByteArray path = QFile::encodeName(root) + '/' + name;
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written =
        ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    return ::close(fd) == 0 && written;
}

inline bool MakeFolderNamedBytes(const QString& root, const QByteArray& name) {
    return ::mkdir((QFile::encodeName(root) + '/' + name).constData(), 0755) == 0;
}

// A temporary folder that is removed with everything in it, names that are not UTF-8
// included (QTemporaryDir reads names through Qt's lossy decoding and leaves those behind).
class TemporaryDir : public QTemporaryDir {
  public:
    ~TemporaryDir() {
        if (!isValid()) return;
        ::nftw(
            QFile::encodeName(path()).constData(),
            [](const char* entry, const struct stat*, int kind, struct FTW* at) {
                if (at->level == 0) return 0;
                if (kind == FTW_DP) {
                    ::chmod(entry, 0700);
                    ::rmdir(entry);
                } else {
                    ::unlink(entry);
                }
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
};

}  // namespace fw::test

// Readable failure messages for texts and lists of texts.
static inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
