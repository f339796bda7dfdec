// fennoway-cli never destroys a file of its own run, however a path reaches it, and never
// follows a link that another user planted in a shared folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "clifixtures.h"
#include "support/bindfsmount.h"
#include "support/convertfixtures.h"

namespace fw {
namespace {

using clitest::CliOutcome;
using clitest::IsJpegOf;
using clitest::RunCliWithInput;
using clitest::SavePicture;

const QColor kRed(200, 30, 30);
const QColor kBlue(30, 30, 200);

class CliOwnFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& relative) const { return dir_.path() + u'/' + relative; }
    void folder(const QString& relative) { ASSERT_TRUE(QDir(dir_.path()).mkpath(relative)); }
    void link(const QString& target, const QString& relative) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(path(relative)).constData()),
                  0);
    }
    QStringList lines(const CliOutcome& outcome) const {
        return outcome.err.split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir_;
};

TEST_F(CliOwnFiles, AResultNeverReplacesAnInputOfTheRun) {
    folder("d");
    ASSERT_TRUE(SavePicture(path("d/a.bmp"), 8, 8, kRed));
    ASSERT_TRUE(SavePicture(path("d/b.bmp"), 8, 8, kBlue));
    link("b.bmp", "d/a.jpg");
    const QByteArray original = test::ReadFileBytes(path("d/b.bmp"));

    const CliOutcome outcome = RunCliWithInput({"-j", "1", path("d")}, {});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(test::ReadFileBytes(path("d/b.bmp")), original);
    EXPECT_TRUE(IsJpegOf(path("d/b.jpg"), 8, 8, kBlue));
    EXPECT_EQ(lines(outcome),
              (QStringList{"fennoway-cli: " + path("d/a.bmp") + ": its result " + path("d/a.jpg") +
                               " would replace " + path("d/b.bmp") + ", an input of this run",
                           "fennoway-cli: " + path("d/a.jpg") +
                               ": passed over: it would be converted into itself",
                           "fennoway-cli: 1 of 3 files could not be converted"}));
}

// A list is read as the run goes. An entry's result never replaces the input of an earlier
// entry; one that comes later cannot be known in time, and is then refused as the result of
// this run that it has become.
TEST_F(CliOwnFiles, AStreamedListProtectsTheInputsAlreadyTaken) {
    folder("d");
    folder("out");
    ASSERT_TRUE(SavePicture(path("d/c.bmp"), 8, 8, kRed));
    link("../d/e.jpg", "out/c.jpg");
    for (const bool inputFirst : {true, false}) {
        SCOPED_TRACE(inputFirst);
        ASSERT_TRUE(SavePicture(path("d/e.jpg"), 6, 6, kBlue));
        const QByteArray e = path("d/e.jpg").toUtf8();
        const QByteArray c = path("d/c.bmp").toUtf8();
        const CliOutcome outcome = RunCliWithInput({"-j", "1", "-o", path("out"), "-T", "-"},
                                                   inputFirst ? e + "\n" + c : c + "\n" + e);
        EXPECT_EQ(outcome.status, 1);
        const QStringList said = lines(outcome);
        ASSERT_EQ(said.size(), 2) << outcome.err.toStdString();
        if (inputFirst) {
            EXPECT_TRUE(IsJpegOf(path("d/e.jpg"), 6, 6, kBlue));
            EXPECT_EQ(said[0], "fennoway-cli: " + path("d/c.bmp") + ": its result " +
                                   path("out/c.jpg") + " would replace " + path("d/e.jpg") +
                                   ", an input of this run");
        } else {
            EXPECT_TRUE(IsJpegOf(path("d/e.jpg"), 8, 8, kRed));
            EXPECT_EQ(said[0], "fennoway-cli: " + path("d/e.jpg") + ": it is the result of " +
                                   path("d/c.bmp") + ", written earlier in this run");
        }
    }
}

