#include "convert/bmpinput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/filenames.h"

namespace fw {

namespace {

class FileInput final : public BmpInput {
  public:
    FileInput(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileInput() override { ::close(fd_); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    std::uint64_t size() const override { return size_; }

    PictureError readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset > size_ || count > size_ - offset) return PictureError::Truncated;
        auto* out = static_cast<char*>(buffer);
        while (count > 0) {
            const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR) continue;
                return PictureError::ReadFailed;
            }
            if (got == 0) return PictureError::Truncated;  // the file shrank after we opened it
            out += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return PictureError::None;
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

    PictureError readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        const std::uint64_t total = size();
        if (offset > total || count > total - offset) return PictureError::Truncated;
        if (count > 0) std::memcpy(buffer, bytes_.constData() + offset, count);
        return PictureError::None;
    }

  private:
    QByteArray bytes_;
};

}  // namespace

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
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = PictureErrorFromOpen(errno);
        return nullptr;
    }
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
