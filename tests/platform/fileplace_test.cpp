// File places: which paths name one file, and which folders compare names without regard to
// case.
#include "platform/fileplace.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/foldertree.h"

namespace fw {
namespace {

TEST(FolderNaming, FoldsUnlessTheFileSystemIsKnownToCompareNamesExactly) {
    constexpr unsigned long kExt4 = EXT4_SUPER_MAGIC;
    constexpr unsigned long kTmpfs = TMPFS_MAGIC;
    constexpr unsigned long kXfs = XFS_SUPER_MAGIC;
    constexpr unsigned long kVfat = MSDOS_SUPER_MAGIC;
    constexpr unsigned long kExfat = EXFAT_SUPER_MAGIC;
    constexpr unsigned long kNtfs = 0x5346544eUL;
    constexpr unsigned long kCifs = 0xFF534D42UL;
    constexpr unsigned long kSmb2 = 0xFE534D42UL;
    constexpr unsigned long kNfs = 0x6969UL;
    constexpr unsigned long kFuse = FUSE_SUPER_MAGIC;
    const struct {
        const char* scenario;
        FolderNaming naming;
        bool folds;
    } cases[] = {
        {"ext4", {true, kExt4, true, false}, false},
        {"ext4CasefoldFolder", {true, kExt4, true, true}, true},
        {"ext4AttributesUnreadable", {true, kExt4, false, false}, true},
        {"f2fsCasefoldFolder", {true, F2FS_SUPER_MAGIC, true, true}, true},
        {"tmpfs", {true, kTmpfs, true, false}, false},
        {"xfs", {true, kXfs, true, false}, false},
        {"xfsAttributesUnreadable", {true, kXfs, false, false}, false},
        {"btrfs", {true, BTRFS_SUPER_MAGIC, true, false}, false},
        {"vfatCameraCard", {true, kVfat, false, false}, true},
        {"exfat", {true, kExfat, false, false}, true},
        {"ntfs", {true, kNtfs, true, false}, true},
        {"cifs", {true, kCifs, false, false}, true},
        {"smb2", {true, kSmb2, false, false}, true},
        {"nfs", {true, kNfs, false, false}, true},
        {"fuse", {true, kFuse, false, false}, true},
        {"unknownFileSystem", {true, 0x12345678UL, true, false}, true},
        {"notExamined", {false, 0, false, false}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldsCase(c.naming), c.folds) << c.scenario;
    }
}

TEST(FolderNaming, ExaminesARealFolder) {
    QTemporaryDir dir;
    const FolderNaming naming = ExamineFolderNaming(dir.path());
    EXPECT_TRUE(naming.examined);
    EXPECT_NE(naming.fileSystem, 0ul);
    EXPECT_FALSE(ExamineFolderNaming(dir.filePath(QStringLiteral("missing"))).examined);
}

class FilePlacesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        test::MakeTree(dir_.path(), {{"out/sub/"}, {"out/a.jpg"}, {"x/deep/"}, {"x/a.jpg"}});
        ASSERT_TRUE(QFile::link(path("out"), path("link")));
        ASSERT_TRUE(QFile::link(path("x/deep"), path("deeplink")));
        ASSERT_EQ(::symlink("a.jpg", QFile::encodeName(path("out/alias.jpg")).constData()), 0);
        previousFolder_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(path("out/sub")));
    }
    void TearDown() override { QDir::setCurrent(previousFolder_); }

    QString path(const QString& relative) const { return dir_.path() + u'/' + relative; }

    QTemporaryDir dir_;
    QString previousFolder_;
};

TEST_F(FilePlacesTest, EverySpellingOfOneFileHasOneKey) {
    FilePlaces places([](const QString&) { return FolderNaming{true, EXT4_SUPER_MAGIC, true}; });
    const QString key = places.keyOf(path("out/a.jpg"));
    const QStringList same = {
        path("out//a.jpg"),
        path("out/./a.jpg"),
        path("out/sub/../a.jpg"),
        QStringLiteral("../a.jpg"),  // relative to the working folder out/sub
        path("link/a.jpg"),
        path("out/alias.jpg"),  // a symbolic link to the file itself
        QStringLiteral("//") + path("out/a.jpg").mid(1),
    };
    for (const QString& spelling : same) {
        EXPECT_EQ(places.keyOf(spelling), key) << spelling.toStdString();
    }
    // ".." after a symbolic link goes where the system goes: deeplink/.. is x, not the
    // folder that holds the link.
    EXPECT_EQ(places.keyOf(path("deeplink/../a.jpg")), places.keyOf(path("x/a.jpg")));
    EXPECT_NE(places.keyOf(path("deeplink/../a.jpg")), places.keyOf(path("a.jpg")));
    // Different files, and one not there yet.
    EXPECT_NE(places.keyOf(path("x/a.jpg")), key);
    EXPECT_NE(places.keyOf(path("out/b.jpg")), key);
    EXPECT_EQ(places.keyOf(path("out/b.jpg")), places.keyOf(path("link/b.jpg")));
    // A folder that does not exist keys by the cleaned text.
    EXPECT_EQ(places.keyOf(path("none/../none/c.jpg")), places.keyOf(path("none/c.jpg")));
}

TEST_F(FilePlacesTest, NamesDifferingInCaseAreOneFileWhereTheFolderFolds) {
    for (bool folding : {false, true}) {
        SCOPED_TRACE(folding);
        int examined = 0;
        FilePlaces places([&](const QString&) {
            ++examined;
            const unsigned long type = folding ? MSDOS_SUPER_MAGIC : EXT4_SUPER_MAGIC;
            return FolderNaming{true, type, !folding};
        });
        const QString key = places.keyOf(path("out/a.jpg"));
        for (const char* spelling : {"out/A.JPG", "link/A.jpg", "out/sub/../a.JPG"}) {
            EXPECT_EQ(places.keyOf(path(QString::fromUtf8(spelling))) == key, folding) << spelling;
        }
        // Unicode case and composition: "É" composed and decomposed, upper and lower.
        EXPECT_EQ(places.keyOf(path(QStringLiteral("out/\u00C9t\u00E9.jpg"))) ==
                      places.keyOf(path(QStringLiteral("out/e\u0301te\u0301.JPG"))),
                  folding);
        // One question per folder, however many paths lead there.
        EXPECT_EQ(examined, 1);
    }
}

}  // namespace
}  // namespace fw
