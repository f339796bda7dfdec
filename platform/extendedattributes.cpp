#include "platform/extendedattributes.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace fw {

namespace {

// The names of a list as listxattr gives it: each ends with a NUL.
std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    for (std::size_t begin = 0; begin < list.size();) {
        const std::size_t end = list.find('\0', begin);
        names.push_back(list.substr(begin, end - begin));
        begin = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

// Calls `read(buffer, size)` (a listxattr or getxattr) until the buffer holds the whole
// answer, which may grow between the calls. Empty with errno set on failure; a file system
// without extended attributes has none.
template <typename Read>
bool ReadWhole(Read read, std::string& value) {
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            if (errno != ENOTSUP) return false;
            value.clear();
            return true;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = read(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

}  // namespace

int CopyExtendedAttributes(const std::string& from, int to, std::string& problem) {
    std::string fromList;
    std::string toList;
    if (!ReadWhole([&](char* b, std::size_t n) { return ::llistxattr(from.c_str(), b, n); },
                   fromList) ||
        !ReadWhole([&](char* b, std::size_t n) { return ::flistxattr(to, b, n); }, toList)) {
        return errno;
    }
    const std::vector<std::string> wanted = SplitNames(fromList);
    for (const std::string& name : SplitNames(toList)) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            problem = name;
            return errno;
        }
    }
    for (const std::string& name : wanted) {
        std::string value;
        const bool read = ReadWhole(
            [&](char* b, std::size_t n) { return ::lgetxattr(from.c_str(), name.c_str(), b, n); },
            value);
        if (!read && errno == ENODATA) continue;  // removed meanwhile
        if (!read || ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            problem = name;
            return errno;
        }
    }
    return 0;
}

}  // namespace fw
