#pragma once

#include <QChar>
#include <QString>

namespace fw {

// How a path is written: the native form uses "/" and a path keeps exactly one leading
// separator; the Windows form uses "\" and a path that begins with "\" keeps exactly two, as
// a network path does. Every text helper works on both, so that the same rules hold for both.
struct PathStyle {
    QChar separator;
    int leadingSeparators;

    static constexpr PathStyle posix() { return {QChar(u'/'), 1}; }
    static constexpr PathStyle windows() { return {QChar(u'\\'), 2}; }
    static constexpr PathStyle native() { return posix(); }
};

inline constexpr QChar kSep = PathStyle::native().separator;

// The user's desktop folder followed by the separator. Throws the invalid-argument error
// when there is no desktop folder.
QString GetDesktopFolder();

// Where results go when the user has chosen nothing yet, followed by the separator: the
// desktop folder when it exists, else the home folder. Never a folder that does not exist:
// throws the invalid-argument error when neither does.
QString DefaultOutputFolder();

// True when the file or folder exists (its last-change time can be read).
bool FileExists(const QString& path);
// True when the path is an existing folder.
bool IsFolder(const QString& path);

// "a/b.bmp" -> "a/"; "" when there is no separator.
QString GetFolderPart(const QString& path, PathStyle style = PathStyle::native());
// "a/b.bmp" -> "b.bmp"; the whole text when there is no separator.
QString GetFileNamePart(const QString& path, PathStyle style = PathStyle::native());
// Drops the text from the last "." on, unless that dot is the first character.
QString StripExtension(const QString& name);
// Collapses doubled separators in one left-to-right pass (pairs do not overlap); a path that
// begins with separators keeps the style's number of leading separators.
QString NormalizeBackslashes(const QString& path, PathStyle style = PathStyle::native());

}  // namespace fw
