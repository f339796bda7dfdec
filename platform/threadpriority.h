#pragma once

namespace fw {

// Puts the calling thread behind the process's other threads when they compete for a core
// (a higher nice value, for this thread only). Nothing happens where the system refuses.
void LowerCurrentThreadPriority();

}  // namespace fw
