// Names that are not UTF-8 in the window: "Add All File(s) In Folder", a drop from a file
// manager, the list's texts and the conversion run. Each stray byte of a name shows in the list
// as its stand-in (U+DC80 + byte) and leads back to the file; the JPEG keeps the bytes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/foldertree.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

QString Text(const char16_t* text) { return QStringView(text).toString(); }

QByteArray Bmp(int width, int height) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    image.save(&buffer, "BMP");
    return bytes;
}

QSize JpegSize(const QString& path) {
    const QImage image = QImage::fromData(test::ReadTreeFile(path), "JPEG");
    return image.isNull() ? QSize() : image.size();
}

// What a file manager puts on the clipboard for dropped paths: file URLs with each byte that
// is not plain ASCII escaped on its own ("%E9").
QByteArray UriList(const QStringList& paths) {
    QByteArray list;
    for (const QString& path : paths) {
        list += "file://" + test::TreeBytes(path).toPercentEncoding("/") + "\r\n";
    }
    return list;
}

class WindowNames : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile::remove(SettingsFilePath());
        WriteSetting("Snapshot", "x");  // the sample record is not what these tests are about
        folder = dir.path() + Text(u"/d\xdce9p");
        ASSERT_TRUE(test::WriteTreeFile(folder + Text(u"/lat\xdce9in.bmp"), Bmp(6, 4)));
        ASSERT_TRUE(test::WriteTreeFile(folder + Text(u"/sub\xdcfc/x.bmp"), Bmp(3, 2)));
        // The first name with its stray byte lost: never read in its place.
        ASSERT_TRUE(test::WriteTreeFile(folder + Text(u"/lat\ufffdin.bmp"), "not a picture"));
        file = dir.path() + Text(u"/\xdce9t\xdce9.bmp");
        ASSERT_TRUE(test::WriteTreeFile(file, Bmp(2, 2)));
        form = std::make_unique<MainWindow>(desktop, dir.path() + "/program");
    }
    void TearDown() override { QFile::remove(SettingsFilePath()); }

    QStringList folderFiles() const {
        return {folder + Text(u"/lat\xdce9in.bmp"), folder + Text(u"/lat\ufffdin.bmp"),
                folder + Text(u"/sub\xdcfc/x.bmp")};
    }

    test::TemporaryDir dir;
    QString folder;
    QString file;
    test::FakeDesktop desktop;
    std::unique_ptr<MainWindow> form;
};

TEST_F(WindowNames, FolderImport_listsEveryName_runWritesTheJpegsByTheirBytes) {
    desktop.inputAnswers = {"bmp"};
    desktop.folderAnswers = {folder};
    test::AddFolderButton(*form)->click();
    EXPECT_EQ(test::FileList(*form)->Texts(), folderFiles());
    EXPECT_EQ(ReadSetting("LastFolder", "?"), folder);
    EXPECT_TRUE(desktop.errorReports.isEmpty());

    test::SaveBesideOriginalOption(*form)->setChecked(true);
    desktop.messages.clear();
    test::StartConvertingButton(*form)->click();
    // Only the file that is no picture fails, and the message names it.
    ASSERT_EQ(desktop.messages.size(), 1);
    EXPECT_TRUE(desktop.messages[0].contains("\r\n" + folder + Text(u"/lat\ufffdin.bmp\r\n")));
    EXPECT_EQ(desktop.messages[0].count(folder), 1);
    EXPECT_EQ(JpegSize(folder + Text(u"/lat\xdce9in.jpg")), QSize(6, 4));
    EXPECT_EQ(JpegSize(folder + Text(u"/sub\xdcfc/x.jpg")), QSize(3, 2));
    EXPECT_FALSE(test::TreeHas(folder + Text(u"/lat\ufffdin.jpg")));
}

TEST_F(WindowNames, DropFromAFileManager_escapedBytesLeadToTheFiles) {
    QMimeData data;
    data.setData("text/uri-list", UriList({file, folder}));
    QWidget* viewport = test::FileList(*form)->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QSignalSpy inserted(test::FileList(*form)->model(), &QAbstractItemModel::rowsInserted);
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    ASSERT_TRUE(drop.isAccepted());
    ASSERT_TRUE(inserted.wait(5000));
    EXPECT_EQ(test::FileList(*form)->Texts(), QStringList{file} + folderFiles());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// Named on the command line ("Open With"), a file and a folder keep the bytes of their names.
TEST_F(WindowNames, NamedOnTheCommandLine_theBytesLeadToTheFiles) {
    const QByteArray fileBytes = test::TreeBytes(file);
    const QByteArray folderBytes = test::TreeBytes(folder);
    const char* argv[] = {"fennoway", fileBytes.constData(), folderBytes.constData()};
    form->openPaths(PathsFromCommandLine(3, argv));
    EXPECT_EQ(test::FileList(*form)->Texts(), QStringList{file} + folderFiles());
    EXPECT_TRUE(desktop.messages.isEmpty());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

}  // namespace
}  // namespace fw
