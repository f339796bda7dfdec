#pragma once

// A folder seen through bindfs (FUSE) at another place, for the tests of file systems that
// have no unnamed temporaries or whose rules cannot be guessed from their type.
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace fw::test {

// A folder seen through bindfs at another place, for as long as it lives.
class BindfsMount {
  public:
    BindfsMount(const QString& source, const QString& mountPoint) : mountPoint_(mountPoint) {
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        if (bindfs.isEmpty()) {
            problem_ = QStringLiteral("bindfs is not installed");
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            problem_ = QStringLiteral("/dev/fuse cannot be opened");
            return;
        }
        QProcess mount;
        mount.start(bindfs, {source, mountPoint});
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0) {
            problem_ = QStringLiteral("bindfs could not mount a folder: ") +
                       QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
            return;
        }
        mounted_ = true;
    }
    ~BindfsMount() {
        if (!mounted_) return;
        if (QProcess::execute(QStringLiteral("fusermount"), {"-u", mountPoint_}) != 0) {
            QProcess::execute(QStringLiteral("fusermount"), {"-uz", mountPoint_});
        }
    }
    bool mounted() const { return mounted_; }
    const QString& problem() const { return problem_; }

  private:
    QString mountPoint_;
    QString problem_;
    bool mounted_ = false;
};

}  // namespace fw::test
