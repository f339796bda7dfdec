/*
 * Gives the BMP reader its bytes either from a file, with positioned reads, or from a QByteArray
 * in memory, and opens a file into such an input. Both inputs check up front with Fits that a
 * request lies within the size fixed when they were made, so a read that comes back short
 * afterwards means the file shrank. FileInput owns its descriptor and closes it when destroyed;
 * its hints go to posix_fadvise, while the memory input keeps the base class's do-nothing hints.
 */
#include "convert/bmpinput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/filenames.h"

namespace fw {

namespace {

// Parts of a read handed to the system at once.
constexpr int kBatchParts = 64;

// True when the bytes of `parts` from `offset` on lie within `size` bytes.
bool Fits(std::uint64_t offset, std::span<const ReadPart> parts, std::uint64_t size) {
    // Checked first so that `size - offset` below cannot wrap.
    if (offset > size) return false;
    std::uint64_t left = size - offset;
    for (const ReadPart& part : parts) {
        // With size 100, offset 90 and parts of 6 and 6: 6 fits and leaves 4, the second 6 does
        // not, so false.
        if (part.bytes > left) return false;
        left -= part.bytes;
    }
    return true;
}

class FileInput final : public BmpInput {
  public:
    FileInput(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileInput() override { ::close(fd_); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    std::uint64_t size() const override { return size_; }

    PictureError readParts(std::uint64_t offset, std::span<const ReadPart> parts) override {
        if (!Fits(offset, parts, size_)) return PictureError::Truncated;
        // preadv in batches; a read cut short goes on from where it stopped.
        std::size_t part = 0;  // the first part not yet filled ...
        std::size_t done = 0;  // ... and how much of it is
        for (;;) {
            while (part < parts.size() && done == parts[part].bytes) ++part, done = 0;
            if (part == parts.size()) return PictureError::None;
            iovec batch[kBatchParts];
            int count = 0;
            // At most kBatchParts parts per call; the rest go in the next pass, from the advanced
            // offset.
            for (std::size_t i = part; i < parts.size() && count < kBatchParts; ++i) {
                const std::size_t skip = i == part ? done : 0;
                batch[count++] = {static_cast<char*>(parts[i].buffer) + skip,
                                  parts[i].bytes - skip};
            }
            const ssize_t got = ::preadv(fd_, batch, count, static_cast<off_t>(offset));
            if (got < 0) {
                // An interrupted read is tried again with the same batch and offset.
                if (errno == EINTR) continue;
                return PictureError::ReadFailed;
            }
            if (got == 0) return PictureError::Truncated;  // the file shrank after we opened it
            offset += static_cast<std::uint64_t>(got);
            // Hands the bytes read to the parts in order: parts of 10 and 20 with 15 read fill the
            // first (part 1, done 0), then 5 of the second (done 5), and the next batch begins 5
            // bytes into it.
            for (auto left = static_cast<std::size_t>(got); left > 0;) {
                const std::size_t step = std::min(left, parts[part].bytes - done);
                left -= step;
                done += step;
                if (done == parts[part].bytes) ++part, done = 0;
            }
        }
    }

    void willNeed(std::uint64_t offset, std::uint64_t count) override {
        ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(count),
                        POSIX_FADV_WILLNEED);
    }

    void readingOnce(bool forward) override {
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_NOREUSE);
        if (forward) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }

  private:
    int fd_;
    std::uint64_t size_;
};

class MemoryInput final : public BmpInput {
  public:
    explicit MemoryInput(QByteArray bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t size() const override { return static_cast<std::uint64_t>(bytes_.size()); }

    PictureError readParts(std::uint64_t offset, std::span<const ReadPart> parts) override {
        if (!Fits(offset, parts, size())) return PictureError::Truncated;
        for (const ReadPart& part : parts) {
            // A part of zero bytes is passed over without touching its buffer.
            if (part.bytes > 0) std::memcpy(part.buffer, bytes_.constData() + offset, part.bytes);
            offset += part.bytes;
        }
        return PictureError::None;
    }

  private:
    QByteArray bytes_;
};

}  // namespace

// Errors of the path map to NotFound and those of permission to AccessDenied; any other error is
// ReadFailed.
PictureError PictureErrorFromOpen(int osError) {
    switch (osError) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return PictureError::NotFound;
        case EACCES:
        case EPERM:
            return PictureError::AccessDenied;
        case ENOMEM:
            return PictureError::OutOfMemory;
        case EMFILE:
        case ENFILE:
            return PictureError::TooManyOpenFiles;
        default:
            return PictureError::ReadFailed;
    }
}

std::unique_ptr<BmpInput> OpenBmpFileInput(const QString& path, PictureError& error) {
    const QByteArray name = NativePath(path);
    int fd;
    do {
        // Not blocking: a pipe's open would wait for a writer.
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = PictureErrorFromOpen(errno);
        return nullptr;
    }
    // The size taken here is the one every later read is checked against.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        error = PictureError::ReadFailed;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {  // a folder, a pipe or a device is no picture file
        ::close(fd);
        error = PictureError::Unsupported;
        return nullptr;
    }
    error = PictureError::None;
    return std::make_unique<FileInput>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<BmpInput> MakeBmpMemoryInput(QByteArray bytes) {
    return std::make_unique<MemoryInput>(std::move(bytes));
}

}  // namespace fw
