// "Load Sample/Example Files" and the sample record made at start-up, on a program folder the
// test makes itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "filelist/samples.h"
#include "support/fakedesktop.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

// Each test gets a fresh program folder, and the stored record is removed before and after so no
// value carries over through the settings file.
class SampleFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stops the test before a window is built on a folder that could not be made.
        ASSERT_TRUE(programFolder_.isValid());
        ClearRecord();
    }
    void TearDown() override { ClearRecord(); }

    static void ClearRecord() {
        // Opened in INI format on SettingsFilePath(); sync() puts the removal on disk before a
        // window reads the file.
        QSettings store(SettingsFilePath(), QSettings::IniFormat);
        store.remove(QStringLiteral("Fennoway/Snapshot"));
        store.sync();
    }

    QString folder() const { return programFolder_.path(); }
    QString samples() const { return folder() + QStringLiteral("/Samples"); }
    // For example, sample("a.bmp") gives "<folder>/Samples/a.bmp", the form the file list shows
    // and the record holds.
    QString sample(const QString& name) const { return samples() + u'/' + name; }

    void MakeSamples(const QStringList& names) {
        // mkpath also succeeds when Samples already exists, so a test can call this again to add
        // files.
        ASSERT_TRUE(QDir().mkpath(samples()));
        for (const QString& name : names) {
            QFile file(sample(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Two bytes are enough: these tests compare paths, not pictures.
            file.write("BM");
        }
    }

    // Writes the record the way start-up does, from the given plain paths.
    static void Record(const QStringList& paths) {
        // The paths are joined with '|' before scrambling with kSampleKey, so a.bmp and b.bmp
        // become one stored value.
        WriteSetting(QStringLiteral("Snapshot"),
                     ScrambleText(paths.join(u'|'), QLatin1String(kSampleKey)));
    }

    // Undoes Record with the same key; a missing setting reads as an empty QString.
    static QString StoredPlainRecord() {
        return UnscrambleText(ReadSetting(QStringLiteral("Snapshot"), QString()),
                              QLatin1String(kSampleKey));
    }

    // The window as the program starts it; whatever start-up showed is forgotten.
    std::unique_ptr<MainWindow> Start() {
        // Building the window runs start-up against this folder and the fake desktop.
        auto form = std::make_unique<MainWindow>(desktop_, folder());
        // Only what later presses open is counted.
        desktop_.openedUrls.clear();
        return form;
    }

    // Stands in for dialogs: it holds queued answers and keeps the questions, opened URLs and
    // error reports for the tests to read.
    test::FakeDesktop desktop_;
    // The folder and its samples are deleted with the fixture.
    QTemporaryDir programFolder_;
};

TEST_F(SampleFiles, recordedSampleDeleted_onlyTheOtherIsAdded) {
    MakeSamples({QStringLiteral("a.bmp"), QStringLiteral("b.bmp")});
    Record({sample(QStringLiteral("a.bmp")), sample(QStringLiteral("b.bmp"))});
    auto form = Start();
    // Deleting after Start() means start-up never sees the folder without a.bmp; the press must
    // skip the recorded path that has gone.
    ASSERT_TRUE(QFile::remove(sample(QStringLiteral("a.bmp"))));

    test::LoadSamplesButton(*form)->click();

    EXPECT_EQ(test::FileList(*form)->Texts(), QStringList{sample(QStringLiteral("b.bmp"))});
    EXPECT_EQ(desktop_.questions, QStringList{QLatin1String(kOpenSamplesQuestion)});
    EXPECT_TRUE(desktop_.errorReports.isEmpty());
}

TEST_F(SampleFiles, pressedTwice_addsOnceAndAsksTwice) {
    MakeSamples({QStringLiteral("a.bmp"), QStringLiteral("b.bmp")});
    Record({sample(QStringLiteral("a.bmp")), sample(QStringLiteral("b.bmp"))});
    auto form = Start();
    // The entry already in the list stays first; the samples are appended after it.
    test::FileList(*form)->Append(QStringLiteral("/elsewhere/c.bmp"));

    test::LoadSamplesButton(*form)->click();
    // The second press adds no duplicates, but it asks the question again.
    test::LoadSamplesButton(*form)->click();

    EXPECT_EQ(test::FileList(*form)->Texts(),
              (QStringList{QStringLiteral("/elsewhere/c.bmp"), sample(QStringLiteral("a.bmp")),
                           sample(QStringLiteral("b.bmp"))}));
    EXPECT_EQ(desktop_.questions.size(), 2);
    EXPECT_TRUE(desktop_.openedUrls.isEmpty());  // both answered No
}

TEST_F(SampleFiles, answeredYes_opensTheSamplesFolder) {
    MakeSamples({QStringLiteral("a.bmp")});
    Record({sample(QStringLiteral("a.bmp"))});
    auto form = Start();
    // The first question gets Yes; no answer is queued for later ones.
    desktop_.questionAnswers = {true};

    test::LoadSamplesButton(*form)->click();

    ASSERT_EQ(desktop_.openedUrls.size(), 1);
    // A local-file URL to the Samples folder with a trailing slash.
    EXPECT_EQ(desktop_.openedUrls[0], QUrl::fromLocalFile(samples() + u'/'));
    EXPECT_TRUE(desktop_.openedUrls[0].isLocalFile());
}

TEST_F(SampleFiles, recordMissingOrNotARecord_addsNothingButStillAsks) {
    MakeSamples({QStringLiteral("a.bmp")});
    auto form = Start();
    // No setting at all, and two stored values that were not written by Record.
    for (const QString& stored :
         {QString(), QStringLiteral("not a record"), QStringLiteral("\u4e00|\u00ff|/")}) {
        // Clearing first makes the null case mean no setting, not the value left by the previous
        // round.
        ClearRecord();
        if (!stored.isNull()) WriteSetting(QStringLiteral("Snapshot"), stored);
        test::LoadSamplesButton(*form)->click();
    }
    EXPECT_EQ(test::FileList(*form)->Count(), 0);
    EXPECT_EQ(desktop_.questions.size(), 3);
    EXPECT_TRUE(desktop_.errorReports.isEmpty());
}

TEST_F(SampleFiles, startUp_recordsTheSamplesFolderOnce) {
    MakeSamples({QStringLiteral("b.bmp"), QStringLiteral("A.bmp"), QStringLiteral("c d.bmp")});
    ASSERT_TRUE(QDir().mkpath(sample(QStringLiteral("folder.bmp"))));  // folders are not samples
    Start();
    // Regular files only, in the order A, b, "c d", with the space kept inside the path.
    EXPECT_EQ(StoredPlainRecord(),
              QStringList({sample(QStringLiteral("A.bmp")), sample(QStringLiteral("b.bmp")),
                           sample(QStringLiteral("c d.bmp"))})
                  .join(u'|'));

    // A later start keeps the record, even though the folder changed.
    MakeSamples({QStringLiteral("e.bmp")});
    // The scrambled value is compared as stored, so the second start must leave it exactly as it
    // was.
    const QString before = ReadSetting(QStringLiteral("Snapshot"), QString());
    auto form = Start();
    EXPECT_EQ(ReadSetting(QStringLiteral("Snapshot"), QString()), before);
    test::LoadSamplesButton(*form)->click();
    // Three, not four: e.bmp came after the record and is left out.
    EXPECT_EQ(test::FileList(*form)->Count(), 3);
}

TEST_F(SampleFiles, startUpWithoutSamples_recordsNothingAndTriesAgainNextTime) {
    Start();
    // An empty value, not the "absent" fallback; the later start still records a.bmp, so this
    // empty value does not block recording.
    EXPECT_EQ(ReadSetting(QStringLiteral("Snapshot"), QStringLiteral("absent")), QString());
    // On failure, prints the error reports one per line.
    EXPECT_TRUE(desktop_.errorReports.isEmpty()) << desktop_.errorReports.join(u'\n').toStdString();

    MakeSamples({QStringLiteral("a.bmp")});
    auto form = Start();
    EXPECT_EQ(StoredPlainRecord(), sample(QStringLiteral("a.bmp")));
    test::LoadSamplesButton(*form)->click();
    EXPECT_EQ(test::FileList(*form)->Texts(), QStringList{sample(QStringLiteral("a.bmp"))});
}

}  // namespace
}  // namespace fw
