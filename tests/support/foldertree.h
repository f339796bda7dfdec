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
// A mode other than 0 is applied with chmod after the entry is made. A character from U+DC80
// to U+DCFF stands for the byte 0x80 to 0xFF of a name that is not UTF-8 (see TreeBytes).
struct TreeEntry {
    QString path;
    mode_t mode = 0;
};

// The bytes of a path: each character from U+DC80 to U+DCFF (outside a surrogate pair) is the
// byte 0x80 to 0xFF of a name that is not UTF-8, as the program reads such names; the rest is
// UTF-8. Written out here rather than taken from the program, so that the tests do not check
// the program's conversion against itself. Qt's file classes cannot make such names.
inline QByteArray TreeBytes(const QString& path) {
    QByteArray bytes;
    QString run;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            run += path[i];
            run += path[++i];
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            bytes += run.toUtf8();
            run.clear();
            bytes += char(c - 0xDC00);
        } else {
            run += path[i];
        }
    }
    return bytes + run.toUtf8();
}

// Makes the folder and the folders above it.
inline void MakeTreeFolder(const QByteArray& path) {
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        ::mkdir(path.left(slash).constData(), 0777);
    }
    ::mkdir(path.constData(), 0777);
}

// Writes a file (and the folders above it) with the given contents. True on success.
inline bool WriteTreeFile(const QString& path, const QByteArray& contents = {}) {
    const QByteArray native = TreeBytes(path);
    MakeTreeFolder(native.left(native.lastIndexOf('/')));
    const int fd = ::open(native.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written =
        ::write(fd, contents.constData(), size_t(contents.size())) == ssize_t(contents.size());
    return ::close(fd) == 0 && written;
}

// The contents of a file, empty when it cannot be read.
inline QByteArray ReadTreeFile(const QString& path) {
    QByteArray contents;
    const int fd = ::open(TreeBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return contents;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) contents.append(buffer, got);
    ::close(fd);
    return contents;
}

// True when there is an entry of any kind at the path (a dangling link too).
inline bool TreeHas(const QString& path) {
    struct stat st {};
    return ::lstat(TreeBytes(path).constData(), &st) == 0;
}

// Creates the entries below `root`, in order (parents first).
inline void MakeTree(const QString& root, const std::vector<TreeEntry>& entries) {
    for (const TreeEntry& e : entries) {
        const QString full = root + u'/' + e.path;
        if (e.path.endsWith(u'/')) {
            MakeTreeFolder(TreeBytes(full));
        } else {
            WriteTreeFile(full);
        }
        if (e.mode != 0) ::chmod(TreeBytes(full).constData(), e.mode);
    }
}

// `root` + "/" + each relative path.
inline QStringList Under(const QString& root, const QStringList& relative) {
    QStringList out;
    for (const QString& r : relative) out << root + u'/' + r;
    return out;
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
    // A stand-in for a stray byte of a file name (U+DC80 + byte) shows as that byte, "\xE9".
    *os << '"';
    QString run;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate())) {
            *os << run.toStdString() << "\\x"
                << QString::number(c - 0xDC00, 16).toUpper().toStdString();
            run.clear();
        } else {
            run += text[i];
        }
    }
    *os << run.toStdString() << '"';
}
