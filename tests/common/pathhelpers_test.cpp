/*
 * Checks the path helpers in two parts. Pure text splitting and cleanup runs each table row twice:
 * once in Windows form with PathStyle::windows(), and once through posix() with the one-argument
 * call. File-system queries then run against a QTemporaryDir. The last test points HOME at
 * prepared folders, one per case, to see which folder DefaultOutputFolder picks, and restores HOME
 * after the loop.
 */
#include "common/pathhelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/apperror.h"

namespace fw {
namespace {

// One table row: the input and the expected result, both written in Windows form; the POSIX run
// derives its pair through posix().
struct TextCase {
    const char* input;
    const char* expected;
};

// Each table runs the Windows-form examples with "\" and the same cases in POSIX form.
class PathTextTest : public ::testing::Test {
  protected:
    // Swaps every backslash for a slash and nothing else, so "C:\\a\\b.bmp" becomes "C:/a/b.bmp";
    // the drive prefix stays as plain text in the POSIX run.
    static QString posix(const char* windowsForm) {
        return QString::fromUtf8(windowsForm).replace(u'\\', u'/');
    }
};

// The folder part runs up to and including the last separator: "C:\\a\\b.bmp" gives "C:\\a\\", a
// bare name gives empty and a lone separator is kept.
TEST_F(PathTextTest, GetFolderPartKeepsTheTrailingSeparator) {
    const TextCase cases[] = {
        {"C:\\a\\b.bmp", "C:\\a\\"}, {"b.bmp", ""}, {"C:\\a\\", "C:\\a\\"}, {"", ""}, {"\\", "\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFolderPart(c.input, PathStyle::windows()), QString(c.expected)) << c.input;
        EXPECT_EQ(GetFolderPart(posix(c.input)), posix(c.expected)) << c.input;
    }
}

// A path ending in a separator has an empty file name, and a bare name is its own file name.
TEST_F(PathTextTest, GetFileNamePartTakesTheTextAfterTheLastSeparator) {
    const TextCase cases[] = {
        {"C:\\a\\b.bmp", "b.bmp"},
        {"C:\\a\\", ""},
        {"b.bmp", "b.bmp"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileNamePart(c.input, PathStyle::windows()), QString(c.expected)) << c.input;
        EXPECT_EQ(GetFileNamePart(posix(c.input)), posix(c.expected)) << c.input;
    }
}

// StripExtension looks at the whole text, not the last component: in "C:\\a.b\\c" the last dot is
// in a folder name, so everything from it goes and "C:\\a" is left. In ".." the last dot is the
// second one, so one dot remains.
TEST_F(PathTextTest, StripExtensionDropsFromTheLastDotUnlessItLeads) {
    const TextCase cases[] = {
        {"photo.old.bmp", "photo.old"}, {".bmp", ".bmp"}, {"", ""},    {"abc", "abc"},
        {"C:\\a.b\\c", "C:\\a"},        {"a.", "a"},      {"..", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripExtension(c.input), QString(c.expected)) << c.input;
        EXPECT_EQ(StripExtension(posix(c.input)), posix(c.expected)) << c.input;
    }
}

// Inside the path a doubled separator becomes one. At the start a run of any length, even a single
// one, becomes exactly two, so "\\server" gains a separator and "\\" becomes "\\\\".
TEST_F(PathTextTest, NormalizeBackslashesInWindowsForm) {
    const TextCase cases[] = {
        {"C:\\a\\\\b.bmp", "C:\\a\\b.bmp"},
        {"C:\\\\\\a", "C:\\\\a"},    // three in a row become two
        {"C:\\\\\\\\a", "C:\\\\a"},  // four become two
        {"\\\\\\server\\share", "\\\\server\\share"},
        {"\\server", "\\\\server"},
        {"\\", "\\\\"},
        {"", ""},
        {"C:\\plain\\path.bmp", "C:\\plain\\path.bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeBackslashes(c.input, PathStyle::windows()), QString(c.expected))
            << c.input;
    }
}

// A leading run shrinks to a single separator, so "///srv/share" gives "/srv/share". Runs further
// in shrink as in Windows form: "/a///b" gives "/a//b".
TEST_F(PathTextTest, NormalizeBackslashesInPosixFormKeepsExactlyOneLeadingSeparator) {
    const TextCase cases[] = {
        {"/home/a//b.bmp", "/home/a/b.bmp"},
        {"/a///b", "/a//b"},
        {"///srv/share", "/srv/share"},
        {"//x", "/x"},
        {"/", "/"},
        {"", ""},
        {"rel//x", "rel/x"},
        {"/plain/path.bmp", "/plain/path.bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeBackslashes(c.input), QString(c.expected)) << c.input;
    }
}

// A zero-length file is enough for both queries; the empty path counts as absent.
TEST(FileTests, ExistenceAndFolderTests) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.bmp");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(dir.path()));  // a folder counts as present
    EXPECT_FALSE(FileExists(dir.filePath("missing")));
    EXPECT_FALSE(FileExists(""));

    EXPECT_TRUE(IsFolder(dir.path()));
    EXPECT_FALSE(IsFolder(file));
    EXPECT_FALSE(IsFolder(dir.filePath("missing")));
}

// The size check rules out a bare "/" as the desktop folder.
TEST(DesktopFolderTest, EndsWithTheSeparator) {
    const QString desktop = GetDesktopFolder();
    EXPECT_TRUE(desktop.endsWith(u'/'));
    EXPECT_GT(desktop.size(), 1);
}

// The default output folder always exists: the desktop folder when there is one, else home.
TEST(DefaultOutputFolderTest, TheDesktopWhenItExistsElseHome) {
    // Saved because every case overwrites HOME.
    const QByteArray savedHome = qgetenv("HOME");
    QTemporaryDir root;
    enum class Desktop { Folder, Missing, File };
    const struct {
        const char* name;
        Desktop desktop;
        bool homeExists;
        const char* expected;  // relative to home; nullptr: the invalid-argument error
    } cases[] = {
        {"desktop", Desktop::Folder, true, "Desktop/"},
        {"no-desktop", Desktop::Missing, true, ""},
        {"desktop-is-a-file", Desktop::File, true, ""},
        {"no-home", Desktop::Missing, false, nullptr},
    };
    for (const auto& c : cases) {
        // Each case gets its own subfolder of root as HOME, so folders made by one case cannot
        // leak into the next; the no-home case never creates its folder.
        const QString home = root.filePath(c.name);
        if (c.homeExists) {
            ASSERT_TRUE(QDir().mkpath(home));
        }
        if (c.desktop == Desktop::Folder) {
            ASSERT_TRUE(QDir(home).mkdir("Desktop"));
        }
        if (c.desktop == Desktop::File) {
            QFile file(home + "/Desktop");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        qputenv("HOME", home.toUtf8());
        if (c.expected) {
            // An expected text of "" means home itself with a trailing slash, such as
            // root/no-desktop/ when Desktop is missing or is a plain file.
            EXPECT_EQ(DefaultOutputFolder(), home + "/" + c.expected) << c.name;
        } else {
            try {
                DefaultOutputFolder();
                ADD_FAILURE() << c.name;
            } catch (const AppError& e) {
                EXPECT_TRUE(e.is(ErrorCode::InvalidArgument)) << c.name;
            }
        }
    }
    qputenv("HOME", savedHome);
}

}  // namespace
}  // namespace fw
