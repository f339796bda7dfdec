#pragma once

#include <QString>
#include <QStringView>
#include <optional>

struct stat;

namespace fw {

// File attribute bits, with the values the import rules compare against.
namespace attribute {
inline constexpr int kReadOnly = 1;         // the user may not write it
inline constexpr int kHidden = 2;           // the name begins with "."
inline constexpr int kSystem = 4;           // never set on this platform
inline constexpr int kDirectory = 16;       // a folder, or a link to one
inline constexpr int kArchive = 32;         // every regular file, or a link to one
inline constexpr int kReparsePoint = 1024;  // a symbolic link
}  // namespace attribute

// True for a name that counts as hidden: it begins with "." (but is not "." or "..").
bool IsHiddenName(QStringView name);

// True when the permission bits that apply to the effective user (owner, group or others)
// do not allow writing. Deliberately the bits alone: the administrator's power to write
// anyway does not make a file writable in the user's eyes.
bool IsReadOnlyMode(const struct stat& st);

// The attribute value of a file or folder: from the entry itself (lstat) and, for a symbolic
// link, from its target. `name` is the entry's own name (it decides "hidden").
int AttributesFromStat(QStringView name, const struct stat& entry, const struct stat* target);

// The attribute value of the file or folder at `path` (trailing separators ignored), or
// nothing when it cannot be read (missing, no access to its folder).
std::optional<int> ReadFileAttributes(const QString& path);

// The last part of a path, trailing separators ignored: "/a/b/" -> "b", "/" -> "".
QString LastPathPart(const QString& path);

}  // namespace fw
