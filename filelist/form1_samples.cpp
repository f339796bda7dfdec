#include "app/errorreport.h"
#include "app/form1.h"
#include "filelist/samples.h"

namespace fw {

// "Load Sample/Example Files": adds the recorded sample files and offers to show their folder.
void Form1::PushButton6_Click() {
    GuardedHandler guard(desktop_, location::kLoadSamples);
    guard.step(100, [&] { LoadSampleFiles(*ListView1, desktop_, programFolder_); });
}

}  // namespace fw
