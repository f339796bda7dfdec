#pragma once

// File names and paths between the program's texts and the bytes of the operating system.
//
// A Linux file name is a string of bytes without "/" and NUL; most are UTF-8, but an old
// archive or a share written under another code page holds names that are not. Every such
// name must still lead back to its file, so the conversion is exact both ways:
//   - bytes to text: valid UTF-8 is decoded; each byte that is not part of a valid UTF-8
//     sequence becomes the lone surrogate U+DC80 + byte (U+DC80..U+DCFF), one per byte;
//   - text to bytes: those lone surrogates become their bytes again, everything else is
//     encoded as UTF-8.
// A byte string without NUL comes back from text exactly as it was. A lone surrogate outside
// U+DC80..U+DCFF, which no name decodes to, is encoded as U+FFFD; NativePath refuses a text
// that holds one.
//
// Every file system call of the program takes its path through NativePath, and every name
// read from the file system comes through DecodeFileName. Qt's own file classes (QFile,
// QFileInfo, QDir) encode paths their own, lossy way: they are not given paths that may hold
// such names; files for Qt's readers are opened here (OpenFileForReading).

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace fw {

// The text of a name or path as the file system spells it.
QString DecodeFileName(QByteArrayView bytes);

// The bytes the file system knows a name or path by.
QByteArray EncodeFileName(QStringView name);

// The bytes of a path for a system call: EncodeFileName, or an empty path (which every call
// refuses, ENOENT) for a text that names no file: one that holds U+0000, which would cut the
// path short, or a lone surrogate that no name decodes to.
QByteArray NativePath(QStringView path);

// The path made absolute against the current folder (read from the system, not through Qt),
// without any further change. An absolute path is returned as it is; an empty one, which
// names no file, stays empty.
QString AbsolutePath(const QString& path);

// The absolute path with every symbolic link, "." and ".." resolved (realpath), or an empty
// text when the path does not lead anywhere.
QString CanonicalPath(const QString& path);

// The local path of a file: URL, its percent-escapes taken as bytes (a file manager escapes
// each byte of a name that is not UTF-8 on its own: "%E9"). A URL with a host gives
// "//host/path", as Qt's toLocalFile() does. Empty for a URL that is not a file: URL.
QString PathFromFileUrl(const QUrl& url);

// The file: URL of a local path (QUrl::fromLocalFile), with the bytes of a name that is not
// UTF-8 escaped one by one, as a file manager does.
QUrl FileUrlFromPath(const QString& path);

// Opens the file at `path` for reading into `file` (which must be closed), for Qt's image
// readers and the like. Returns 0, or the operating system's error number; O_NONBLOCK keeps
// a named pipe from blocking the open.
int OpenFileForReading(QFile& file, const QString& path);

}  // namespace fw
