// The folder walk and file listing behind "Add All File(s) In Folder", dropped folders and
// fennoway-cli's folder arguments.
#include "filelist/folderwalk.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "support/foldertree.h"
#include "support/walkrules.h"

namespace fw {
namespace {

using test::MakeTree;
using test::TreeEntry;
using test::Under;

class FolderImportCases : public ::testing::TestWithParam<test::WalkRuleCase> {};

TEST_P(FolderImportCases, TakesTheExpectedFilesInOrder) {
    const test::WalkRuleCase& c = GetParam();
    test::TemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MakeTree(dir.path(), c.tree);
    int errors = 0;
    FolderWalkCallbacks callbacks;
    callbacks.onError = [&](int, const AppError&, const QString&) { ++errors; };
    EXPECT_EQ(CollectFolderFiles(dir.path(), QString::fromUtf8(c.pattern), callbacks),
              Under(dir.path(), c.expected));
    EXPECT_EQ(errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Trees, FolderImportCases, ::testing::ValuesIn(test::WalkRuleCases()),
                         test::WalkRuleCaseName);

TEST(FolderWalk, FolderGivenWithTrailingSeparator_likeTheRoot_givesCleanPaths) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"a.bmp"}, {"sub/b.bmp"}});
    EXPECT_EQ(CollectFolderFiles(dir.path() + "/", "*.bmp"),
              Under(dir.path(), {"a.bmp", "sub/b.bmp"}));
}

// A folder's files come as soon as the walk has read the folder, before the deeper levels
// are read: a folder two levels down that is removed when the first file arrives is never
// listed (a walk of the whole tree first would have listed it from its earlier read).
TEST(FolderWalk, FilesComeBeforeTheDeeperLevelsAreRead) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"a.bmp"}, {"one/b.bmp"}, {"one/two/c.bmp"}, {"one/two/three/d.bmp"}});
    QStringList taken;
    CollectSteps steps;
    steps.take = [&](QString path) {
        if (taken.isEmpty()) QDir(dir.filePath("one/two")).removeRecursively();
        taken << std::move(path);
    };
    CollectFolderFiles(dir.path(), "*.bmp", {}, steps);
    EXPECT_EQ(taken, Under(dir.path(), {"a.bmp", "one/b.bmp"}));
}

TEST(FolderWalk, BreadthFirstFolderCollection_startsWithTheGivenFolder) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"b/d/"}, {"a/c/"}, {"a/b/"}});
    const QString root = dir.path() + "/";
    QStringList folders{root};
    FolderWalk walk;
    walk.collectSubfolders(folders, true);
    EXPECT_EQ(folders, (QStringList{root, root + "a/", root + "b/", root + "a/b/", root + "a/c/",
                                    root + "b/d/"}));

    QStringList oneLevel{root};
    FolderWalk(FolderWalkCallbacks{}).collectSubfolders(oneLevel, false);
    EXPECT_EQ(oneLevel, (QStringList{root, root + "a/", root + "b/"}));
}

TEST(FolderWalk, SymbolicLinkCycles_endAndListEachFileOnce) {
    QTemporaryDir dir;
    QTemporaryDir outside;
    MakeTree(dir.path(), {{"top.bmp"}, {"a/in.bmp"}});
    MakeTree(outside.path(), {{"o.bmp"}});
    ASSERT_EQ(symlink("..", QFile::encodeName(dir.path() + "/a/up").constData()), 0);
    ASSERT_EQ(symlink(".", QFile::encodeName(dir.path() + "/a/self").constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(),
                      QFile::encodeName(dir.path() + "/elsewhere").constData()),
              0);
    ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(),
                      QFile::encodeName(dir.path() + "/a/elsewhere2").constData()),
              0);
    // Linked folders outside the tree are followed, but no folder is entered twice.
    EXPECT_EQ(CollectFolderFiles(dir.path(), "*.bmp"),
              Under(dir.path(), {"top.bmp", "a/in.bmp", "elsewhere/o.bmp"}));
}

