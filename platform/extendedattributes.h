#pragma once

#include <string>

namespace fw {

// Makes the extended attributes of the open file `to` those of the file at `from` (a link at
// the end of `from` is not followed): each of `from`'s is set on `to` (its ACL among them, the
// attribute system.posix_acl_access), and those that `to` has and `from` lacks (an ACL it
// inherited from its folder) are removed. Returns 0, or the operating system's error number
// of the first step that failed, with `problem` naming the attribute it concerned.
int CopyExtendedAttributes(const std::string& from, int to, std::string& problem);

}  // namespace fw
