// Files and folders dropped on the list from the file manager.
#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "app/mainwindow.h"
#include "support/fakedesktop.h"
#include "support/foldertree.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

using test::FakeDesktop;
using test::MakeTree;
using test::Under;

// Dropped data as a file manager offers it: a list of file URLs.
std::unique_ptr<QMimeData> FileList(const QStringList& paths) {
    // One file URL per path, in the given order; nothing is checked for existence here.
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

class Drop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The tree includes a "~" file and a dot file inside A to show what folder expansion
        // skips, plus a subfolder and a non-picture file.
        MakeTree(dir.path(), {{"a.bmp"},
                              {"notes.txt"},
                              {"A/a.bmp"},
                              {"A/b.jpg"},
                              {"A/~x.bmp"},
                              {"A/.hidden.bmp"},
                              {"A/sub/c.bmp"},
                              {"B/d.bmp"}});
        // Each test gets a new window that reports to the fake desktop.
        form = std::make_unique<MainWindow>(desktop, dir.path() + "/program");
    }

    QString at(const QString& relative) const { return dir.path() + "/" + relative; }

    QTemporaryDir dir;
    FakeDesktop desktop;
    std::unique_ptr<MainWindow> form;
};

// One parameterised case: the paths dropped in one drop, and the list expected afterwards.
struct DropCase {
    const char* name;
    QStringList dropped;   // relative to the fixture
    QStringList expected;  // relative to the fixture
};

