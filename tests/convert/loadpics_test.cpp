// LoadPictureFile and SaveJPG: the failure list, the picture holder, the too-big message, and
// error 5 with the GDI+ status of a failed save.
#include "convert/loadpics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "convert/saveasjpg.h"
#include "platform/apperror.h"
#include "support/convertfixtures.h"

namespace fw {
namespace {

// The messages a load hands over to be shown.
struct Messages {
    // Shown texts, in the order the load handed them over.
    QStringList messages;
    // The callback keeps `this`, so the Messages must outlive every load that is given it.
    std::function<void(const QString&)> show() {
        return [this](const QString& text) { messages << text; };
    }
};

using test::FolderEntries;
using test::ReadFileBytes;

// A folder with one good picture and one file that is not a picture.
struct Pictures {
    QTemporaryDir dir;
    QString good = dir.filePath(QStringLiteral("good.bmp"));
    // A .bmp name over text contents, so this load fails on what the file holds, not on its name.
    QString text = dir.filePath(QStringLiteral("notes.bmp"));
    // Never created, so loading it fails before any content is read.
    QString missing = dir.filePath(QStringLiteral("missing.bmp"));

    Pictures() {
        // 24 by 16 pixels; the width of 24 is checked once this picture is loaded.
        test::GradientImage(24, 16).save(good, "BMP");
        test::WriteFileBytes(text, "just some text, named like a picture");
    }
};

// The status of the AppError that `save` raises; -1 when it raises nothing.
template <typename Fn>
int SaveStatus(Fn save) {
    // Returns the number after the prefix; the rest of the description must parse wholly as an
    // integer, or `ok` stays false and the expectation fails.
    try {
        save();
    } catch (const AppError& error) {
        EXPECT_EQ(error.number(), 5);
        const QString prefix = QStringLiteral("Cannot save the image. GDI+ Error:");
        EXPECT_TRUE(error.description().startsWith(prefix)) << error.what();
        bool ok = false;
        const int status = error.description().mid(prefix.size()).toInt(&ok);
        EXPECT_TRUE(ok) << error.what();
        return status;
    }
    // -1 can never be a status and marks that nothing was raised; the child in the read-only
    // folder test turns it into 0.
    return -1;
}

TEST(LoadPictureFile, failureList_growsByCrLfAndPathPerFailedLoadOnly) {
    Pictures pictures;
    PictureHolder holder;
    Messages desktop;
    QString failures;
    bool tooBig = false;

    EXPECT_FALSE(
        LoadPictureFile(holder, pictures.missing, failures, false, tooBig, desktop.show()));
    // Each failure adds CRLF then the path, so even the first entry starts with CRLF; after both
    // failures the list is "\r\n" + missing + "\r\n" + notes.
    EXPECT_EQ(failures, QStringLiteral("\r\n") + pictures.missing);
    EXPECT_FALSE(LoadPictureFile(holder, pictures.text, failures, false, tooBig, desktop.show()));
    EXPECT_EQ(failures,
              QStringLiteral("\r\n") + pictures.missing + QStringLiteral("\r\n") + pictures.text);
    const QString before = failures;
    EXPECT_TRUE(LoadPictureFile(holder, pictures.good, failures, false, tooBig, desktop.show()));
    EXPECT_EQ(failures, before);
    EXPECT_FALSE(tooBig);
    EXPECT_TRUE(desktop.messages.isEmpty());
}

TEST(LoadPictureFile, failedLoad_leavesTheHolderEmpty) {
    Pictures pictures;
    PictureHolder holder;
    Messages desktop;
    QString failures;
    bool tooBig = false;
    ASSERT_TRUE(LoadPictureFile(holder, pictures.good, failures, false, tooBig, desktop.show()));
    EXPECT_EQ(holder.info().width, 24);
    // A failed load after a good one empties the holder instead of keeping the earlier picture, so
    // its width drops to 0.
    EXPECT_FALSE(LoadPictureFile(holder, pictures.text, failures, false, tooBig, desktop.show()));
    EXPECT_TRUE(holder.isEmpty());
    EXPECT_EQ(holder.info().width, 0);

    // Saving the empty holder writes nothing: an invalid parameter.
    const QString output = pictures.dir.filePath(QStringLiteral("out.jpg"));
    // An empty holder gives status 2 and creates no file at the output path.
    EXPECT_EQ(SaveStatus([&] { SaveJPG(holder, output, 85); }), 2);
    EXPECT_FALSE(QFile::exists(output));
}

// A picture beyond the reader's allocation limit is "too big": the flag is set, and the message
// is shown only when asked for.
TEST(LoadPictureFile, tooBigPicture_setsTheFlagAndShowsTheMessageOnlyWhenAsked) {
    Pictures pictures;
    const QString big = pictures.dir.filePath(QStringLiteral("big.png"));
    // 1200 × 1000 pixels at 4 bytes each is 4,800,000 bytes, well beyond the 1 megabyte limit set
    // below.
    QImage image(1200, 1000, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(big, "PNG"));
    const int limit = QImageReader::allocationLimit();
    // The limit is shared by every reader in the process, so the old value is put back once the
    // loop ends.
    QImageReader::setAllocationLimit(1);  // megabytes
    struct Case {
        bool show;
        QStringList messages;
    };
    const Case cases[] = {
        {false, {}},
        {true, {QStringLiteral("Picture ") + big + QStringLiteral(" is too big.")}},
    };
    // A fresh holder and failure list for each case, so the list holds just this one entry.
    for (const Case& c : cases) {
        PictureHolder holder;
        Messages desktop;
        QString failures;
        bool tooBig = false;
        EXPECT_FALSE(LoadPictureFile(holder, big, failures, c.show, tooBig, desktop.show()));
        EXPECT_TRUE(tooBig);
        EXPECT_EQ(failures, QStringLiteral("\r\n") + big);
        EXPECT_EQ(desktop.messages, c.messages);
    }
    QImageReader::setAllocationLimit(limit);
}

TEST(LoadPictureFile, otherFailures_leaveTooBigAsItWas) {
    Pictures pictures;
    PictureHolder holder;
    Messages desktop;
    QString failures;
    // A failure that is not about size leaves the flag as it came in, whether false or true. Even
    // with showing asked for, no message appears.
    for (bool before : {false, true}) {
        bool tooBig = before;
        EXPECT_FALSE(
            LoadPictureFile(holder, pictures.text, failures, true, tooBig, desktop.show()));
        EXPECT_EQ(tooBig, before);
    }
    EXPECT_TRUE(desktop.messages.isEmpty());
}

// The second save uses the same holder after the first one. Identical bytes show it does not rely
// on anything the first save left behind.
TEST(SaveJPG, savesTheHolderTwice_theSecondTimeFromTheFileAgain) {
    Pictures pictures;
    PictureHolder holder;
    ASSERT_EQ(holder.load(pictures.good), PictureError::None);
    const QString first = pictures.dir.filePath(QStringLiteral("first.jpg"));
    const QString second = pictures.dir.filePath(QStringLiteral("second.jpg"));
    SaveJPG(holder, first, 90);
    SaveJPG(holder, second, 90);
    EXPECT_TRUE(test::ReadJpegHeader(ReadFileBytes(first)).valid);
    EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second));
}

