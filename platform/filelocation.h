#pragma once

#include <string>

#include "platform/uniquefd.h"

namespace fw {

// Where a path leads: the folder that holds the file it names, open, and the file's name in it.
//
// The path is walked one name at a time, as the kernel walks it, and each symbolic link on the
// way (in the folders or at the end) is followed only where the kernel follows it when
// fs.protected_symlinks is on, whatever that setting is here: in a folder that is sticky and
// world-writable (as /tmp), only a link owned by the folder's owner or by the one running the
// program. A link that another user planted there is not followed, so it cannot make the
// program replace a file that user may not touch. ".." goes where the file system goes, also
// after a link.
struct FileLocation {
    UniqueFd folder;  // O_PATH; the folder the last name was looked up in
    // The last name: an existing file's name (never a symbolic link that was followed), a name
    // that does not exist yet, or "." or ".." when the path names a folder itself.
    std::string name;
    // The folder's own name in its parent, as the walk entered it; empty when not known (the
    // root, or a folder reached by "..").
    std::string folderName;
    // The last name was reached through a symbolic link (one that leads nowhere, when error is
    // ENOENT or the name does not exist).
    bool throughLink = false;
    // 0, or why the walk stopped: the operating system's error number, or EACCES with
    // `refusedLink` set for a link that was not followed.
    int error = 0;
    std::string refusedLink;  // that link's name, in `folder`
};

FileLocation LocateFile(const std::string& path);

}  // namespace fw
