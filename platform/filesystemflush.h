#pragma once

#include <sys/types.h>

#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "platform/atomicfile.h"

namespace fw {

// Puts every file that a run writes on the disk with one flush per file system at the end of
// the run (syncfs), instead of one per file: a flush of each file costs a disk cache flush per
// file, which on a batch of small files takes longer than writing them. The writer starts each
// file's write-back as soon as it is complete (platform/atomicfile.h), so that the flush at the
// end waits only for the last files.
//
// The flush goes through a file the run wrote, still open: a descriptor that is known to work
// on that file system, whatever the folder's permissions (one that may be written but not
// read cannot be opened to flush through). syncfs reports the write-back failures since its
// descriptor was opened, so the first file begun on each file system is the one kept: a
// failure of any file written there is reported. Not thread-safe: one thread notes and
// flushes.
class FileSystemFlush {
  public:
    // Notes a file the run wrote; `folder` names where it is, for the report of a failure.
    void note(std::shared_ptr<const WrittenFile> file, const QString& folder);

    struct Failure {
        QString folder;  // a folder on the file system that could not be flushed
        int osError;
    };
    // Flushes every file system noted since the last flush; the ones that failed.
    std::vector<Failure> flush();

  private:
    struct Noted {
        std::shared_ptr<const WrittenFile> file;
        QString folder;
    };
    std::map<dev_t, Noted> noted_;
};

}  // namespace fw