TEST(FolderWalk, FolderVanishedDuringTheWalk_droppedSilently_siblingsTaken) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"a/x.bmp"}, {"b/y.bmp"}, {"c/z.bmp"}});
    int yields = 0;
    int errors = 0;
    FolderWalkCallbacks callbacks;
    // The first yields: before the root is read, then one per subfolder of the root. By the
    // third, "b" has been seen in the root's listing; it goes away before it is entered.
    callbacks.yield = [&] {
        if (++yields == 3) QDir(dir.path() + "/b").removeRecursively();
    };
    callbacks.onError = [&](int, const AppError&, const QString&) { ++errors; };
    EXPECT_EQ(CollectFolderFiles(dir.path(), "*.bmp", callbacks),
              Under(dir.path(), {"a/x.bmp", "c/z.bmp"}));
    EXPECT_EQ(errors, 0);
    EXPECT_GT(yields, 3);
}

// Runs `body` with file-system permission checks made as an unprivileged user when the tests
// run as root (root reads every folder whatever its mode). False when that is not possible.
template <class Body>
bool AsUnprivilegedUser(Body body) {
    if (geteuid() != 0) {
        body();
        return true;
    }
    constexpr uid_t kNobody = 65534;
    setfsgid(kNobody);
    setfsuid(kNobody);
    const bool dropped = setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(kNobody);
    if (dropped) body();
    setfsuid(0);
    setfsgid(0);
    return dropped;
}

TEST(FolderWalk, UnreadableFolder_droppedSilently_siblingsTaken) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"a/x.bmp"},
                          {"locked/secret.bmp"},
                          {"locked/inner/deep.bmp"},
                          {"namesonly/n.bmp"},
                          {"z/y.bmp"},
                          {"top.bmp"}});
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    chmod(QFile::encodeName(dir.path() + "/locked").constData(), 0);
    // Readable but not searchable: the names show, the files do not open.
    chmod(QFile::encodeName(dir.path() + "/namesonly").constData(), 0644);
    int errors = 0;
    FolderWalkCallbacks callbacks;
    callbacks.onError = [&](int, const AppError&, const QString&) { ++errors; };
    QStringList files;
    bool denied = false;
    bool treeReachable = false;
    const bool ran = AsUnprivilegedUser([&] {
        // The unprivileged user must reach the tree itself (a chroot whose "/" is private to
        // root would hide everything from it).
        DIR* top = opendir(QFile::encodeName(dir.path()).constData());
        treeReachable = top != nullptr;
        if (top) closedir(top);
        DIR* probe = opendir(QFile::encodeName(dir.path() + "/locked").constData());
        denied = probe == nullptr && errno == EACCES;
        if (probe) closedir(probe);
        files = CollectFolderFiles(dir.path(), "*.bmp", callbacks);
    });
    chmod(QFile::encodeName(dir.path() + "/locked").constData(), 0755);
    chmod(QFile::encodeName(dir.path() + "/namesonly").constData(), 0755);
    if (!ran || !denied || !treeReachable) {
        GTEST_SKIP() << "cannot make a folder unreadable here";
    }
    EXPECT_EQ(files, Under(dir.path(), {"top.bmp", "a/x.bmp", "z/y.bmp"}));
    EXPECT_EQ(errors, 0);
}

TEST(FolderWalk, OtherFailures_reportedWithLineAndFolder_walkGoesOn) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"a.bmp"}, {"sub/b.bmp"}});
    struct Report {
        int line;
        int number;
        QString folder;
    };
    std::vector<Report> reports;
    FolderWalkCallbacks callbacks;
    callbacks.onError = [&](int line, const AppError& e, const QString& f) {
        reports.push_back({line, e.number(), f});
    };
    // The undefined-behaviour checker needs a descriptor of its own the first time it checks
    // an object's type: let it meet the error type while there are descriptors to spare.
    EXPECT_EQ(AppError::invalidArgument().number(), 5);
    // No descriptor left: no folder can be opened.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const QStringList files = CollectFolderFiles(dir.path(), "*.bmp", callbacks);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(files.isEmpty());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].line, 104);
    EXPECT_EQ(reports[0].number, 67);  // too many files
    EXPECT_EQ(reports[0].folder, dir.path() + "/");
}

TEST(FolderWalk, YieldsOncePerFolderAndSubfolder) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"a/b/"}, {"c/"}});
    int yields = 0;
    FolderWalkCallbacks callbacks;
    callbacks.yield = [&] { ++yields; };
    QStringList folders{dir.path() + "/"};
    FolderWalk(callbacks).collectSubfolders(folders, true);
    // Each of the four folders when it is entered, each of the three subfolders when it is
    // listed, and each folder when it is added behind its level: "a" and "c" in the first
    // level, "a/b" in the first and the second.
    EXPECT_EQ(yields, 4 + 3 + 4);
}

