#pragma once

// Makes a file immutable for as long as the object lives: it can be read, but not changed,
// replaced or removed, not even by the super-user (the one way to have a file that a test
// running as root cannot write). Not every file system knows the flag: check made().
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QString>

namespace fw::test {

class ImmutableFile {
  public:
    explicit ImmutableFile(const QString& path) : path_(path) { made_ = set(true); }
    ~ImmutableFile() {
        if (made_) set(false);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool made() const { return made_; }

  private:
    bool set(bool immutable) {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString path_;
    bool made_ = false;
};

}  // namespace fw::test
