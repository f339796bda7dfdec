#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "convert/picture.h"

namespace fw {

// Where one part of a read goes.
struct ReadPart {
    void* buffer;
    std::size_t bytes;
};

// Where the BMP reader takes its bytes from: a file read with positioned reads, or bytes in
// memory (tests and the fuzz target). Never a memory map: a file cut short by someone else while
// we read gives a failed read, not a SIGBUS.
class BmpInput {
  public:
    virtual ~BmpInput() = default;
    // The size in bytes, fixed when the input was opened.
    virtual std::uint64_t size() const = 0;
    // Reads the bytes from `offset` on into `parts`, filling each in turn: one read that puts
    // the rows of a file straight where they belong. None on success; Truncated when the bytes
    // are not there (any more); ReadFailed when the operating system refused the read.
    virtual PictureError readParts(std::uint64_t offset, std::span<const ReadPart> parts) = 0;
    // Reads exactly `count` bytes at `offset` into `buffer`, as readParts.
    PictureError readAt(std::uint64_t offset, void* buffer, std::size_t count) {
        const ReadPart part{buffer, count};
        return readParts(offset, {&part, 1});
    }

    // Hints for a file on a disk; bytes in memory ignore them. The bytes at `offset` will be
    // read soon: start fetching them now, without waiting.
    virtual void willNeed(std::uint64_t offset, std::uint64_t count) { (void)offset, (void)count; }
    // The bytes are read once; `forward` when front to back, which deserves a larger readahead.
    virtual void readingOnce(bool forward) { (void)forward; }
};

// What a failed open of a picture file means, from the operating system's error number.
PictureError PictureErrorFromOpen(int osError);

// Opens a regular file for reading. Null on failure, with `error` set to NotFound,
// AccessDenied, Unsupported (not a regular file) or ReadFailed.
std::unique_ptr<BmpInput> OpenBmpFileInput(const QString& path, PictureError& error);

// Bytes in memory. QByteArray::fromRawData gives an input that does not copy.
std::unique_ptr<BmpInput> MakeBmpMemoryInput(QByteArray bytes);

}  // namespace fw
