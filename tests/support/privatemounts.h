#pragma once

// File systems mounted for one test, in a mount namespace of the test program's own, so that
// nothing outside it ever sees them. Needs root; a test skips where that is not available.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <QString>

namespace fw::test {

// Moves the calling thread, and the threads and processes it starts from now on, into a
// mount namespace of its own in which nothing propagates back. Empty on success, else why not.
inline QString EnterPrivateMountNamespace() {
    if (::geteuid() != 0) return QStringLiteral("needs root");
    if (::unshare(CLONE_NEWNS) != 0) return QStringLiteral("no mount namespace can be made here");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return QStringLiteral("the mounts cannot be made private");
    }
    return {};
}

// A mount that is taken away with the object.
class Mounted {
  public:
    Mounted(const QString& source, const QString& target, const char* type, unsigned long flags,
            const char* options = nullptr)
        : target_(target) {
        mounted_ = ::mount(QFile::encodeName(source).constData(),
                           QFile::encodeName(target).constData(), type, flags, options) == 0;
    }
    ~Mounted() {
        if (mounted_) ::umount2(QFile::encodeName(target_).constData(), MNT_DETACH);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    bool mounted() const { return mounted_; }

  private:
    QString target_;
    bool mounted_ = false;
};

}  // namespace fw::test
