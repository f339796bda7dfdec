#pragma once

#include <QString>

namespace fw {

// Records the sample files beside the program, scrambled, under "Snapshot".
void SaveSampleList(const QString& programFolder);

}  // namespace fw
