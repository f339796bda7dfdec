#include "filelist/samples.h"

namespace fw {

void SaveSampleList(const QString& /*programFolder*/) {
    // Not yet: the samples folder is not shipped.
}

}  // namespace fw