TEST(FolderWalk, RefusedFolderValues_exactOnly_rootExempt) {
    struct Case {
        int attributes;
        bool root;
        bool refused;
    };
    for (const Case& c : {Case{22, false, true}, Case{1046, false, true}, Case{22, true, false},
                          Case{1046, true, false}, Case{18, false, false}, Case{23, false, false},
                          Case{16, false, false}, Case{1042, false, false}}) {
        EXPECT_EQ(WalkRefusesFolder(c.attributes, c.root), c.refused)
            << c.attributes << (c.root ? " root" : "");
    }
}

TEST(FolderWalk, ImportFileRule_tildeAndExactly34) {
    EXPECT_FALSE(ImportTakesFile({"~a.bmp", 32}));
    EXPECT_FALSE(ImportTakesFile({".a.bmp", 34}));
    EXPECT_TRUE(ImportTakesFile({".a.bmp", 35}));
    EXPECT_TRUE(ImportTakesFile({".a.bmp", 38}));
    EXPECT_TRUE(ImportTakesFile({".a.bmp", 2}));
    EXPECT_TRUE(ImportTakesFile({"a~.bmp", 32}));
}

TEST(FolderWalk, UnsafeCharacters_byCodePoint) {
    struct Case {
        const char16_t* name;
        bool unsafe;
    };
    for (const Case& c :
         {Case{u"plain", false}, Case{u"a?b", true}, Case{u"tab\tx", true}, Case{u"\x1f", true},
          Case{u" ", false}, Case{u"del\x7f", true}, Case{u"c1\x9f", true},
          Case{u"\xa0nbsp", false}, Case{u"Müller", false}, Case{u"写真", false}, Case{u"€", false},
          Case{u"–dash", false}, Case{u"\U0001F600", false}}) {
        EXPECT_EQ(HasUnsafeCharacters(QString::fromUtf16(c.name)), c.unsafe)
            << QString::fromUtf16(c.name).toStdString();
    }
}

TEST(FolderListing, ListsMatchingFilesOnly_inListingOrder_hiddenIncluded) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"b.BMP"}, {"a.bmp"}, {".h.bmp"}, {"folder.bmp/"}, {"c.txt"}});
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(dir.path() + "/dangling.bmp").constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.path() + "/pipe.bmp").constData(), 0644), 0);
    ASSERT_EQ(symlink("a.bmp", QFile::encodeName(dir.path() + "/link.bmp").constData()), 0);
    EXPECT_EQ(ListFolderFiles(dir.path(), "*.bmp"),
              (QStringList{".h.bmp", "a.bmp", "b.BMP", "link.bmp"}));
    EXPECT_EQ(ListFolderFiles(dir.path() + "/", "*.*"),
              (QStringList{".h.bmp", "a.bmp", "b.BMP", "c.txt", "link.bmp"}));
    EXPECT_TRUE(ListFolderFiles(dir.path(), "*.png").isEmpty());
}

TEST(FolderListing, MissingFolder_failsWithPathNotFound) {
    QTemporaryDir dir;
    try {
        ListFolderFiles(dir.path() + "/missing", "*.*");
        FAIL() << "no failure";
    } catch (const AppError& e) {
        EXPECT_EQ(e.number(), 76);
    }
}

TEST(FolderListing, FileCanBeOpened_filesOnly) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"f.bmp"}, {"noaccess.bmp", 0}, {"sub/"}});
    chmod(QFile::encodeName(dir.path() + "/noaccess.bmp").constData(), 0);
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(dir.path() + "/dangling").constData()), 0);
    EXPECT_TRUE(FileCanBeOpened(dir.path() + "/f.bmp"));
    EXPECT_TRUE(FileCanBeOpened(dir.path() + "/noaccess.bmp"));  // opened for no access rights
    EXPECT_FALSE(FileCanBeOpened(dir.path() + "/sub"));
    EXPECT_FALSE(FileCanBeOpened(dir.path() + "/missing.bmp"));
    EXPECT_FALSE(FileCanBeOpened(dir.path() + "/dangling"));
    EXPECT_FALSE(FileCanBeOpened(QString()));
}

}  // namespace
}  // namespace fw
