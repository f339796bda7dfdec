// Where a path leads: names walked one at a time, and symbolic links followed only where the
// kernel follows them with fs.protected_symlinks on (sticky, world-writable folders).
#include "platform/filelocation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/foldertree.h"

namespace fw {
namespace {

constexpr uid_t kNobody = 65534;

// The folder's own name of an open folder, read back through /proc.
QString FolderOf(const FileLocation& location) {
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(location.folder.get()));
}

TEST(LocateFile, WalksTheNamesAsTheKernelDoes) {
    QTemporaryDir dir;
    test::MakeTree(dir.path(), {{"a/b/c.jpg"}, {"x/y/"}});
    ASSERT_EQ(::symlink("a/b", QFile::encodeName(dir.filePath("ab")).constData()), 0);
    ASSERT_EQ(::symlink("../../a/b/c.jpg", QFile::encodeName(dir.filePath("x/y/to-c")).constData()),
              0);
    ASSERT_EQ(::symlink("gone.jpg", QFile::encodeName(dir.filePath("a/dangling")).constData()), 0);
    ASSERT_EQ(::symlink("loop", QFile::encodeName(dir.filePath("loop")).constData()), 0);
    const struct {
        const char* path;
        const char* folder;  // where the last name is, relative to the test folder
        const char* name;
        bool throughLink;
        int error;
    } cases[] = {
        {"a/b/c.jpg", "a/b", "c.jpg", false, 0},
        {"a/b/new.jpg", "a/b", "new.jpg", false, 0},
        {"ab/c.jpg", "a/b", "c.jpg", false, 0},
        {"x/y/to-c", "a/b", "c.jpg", true, 0},
        {"ab/../b/c.jpg", "a/b", "c.jpg", false, 0},  // ".." from where the link leads
        {"a/dangling", "a", "gone.jpg", true, 0},
        {"a/b/", "a/b", ".", false, 0},
        {"a/b/c.jpg/d", "a/b", "", false, ENOTDIR},
        {"none/c.jpg", "", "none", false, ENOENT},
        {"loop", "", "", false, ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileLocation location =
            LocateFile(QFile::encodeName(dir.filePath(QString::fromUtf8(c.path))).toStdString());
        EXPECT_EQ(location.error, c.error);
        if (c.error != 0) continue;
        EXPECT_EQ(FolderOf(location), dir.filePath(QString::fromUtf8(c.folder)));
        EXPECT_EQ(location.name, c.name);
        EXPECT_EQ(location.throughLink, c.throughLink);
    }
}

// A link in a sticky, world-writable folder (as /tmp) is followed when it belongs to the one
// running the program or to the folder's owner, and otherwise not, wherever it is on the path.
TEST(LocateFile, FollowsALinkInASharedFolderOnlyForItsOwnerOrTheFolders) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give links to another user";
    QTemporaryDir dir;
    test::MakeTree(dir.path(), {{"shared/"}, {"theirs/"}, {"private/shadow", 0600}, {"open/"}});
    const auto own = [&](const char* path, uid_t owner) {
        ASSERT_EQ(::lchown(QFile::encodeName(dir.filePath(path)).constData(), owner, owner), 0);
    };
    const auto link = [&](const char* target, const char* path, uid_t owner) {
        ASSERT_EQ(::symlink(target, QFile::encodeName(dir.filePath(path)).constData()), 0);
        own(path, owner);
    };
    for (const char* shared : {"shared", "theirs", "open"}) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(shared)).constData(),
                          QByteArray(shared) == "open" ? 0777 : 01777),
                  0);
    }
    own("theirs", kNobody);  // a sticky folder of another user's own
    link("../private/shadow", "shared/planted.jpg", kNobody);
    link("../private", "shared/planted-folder", kNobody);
    link("../private/shadow", "shared/mine.jpg", 0);
    link("../private/shadow", "theirs/own.jpg", kNobody);
    link("../private/shadow", "open/any.jpg", kNobody);  // not sticky
    const struct {
        const char* path;
        bool followed;
    } cases[] = {
        {"shared/planted.jpg", false}, {"shared/planted-folder/shadow", false},
        {"shared/mine.jpg", true},     {"theirs/own.jpg", true},
        {"open/any.jpg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileLocation location =
            LocateFile(QFile::encodeName(dir.filePath(QString::fromUtf8(c.path))).toStdString());
        if (c.followed) {
            EXPECT_EQ(location.error, 0);
            EXPECT_EQ(location.name, "shadow");
            EXPECT_EQ(FolderOf(location), dir.filePath("private"));
        } else {
            EXPECT_EQ(location.error, EACCES);
            EXPECT_FALSE(location.refusedLink.empty());
            EXPECT_EQ(FolderOf(location), dir.filePath("shared"));
        }
    }
}

}  // namespace
}  // namespace fw
