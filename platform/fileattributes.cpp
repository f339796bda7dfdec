/*
 * Builds the attribute bit set of a file from stat results. ReadFileAttributes trims trailing
 * separators, lstats the entry, stats a link's target, and hands the last path part to
 * AttributesFromStat, which takes the kind and write bits from the target when there is one.
 */
#include "platform/fileattributes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/filenames.h"

namespace fw {

namespace {

bool InUserGroups(gid_t gid) {
    if (gid == getegid()) return true;
    // Read once per process on the first call and kept, so later group changes go unseen.
    static const std::vector<gid_t> groups = [] {
        const int n = getgroups(0, nullptr);
        // A failed count (negative) leaves the list empty, so only the effective group matches.
        std::vector<gid_t> list(n > 0 ? n : 0);
        if (n > 0 && getgroups(n, list.data()) < 0) list.clear();
        return list;
    }();
    for (gid_t g : groups) {
        if (g == gid) return true;
    }
    return false;
}

QString WithoutTrailingSeparators(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/') --end;
    return path.left(end);
}

}  // namespace

bool IsHiddenName(QStringView name) {
    return name.startsWith(u'.') && name != u"." && name != u"..";
}

bool IsReadOnlyMode(const struct stat& st) {
    // The owner's bits decide alone, even when group or others may write.
    if (st.st_uid == geteuid()) return !(st.st_mode & S_IWUSR);
    if (InUserGroups(st.st_gid)) return !(st.st_mode & S_IWGRP);
    return !(st.st_mode & S_IWOTH);
}

int AttributesFromStat(QStringView name, const struct stat& entry, const struct stat* target) {
    int value = 0;
    // A dangling link has no target, so it is judged by the link's own mode: only kReparsePoint of
    // the kind bits.
    const struct stat& kind = S_ISLNK(entry.st_mode) && target ? *target : entry;
    if (S_ISLNK(entry.st_mode)) value |= attribute::kReparsePoint;
    if (S_ISDIR(kind.st_mode)) value |= attribute::kDirectory;
    if (S_ISREG(kind.st_mode)) value |= attribute::kArchive;
    if (IsHiddenName(name)) value |= attribute::kHidden;
    if (IsReadOnlyMode(kind)) value |= attribute::kReadOnly;
    return value;
}

std::optional<int> ReadFileAttributes(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const QByteArray native = NativePath(WithoutTrailingSeparators(path));
    struct stat entry {};
    if (lstat(native.constData(), &entry) != 0) return std::nullopt;
    struct stat target {};
    const bool haveTarget = S_ISLNK(entry.st_mode) && stat(native.constData(), &target) == 0;
    return AttributesFromStat(LastPathPart(path), entry, haveTarget ? &target : nullptr);
}

QString LastPathPart(const QString& path) {
    const QString trimmed = WithoutTrailingSeparators(path);
    if (trimmed == u"/") return QString();
    // Without a slash, lastIndexOf gives -1, so the whole text is kept: "a" gives "a".
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

}  // namespace fw
