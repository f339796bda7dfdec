#include "platform/threadpriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fw {

namespace {

// How far behind: far enough that the scheduler lets a thread at the process's own priority
// run at once when it wakes, near enough that the lowered threads keep a fair share against
// the rest of the system.
constexpr int kNiceStep = 10;
constexpr int kLowestNice = 19;

}  // namespace

void LowerCurrentThreadPriority() {
    // On Linux the nice value belongs to the thread: PRIO_PROCESS with a thread's id reads and
    // sets it for that thread alone. The step is taken from where the thread stands, so a
    // program started with nice keeps its place among the others.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) return;
    ::setpriority(PRIO_PROCESS, thread, std::min(current + kNiceStep, kLowestNice));
}

}  // namespace fw