TEST_F(CliOwnFiles, TwoInputsWithOneResult_theLaterFailsNamingTheEarlier) {
    folder("p");
    folder("a");
    folder("b");
    folder("out");
    ASSERT_TRUE(SavePicture(path("p/x.bmp"), 8, 8, kRed));
    ASSERT_TRUE(SavePicture(path("p/x.png"), 8, 8, kBlue));
    ASSERT_TRUE(SavePicture(path("a/x.bmp"), 8, 8, kRed));
    ASSERT_TRUE(SavePicture(path("b/x.bmp"), 8, 8, kBlue));
    const struct {
        QStringList arguments;
        QString later;
        QString result;
        QString earlier;
    } cases[] = {
        {{path("p")}, path("p/x.png"), path("p/x.jpg"), path("p/x.bmp")},
        {{"-o", path("out"), path("a"), path("b")},
         path("b/x.bmp"),
         path("out/x.jpg"),
         path("a/x.bmp")},
    };
    for (const auto& c : cases) {
        const CliOutcome outcome = RunCliWithInput(c.arguments, {});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(IsJpegOf(c.result, 8, 8, kRed));
        EXPECT_EQ(lines(outcome).value(0), "fennoway-cli: " + c.later + ": its result " + c.result +
                                               " is already the result of " + c.earlier +
                                               " in this run");
    }
}

// In a sticky, world-writable folder, user nobody plants a link to a file only root may
// write, or to such a folder: root's run does not follow it.
TEST_F(CliOwnFiles, ALinkPlantedByAnotherUserInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant links as another user";
    folder("shared");
    folder("private");
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), 01777), 0);
    test::WriteFileBytes(path("private/shadow"), "root only");
    ASSERT_EQ(::chmod(QFile::encodeName(path("private/shadow")).constData(), 0600), 0);
    ASSERT_TRUE(SavePicture(path("shared/pic.bmp"), 8, 8, kRed));
    link(path("private/shadow"), "shared/pic.jpg");
    link(path("private"), "shared/out");
    for (const char* planted : {"shared/pic.jpg", "shared/out"}) {
        ASSERT_EQ(::lchown(QFile::encodeName(path(planted)).constData(), 65534, 65534), 0);
    }
    for (const QStringList& arguments :
         {QStringList{path("shared/pic.bmp")},
          QStringList{"-o", path("shared/out"), path("shared/pic.bmp")}}) {
        const CliOutcome outcome = RunCliWithInput(arguments, {});
        EXPECT_EQ(outcome.status, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.startsWith("fennoway-cli: " + path("shared/pic.bmp") + ": "))
            << outcome.err.toStdString();
    }
    EXPECT_EQ(test::ReadFileBytes(path("private/shadow")), "root only");
    EXPECT_EQ(test::FolderEntries(path("private")), QStringList{"shadow"});
}

// The file that is its own result (an earlier run's x.jpg) is passed over alike under a second
// name that is a symbolic link and one that is a hard link.
TEST_F(CliOwnFiles, AResultThatIsItsOwnInputIsPassedOverWhateverLinkLeadsThere) {
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard);
        const QString folderName = hard ? QStringLiteral("hard") : QStringLiteral("symbolic");
        folder(folderName);
        const QString input = path(folderName + "/a.bmp");
        ASSERT_TRUE(SavePicture(input, 8, 8, kRed));
        const QByteArray original = test::ReadFileBytes(input);
        if (hard) {
            ASSERT_EQ(::link(QFile::encodeName(input).constData(),
                             QFile::encodeName(path(folderName + "/a.jpg")).constData()),
                      0);
        } else {
            link(QStringLiteral("a.bmp"), folderName + "/a.jpg");
        }
        const CliOutcome outcome = RunCliWithInput({input}, {});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err,
                  "fennoway-cli: " + input + ": passed over: it would be converted into itself\n");
        EXPECT_EQ(test::ReadFileBytes(input), original);
    }
}

// On FUSE over a file system that compares names exactly, P.JPG's result P.jpg is a file of its
// own: the folder is asked, not its file system's type.
TEST_F(CliOwnFiles, ANameDifferingInCaseOnlyIsAnotherFileWhereTheFolderSaysSo) {
    folder("backing");
    folder("B");
    test::BindfsMount mount(path("backing"), path("B"));
    if (!mount.mounted())
        GTEST_SKIP() << "FUSE is not usable here: " << mount.problem().toStdString();
    ASSERT_TRUE(SavePicture(path("B/P.JPG"), 8, 8, kBlue));
    const CliOutcome outcome = RunCliWithInput({path("B/P.JPG")}, {});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, QString());
    EXPECT_TRUE(IsJpegOf(path("B/P.jpg"), 8, 8, kBlue));
    EXPECT_EQ(test::FolderEntries(path("backing")), (QStringList{"P.JPG", "P.jpg"}));
}

}  // namespace
}  // namespace fw
