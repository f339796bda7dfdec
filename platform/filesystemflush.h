#pragma once

#include <sys/types.h>

#include <QString>
#include <map>
#include <vector>

namespace fw {

// Puts every file that a run writes on the disk with one flush per file system at the end of
// the run (syncfs), instead of one per file: a flush of each file costs a disk cache flush per
// file, which on a batch of small files takes longer than writing them. The writer starts each
// file's writeback as soon as it is complete (platform/atomicfile.h), so that the flush at the
// end waits only for the last files.
//
// A file system is noted before anything is written to it: its folder stays open until the
// flush, so that a write-back failure in between is reported by the flush (syncfs reports the
// failures since the folder was opened). Not thread-safe: one thread notes and flushes.
class FileSystemFlush {
  public:
    FileSystemFlush() = default;
    ~FileSystemFlush();
    FileSystemFlush(const FileSystemFlush&) = delete;
    FileSystemFlush& operator=(const FileSystemFlush&) = delete;

    // Notes the file system of the folder that holds `path`. A folder that does not exist
    // holds nothing to flush.
    void note(const QString& path);

    struct Failure {
        QString folder;  // a folder on the file system that could not be flushed
        int osError;
    };
    // Flushes every file system noted since the last flush; the ones that failed.
    std::vector<Failure> flush();

  private:
    struct Noted {
        QString folder;
        int fd;  // -1: the folder could not be opened; the whole system is synced instead
    };
    std::map<dev_t, Noted> noted_;
};

}  // namespace fw
