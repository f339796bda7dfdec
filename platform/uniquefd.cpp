/*
 * Closes any descriptor held before it takes the new one.
 */
#include "platform/uniquefd.h"

#include <unistd.h>

namespace fw {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace fw
