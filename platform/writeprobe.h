#pragma once

#include <QString>

#include "platform/atomicfile.h"

namespace fw {

// Why a file could not be written.
struct WriteProbe {
    AtomicFileError error = AtomicFileError::None;
    int osError = 0;  // the operating system's error number; 0 when there is none
};

// Tries what writing `size` bytes in place of the file at `path` takes (the target checked, a
// temporary file of that size made beside it) and keeps nothing: the target and its folder
// stay as they were. Tells why it failed, or None when everything worked.
WriteProbe ProbeWrite(const QString& path, qint64 size);

}  // namespace fw