// Failed saves: error 5 with the status of the table, the previous file as it was, nothing
// else left in the folder, and the picture still in hand for the next save.
TEST(SaveJPG, failedSaves_raiseErrorFiveWithTheirStatusAndKeepThePreviousFile) {
    Pictures pictures;
    const QString out = pictures.dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString readOnly = out + QStringLiteral("/readonly.jpg");
    test::WriteFileBytes(readOnly, "previous");
    // Mode 0444 makes the existing file read-only; saving over it must give status 12 and keep
    // "previous".
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const QString folderAsTarget = out + QStringLiteral("/folder.jpg");
    // A folder where the output file should go; the save must give status 2.
    ASSERT_TRUE(QDir().mkpath(folderAsTarget));
    struct Case {
        const char* name;
        QString path;
        int status;
    };
    // The status expected for each failure. Saving onto the input picture gives 12, as a read-only
    // file does.
    const Case cases[] = {
        {"missing folder", out + QStringLiteral("/nowhere/out.jpg"), 10},
        {"read-only file", readOnly, 12},
        {"folder in the way", folderAsTarget, 2},
        {"the input itself", pictures.good, 12},
        {"empty path", QString(), 2},
    };
    PictureHolder holder;
    ASSERT_EQ(holder.load(pictures.good), PictureError::None);
    const QByteArray input = ReadFileBytes(pictures.good);
    // Taken before the saves, so that any file a failed save leaves behind in `out` shows up as a
    // difference.
    const QStringList before = FolderEntries(out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaveStatus([&] { SaveJPG(holder, c.path, 85); }), c.status);
        EXPECT_FALSE(holder.isEmpty());
    }
    EXPECT_EQ(ReadFileBytes(readOnly), "previous");
    EXPECT_EQ(ReadFileBytes(pictures.good), input);
    EXPECT_EQ(FolderEntries(out), before);
    // Only the three entries made during setup remain in the temporary folder.
    EXPECT_EQ(FolderEntries(pictures.dir.path()),
              (QStringList{QStringLiteral("good.bmp"), QStringLiteral("notes.bmp"),
                           QStringLiteral("out")}));

    // The picture was never read by those failures; it saves now.
    const QString good = out + QStringLiteral("/good.jpg");
    // After all five failures the same holder still saves a valid JPEG.
    SaveJPG(holder, good, 85);
    EXPECT_TRUE(test::ReadJpegHeader(ReadFileBytes(good)).valid);
}

TEST(SaveJPG, readOnlyFolder_raisesAccessDeniedAndKeepsThePreviousFile) {
    Pictures pictures;
    const QString out = pictures.dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString previous = out + QStringLiteral("/picture.jpg");
    test::WriteFileBytes(previous, "previous");
    // The folder may be entered by everyone but written by nobody.
    ASSERT_EQ(::chmod(QFile::encodeName(pictures.dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0555), 0);
    PictureHolder holder;
    ASSERT_EQ(holder.load(pictures.good), PictureError::None);
    // Both replacing the existing file and creating a new one must fail with access denied.
    for (const QString& target : {previous, out + QStringLiteral("/new.jpg")}) {
        const int status = test::RunInChild(
            [&] {
                const int saved = SaveStatus([&] { SaveJPG(holder, target, 85); });
                // A save that raises nothing gives 0, so only a raised status of 12 meets the
                // expectation below.
                return saved < 0 ? 0 : saved;
            },
            true);
        EXPECT_EQ(status, 12) << target.toStdString();
    }
    EXPECT_EQ(ReadFileBytes(previous), "previous");
    // Neither new.jpg nor any leftover file appears beside the previous picture.
    EXPECT_EQ(FolderEntries(out), QStringList{QStringLiteral("picture.jpg")});
    ::chmod(QFile::encodeName(out).constData(), 0755);
}

}  // namespace
}  // namespace fw
