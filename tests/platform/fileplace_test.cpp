// File places: which paths name one file, and which folders compare names without regard to
// case.
#include "platform/fileplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/foldertree.h"

namespace fw {
namespace {

// Makes `other` a second name of `file` (a hard link).
void HardLink(const QString& file, const QString& other) {
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
}

int OpenFolder(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether a folder folds case is asked of the folder: does the other-case spelling of a name
// in it lead to the same file? A hard link under the other spelling answers as a folding
// folder (a camera card, a share, ext4 with casefold) does.
TEST(FolderFoldsCase, IsAskedOfTheFolderItself) {
    QTemporaryDir dir;
    test::MakeTree(dir.path(), {{"exact/Photo.jpg"},
                                {"folding/notes.txt"},
                                {"both/a.jpg"},
                                {"both/A.JPG"},
                                {"digits/123.bmp"},
                                {"Empty/"}});
    HardLink(dir.filePath("folding/notes.txt"), dir.filePath("folding/NOTES.TXT"));
    const struct {
        const char* folder;
        const char* name;        // a name that may be in it
        const char* folderName;  // its own name, as a walk reached it
        bool folds;
    } cases[] = {
        {"exact", "", "", false},
        {"exact", "Photo.jpg", "", false},
        {"folding", "", "", true},
        {"folding", "new.jpg", "", true},
        // Both spellings there, as two files: the folder tells them apart.
        {"both", "", "", false},
        // Nothing in it to ask: its own name in the folder above.
        {"digits", "", "digits", false},
        {"Empty", "", "Empty", false},
    };
    for (const auto& c : cases) {
        const int folder = OpenFolder(dir.filePath(QString::fromUtf8(c.folder)));
        ASSERT_GE(folder, 0);
        EXPECT_EQ(FolderFoldsCase(folder, c.name, c.folderName), c.folds)
            << c.folder << " " << c.name;
        ::close(folder);
    }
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
    FilePlaces places;
    const auto key = [&](const QString& path) { return places.placeOf(path).key; };
    const QString file = key(path("out/a.jpg"));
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
        EXPECT_EQ(key(spelling), file) << spelling.toStdString();
    }
    // ".." after a symbolic link goes where the system goes: deeplink/.. is x, not the
    // folder that holds the link.
    EXPECT_EQ(key(path("deeplink/../a.jpg")), key(path("x/a.jpg")));
    EXPECT_NE(key(path("deeplink/../a.jpg")), key(path("a.jpg")));
    // Different files, and one not there yet.
    EXPECT_NE(key(path("x/a.jpg")), file);
    EXPECT_NE(key(path("out/b.jpg")), file);
    EXPECT_EQ(key(path("out/b.jpg")), key(path("link/b.jpg")));
    // A folder that does not exist keys by the cleaned text.
    EXPECT_EQ(key(path("none/../none/c.jpg")), key(path("none/c.jpg")));
}

// One file under two names is the same file whether the second name is a symbolic or a hard
// link; two files are not, whatever their names.
TEST_F(FilePlacesTest, ASymbolicAndAHardLinkAreTheSameFileAlike) {
    HardLink(path("out/a.jpg"), path("out/hard.jpg"));
    FilePlaces places;
    const FilePlace file = places.placeOf(path("out/a.jpg"));
    EXPECT_TRUE(places.placeOf(path("out/alias.jpg")).sameFileAs(file));
    EXPECT_TRUE(places.placeOf(path("out/hard.jpg")).sameFileAs(file));
    EXPECT_FALSE(places.placeOf(path("x/a.jpg")).sameFileAs(file));
    EXPECT_FALSE(places.placeOf(path("out/new.jpg")).sameFileAs(file));
}

TEST_F(FilePlacesTest, NamesDifferingInCaseAreOneFileWhereTheFolderFolds) {
    // "plain" compares names exactly; in "folding" the other-case spelling of the name it holds
    // is the same file, as in a folder that folds case.
    test::MakeTree(dir_.path(),
                   {{"plain/a.jpg"}, {"plain/sub/"}, {"folding/a.jpg"}, {"folding/sub/"}});
    HardLink(path("folding/a.jpg"), path("folding/A.JPG"));
    for (const char* folder : {"plain", "folding"}) {
        SCOPED_TRACE(folder);
        const bool folding = QByteArray(folder) == "folding";
        const QString base = path(QString::fromUtf8(folder));
        ASSERT_TRUE(QFile::link(base, base + "-link"));
        FilePlaces places;
        const QString key = places.placeOf(base + "/new.jpg").key;
        for (const QString& spelling :
             {base + "/NEW.JPG", base + "-link/New.jpg", base + "/sub/../new.JPG"}) {
            EXPECT_EQ(places.placeOf(spelling).key == key, folding) << spelling.toStdString();
        }
        // Unicode case and composition: "É" composed and decomposed, upper and lower.
        EXPECT_EQ(places.placeOf(base + QStringLiteral("/\u00C9t\u00E9.jpg")).key ==
                      places.placeOf(base + QStringLiteral("/e\u0301te\u0301.JPG")).key,
                  folding);
    }
}

}  // namespace
}  // namespace fw