class DropCases : public Drop, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropCases, ListsInTheDroppedOrder) {
    // All of a case's paths arrive in one drop. The list must match in order, and no error may be
    // reported.
    test::ListEvents(*form).listDropped(*FileList(Under(dir.path(), GetParam().dropped)));
    EXPECT_EQ(test::FileList(*form)->Texts(), Under(dir.path(), GetParam().expected));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DropCases,
    ::testing::Values(
        DropCase{"twoFiles_bothAsDelivered", {"notes.txt", "a.bmp"}, {"notes.txt", "a.bmp"}},
        DropCase{"folder_everyTypeAndSubfolders_skipsTildeAndHidden",
                 {"A"},
                 {"A/a.bmp", "A/b.jpg", "A/sub/c.bmp"}},
        DropCase{"twoFolders_firstThenSecond",
                 {"B", "A"},
                 {"B/d.bmp", "A/a.bmp", "A/b.jpg", "A/sub/c.bmp"}},
        DropCase{"fileFolderFile_keepsOrder",
                 {"notes.txt", "B", "a.bmp"},
                 {"notes.txt", "B/d.bmp", "a.bmp"}},
        DropCase{
            "vanishedPath_skipped", {"a.bmp", "gone.bmp", "notes.txt"}, {"a.bmp", "notes.txt"}},
        DropCase{"hiddenFileDroppedItself_takenAsDelivered", {"A/.hidden.bmp"}, {"A/.hidden.bmp"}}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// "fennoway FILE|FOLDER..." ("Open With" in a file manager): the paths go into the list as a
// drop's do, a relative one taken from the current folder; those that do not exist are named
// in one message.
TEST_F(Drop, NamedOnTheCommandLine_listedAsADrop_missingOnesNamed) {
    // The current folder is changed so that "a.bmp" resolves against the temporary folder. It is
    // restored right after parsing, before any check can end the test early.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QByteArray folder = at("A").toUtf8();
    // argv[0] is the program's name and is not a path. The empty argument is dropped, "gone.bmp"
    // is kept by the parser, and "B/../notes.txt" is made absolute without being simplified.
    const char* argv[] = {"fennoway",         "a.bmp",    "",
                          folder.constData(), "gone.bmp", "B/../notes.txt"};
    const QStringList paths = PathsFromCommandLine(6, argv);
    ASSERT_TRUE(QDir::setCurrent(before));
    EXPECT_EQ(paths, (QStringList{at("a.bmp"), at("A"), at("gone.bmp"), at("B/../notes.txt")}));

    // openPaths expands the folder A as a drop would, leaves out gone.bmp, and names it in a
    // single message.
    form->openPaths(paths);
    EXPECT_EQ(test::FileList(*form)->Texts(),
              (QStringList{at("a.bmp"), at("A/a.bmp"), at("A/b.jpg"), at("A/sub/c.bmp"),
                           at("B/../notes.txt")}));
    EXPECT_EQ(desktop.messages,
              QStringList{"These files or folders do not exist:\r\n" + at("gone.bmp")});
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// The desktop entry offers the program in a file manager's "Open With" for the pictures it
// reads, and hands it the chosen files.
TEST(OpenWith, TheDesktopEntryOffersThePicturesTheProgramReads) {
    QFile entry(
        QStringLiteral(FENNOWAY_SOURCE_DIR "/packaging/example.quillmark.Fennoway.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QStringList declared;
    QString exec;
    // Scans each line: "MimeType=" is 9 characters and "Exec=" is 5. The types are split on ';',
    // dropping the empty part left by a trailing ';'.
    for (const QByteArray& line : entry.readAll().split('\n')) {
        if (line.startsWith("MimeType=")) {
            declared = QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts);
        }
        if (line.startsWith("Exec=")) exec = QString::fromUtf8(line.mid(5));
    }
    // %F asks the file manager to pass all the chosen files as separate arguments.
    EXPECT_EQ(exec, "fennoway %F");
    for (const char* type : {"image/bmp", "image/png", "image/jpeg", "image/tiff", "image/webp"}) {
        EXPECT_TRUE(declared.contains(type)) << type;
    }
    // Every declared type must be one that Qt's image readers can read in this build.
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const QString& type : declared) {
        EXPECT_TRUE(readable.contains(type.toLatin1())) << type.toStdString();
    }
}

TEST_F(Drop, SameFileInTwoDrops_listedTwice) {
    // Drops are not de-duplicated against the list, so the same file dropped twice is listed
    // twice.
    test::ListEvents(*form).listDropped(*FileList({at("a.bmp")}));
    test::ListEvents(*form).listDropped(*FileList({at("a.bmp")}));
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{at("a.bmp"), at("a.bmp")}));
}

TEST_F(Drop, DraggedOver_onlyLocalFileListsAccepted) {
    QMimeData text;
    text.setText("hello");
    // Plain text and web URLs are refused; only a list of local file URLs is accepted.
    EXPECT_FALSE(test::ListEvents(*form).listAcceptsDrag(text));
    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.bmp")});
    EXPECT_FALSE(test::ListEvents(*form).listAcceptsDrag(web));
    EXPECT_TRUE(test::ListEvents(*form).listAcceptsDrag(*FileList({at("a.bmp")})));
}

TEST_F(Drop, TextDraggedOverTheList_refused_andADropDoesNothing) {
    QWidget* viewport = test::FileList(*form)->viewport();
    QMimeData text;
    text.setText(at("a.bmp"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                          Qt::NoModifier);
    // Sent to the viewport, where a real drag arrives. The enter, the move and the drop must each
    // be left unaccepted.
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_FALSE(drop.isAccepted());
    // Runs any queued work, so a listing started by the drop would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(test::FileList(*form)->Count(), 0);
}

TEST_F(Drop, FilesDroppedOnTheList_copiedNeverMoved_listedOnceTheDropIsAnswered) {
    QWidget* viewport = test::FileList(*form)->viewport();
    const auto data = FileList({at("notes.txt"), at("B")});
    // A file manager that proposes "move" must still be told "copy", or it could delete the
    // originals.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                          Qt::ShiftModifier);
    // The source proposes "move", as a file manager may when Shift is held; accepting must turn
    // that into "copy".
    enter.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    // Set up before the drop because the entries are listed after the drop event has been
    // answered; the wait allows up to five seconds for them.
    QSignalSpy inserted(test::FileList(*form)->model(), &QAbstractItemModel::rowsInserted);
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                    Qt::ShiftModifier);
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    ASSERT_TRUE(inserted.wait(5000));
    EXPECT_EQ(test::FileList(*form)->Texts(), Under(dir.path(), {"notes.txt", "B/d.bmp"}));
}

TEST_F(Drop, MoveOnlySource_refused) {
    const auto data = FileList({at("a.bmp")});
    // A source that offers only "move" is refused, because the list accepts only copies.
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(test::FileList(*form)->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
}  // namespace fw
