// The flush at the end of a run: one per file system written to, whatever the folders.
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

TEST(FileSystemFlush, KeepsOneFolderOpenPerFileSystemUntilTheFlush) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a/b")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("a/b")), dir.filePath("link")));
    const int before = OpenDescriptors();
    FileSystemFlush flush;
    flush.note(dir.filePath(QStringLiteral("x.jpg")));
    flush.note(dir.filePath(QStringLiteral("a/y.jpg")));
    flush.note(dir.filePath(QStringLiteral("a/b/z.jpg")));
    flush.note(dir.filePath(QStringLiteral("link/w.jpg")));
    flush.note(QStringLiteral("relative.jpg"));  // the working folder
    // A folder that does not exist holds nothing to flush.
    flush.note(dir.filePath(QStringLiteral("missing/v.jpg")));
    struct stat here {};
    struct stat temporary {};
    ASSERT_EQ(::stat(".", &here), 0);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &temporary), 0);
    EXPECT_EQ(OpenDescriptors(), before + (here.st_dev == temporary.st_dev ? 1 : 2));
    EXPECT_TRUE(flush.flush().empty());
    EXPECT_EQ(OpenDescriptors(), before);
    // Nothing noted since: nothing to do.
    EXPECT_TRUE(flush.flush().empty());
}

}  // namespace
}  // namespace fw
