/*
 * Path helpers of two kinds. The folder lookups ask QStandardPaths for a location and check that
 * it exists through stat on the native encoded path. The text helpers split, trim and normalize
 * paths by a PathStyle's separator without touching the file system, so Windows-form paths follow
 * the same rules.
 */
#include "common/pathhelpers.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/apperror.h"
#include "platform/filenames.h"

namespace fw {

QString GetDesktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Only an empty location fails here; whether the folder exists is not checked.
    if (desktop.isEmpty()) throw AppError::invalidArgument();
    return desktop + kSep;
}

QString DefaultOutputFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (IsFolder(desktop)) return desktop + kSep;
    const QString home = QDir::homePath();
    // A home path that already ends in the separator, such as "/", is not doubled.
    if (IsFolder(home)) return home.endsWith(kSep) ? home : home + kSep;
    throw AppError::invalidArgument();
}

bool FileExists(const QString& path) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as not existing.
    return !path.isEmpty() && ::stat(NativePath(path).constData(), &st) == 0;
}

bool IsFolder(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(NativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString GetFolderPart(const QString& path, PathStyle style) {
    const qsizetype last = path.lastIndexOf(style.separator);
    // "a/b.bmp": the last separator is at 1, so left(2) gives "a/".
    return last < 0 ? QString() : path.left(last + 1);
}

QString GetFileNamePart(const QString& path, PathStyle style) {
    // With no separator, lastIndexOf gives -1, and mid(0) keeps the whole text.
    return path.mid(path.lastIndexOf(style.separator) + 1);
}

QString StripExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // Requiring dot >= 1 keeps ".profile" whole; "a.b.bmp" gives "a.b".
    return dot >= 1 ? name.left(dot) : name;
}

namespace {

QString CollapsePairs(QStringView text, QChar sep) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        // The second of each pair is skipped, and the scan goes on after it, so "a///b" gives
        // "a//b", not "a/b".
        if (text[i] == sep && i + 1 < text.size() && text[i + 1] == sep) ++i;
    }
    return out;
}

}  // namespace

QString NormalizeBackslashes(const QString& path, PathStyle style) {
    if (!path.startsWith(style.separator)) return CollapsePairs(path, style.separator);
    // The whole leading run is counted and replaced by the style's count: "///a" gives "/a", and
    // in Windows form a run of three backslashes before "srv" becomes two.
    qsizetype rest = 1;
    while (rest < path.size() && path[rest] == style.separator) ++rest;
    return QString(style.leadingSeparators, style.separator) +
           CollapsePairs(QStringView(path).mid(rest), style.separator);
}

}  // namespace fw
