#include "platform/filelocation.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace fw {

namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMostLinks = 40;

// Puts the names of `path` in front of those still to walk (which are kept last one first).
void PushNames(const std::string& path, std::vector<std::string>& pending) {
    std::size_t end = path.size();
    for (;;) {
        const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        pending.push_back(path.substr(begin, end - begin));
        if (slash == std::string::npos) return;
        end = slash;
        if (end == 0) return;  // the leading "/" itself: the walk starts at the root
    }
}

UniqueFd OpenStart(const std::string& path) {
    return UniqueFd(
        ::open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The folder of a path that crosses no symbolic link, in one call: the kernel walks it,
// refusing any link (openat2, Linux 5.6 and later). Nothing when that is not so, or cannot be
// told: the path is then walked a name at a time.
UniqueFd OpenFolderWithoutLinks(const std::string& folder) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return UniqueFd(
        static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how)));
}

std::string ReadLink(int folder, const std::string& name, off_t size) {
    std::string target(static_cast<std::size_t>(size > 0 ? size : 255) + 1, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (got < 0) return {};
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);  // the link changed meanwhile
    }
}

// True when a symbolic link with owner `linkOwner` in the open folder `folder` may be followed.
bool MayFollowLink(int folder, uid_t linkOwner) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return false;
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    return (st.st_mode & kShared) != kShared || linkOwner == ::geteuid() || linkOwner == st.st_uid;
}

}  // namespace

FileLocation LocateFile(const std::string& path) {
    FileLocation location;
    if (path.empty()) {
        location.error = ENOENT;
        return location;
    }
    std::vector<std::string> pending;  // the names still to walk, the next one last
    PushNames(path, pending);
    // Most paths cross no link: their folder is opened at once, and only the last name is
    // looked at here.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        UniqueFd folder = OpenFolderWithoutLinks(path.substr(0, slash));
        if (folder) {
            location.folder = std::move(folder);
            const std::string& folderName = pending.size() >= 2 ? pending[1] : std::string();
            if (folderName != "." && folderName != "..") location.folderName = folderName;
            pending.resize(1);
        } else if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) {
            // Met before any link: the walk would stop there too.
            location.error = errno;
            return location;
        }
    }
    if (!location.folder) location.folder = OpenStart(path);
    if (!location.folder) {
        location.error = errno;
        return location;
    }
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (name.empty() || name == ".") {
            if (last) location.name.assign(1, '.');
            continue;
        }
        struct stat st {};
        if (::fstatat(location.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            location.error = errno;
            if (errno == ENOENT && last) location.error = 0;  // a file not there yet
            location.name = std::move(name);
            return location;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMostLinks) {
                location.error = ELOOP;
                return location;
            }
            if (!MayFollowLink(location.folder.get(), st.st_uid)) {
                location.error = EACCES;
                location.refusedLink = name;
                location.name = std::move(name);
                return location;
            }
            const std::string target = ReadLink(location.folder.get(), name, st.st_size);
            if (target.empty()) {
                location.error = errno != 0 ? errno : ENOENT;
                return location;
            }
            if (last) location.throughLink = true;
            PushNames(target, pending);
            if (target[0] == '/') {
                location.folder = OpenStart(target);
                location.folderName.clear();
                if (!location.folder) {
                    location.error = errno;
                    return location;
                }
            }
            continue;
        }
        if (last) {
            location.name = std::move(name);
            return location;
        }
        if (!S_ISDIR(st.st_mode)) {
            location.error = ENOTDIR;
            return location;
        }
        UniqueFd next(::openat(location.folder.get(), name.c_str(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            location.error = errno;
            return location;
        }
        location.folder = std::move(next);
        location.folderName = name == ".." ? std::string() : std::move(name);
    }
    if (location.name.empty()) location.name.assign(1, '.');  // the path names a folder
    return location;
}

}  // namespace fw
