// The flush at the end of a run: one per file system written to, through a file written there.
#include "platform/filesystemflush.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace fw {
namespace {

int OpenDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

std::shared_ptr<const WrittenFile> Write(const QString& path) {
    AtomicFile file(path);
    if (!file.open() || ::write(file.fd(), "x", 1) != 1 || !file.commit()) return nullptr;
    return file.written();
}

dev_t DeviceOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

TEST(FileSystemFlush, KeepsOneWrittenFileOpenPerFileSystemUntilTheFlush) {
    QTemporaryDir dir;
    // A second file system where there is one (/dev/shm is in memory).
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/fennoway-flush-XXXXXX"));
    const bool twoFileSystems =
        elsewhere.isValid() && DeviceOf(elsewhere.path()) != DeviceOf(dir.path());
    const int before = OpenDescriptors();
    {
        FileSystemFlush flush;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            const auto written = Write(dir.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(written);
            flush.note(written, dir.path());
        }
        if (twoFileSystems) {
            const auto written = Write(elsewhere.filePath(QStringLiteral("d.jpg")));
            ASSERT_TRUE(written);
            flush.note(written, elsewhere.path());
        }
        EXPECT_EQ(OpenDescriptors(), before + (twoFileSystems ? 2 : 1));
        EXPECT_TRUE(flush.flush().empty());
        EXPECT_EQ(OpenDescriptors(), before);
        // Nothing noted since: nothing to do.
        EXPECT_TRUE(flush.flush().empty());
    }
}

}  // namespace
}  // namespace fw
