/*
 * Exercises the settings store on the real file at SettingsFilePath(). The tests cover raw text
 * reads and writes, conversion of stored text to whole numbers and truth values, and the typed
 * setting table with its defaults and keys. They also check the SettingsNotSaved errors a refused
 * write throws. All tests share that one file, so those needing a known start remove it first and
 * those that leave it broken clean up after themselves.
 */
#include "common/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>

#include "common/pathhelpers.h"
#include "platform/apperror.h"
#include "support/immutablefile.h"

namespace fw {
namespace {

TEST(SettingsStoreTest, MissingKeyGivesTheDefaultAndCreatesNothing) {
    QFile::remove(SettingsFilePath());
    EXPECT_EQ(ReadSetting("NoSuchKey", "dflt"), "dflt");
    EXPECT_FALSE(QFile::exists(SettingsFilePath()));
}

// The same value is written twice before a new one; the count check below proves the key is
// replaced, never appended.
TEST(SettingsStoreTest, WritesAreReadBackAndReplaced) {
    WriteSetting("Output Folder", "/tmp/out/");
    WriteSetting("Output Folder", "/tmp/out/");
    EXPECT_EQ(ReadSetting("Output Folder", "x"), "/tmp/out/");
    WriteSetting("Output Folder", "/tmp/other/");
    EXPECT_EQ(ReadSetting("Output Folder", "x"), "/tmp/other/");

    QFile file(SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw file shows the key with its space encoded as %20, under a section header.
    const QString content = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(content.contains("[Fennoway]"));
    EXPECT_EQ(content.count("Output%20Folder"), 1);
}

// Text is trimmed, parsed as a number that may carry a fraction or exponent, then rounded half to
// even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, while 99.6 and 1e2 both give 100.
TEST(ConversionTest, WholeNumbers) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"85", 85}, {"40", 40},   {" 7 ", 7}, {"-3", -3},    {"2.5", 2},
                 {"3.5", 4}, {"-2.5", -2}, {"0.4", 0}, {"99.6", 100}, {"1e2", 100}};
    for (const auto& c : cases) EXPECT_EQ(ToWholeNumber(c.text), c.expected) << c.text;
}

// Text that is not a finite number fails with one error number. A finite value too big for an int,
// 1e12, fails with another.
TEST(ConversionTest, WholeNumberFailures) {
    for (const char* text : {"abc", "", "12abc", "nan", "inf"}) {
        try {
            ToWholeNumber(text);
            ADD_FAILURE() << text;
        } catch (const AppError& e) {
            EXPECT_EQ(e.number(), 13) << text;
        }
    }
    try {
        ToWholeNumber("1e12");
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.number(), 6);
    }
}

// Words match without regard to case, and any number counts: zero, written as 0 or 0.0, is false
// and every other value, -1 and 2.5 included, is true. Other words, the empty text and a prefix
// such as Tru are rejected; TruthText always writes True or False.
TEST(ConversionTest, TruthValues) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"True", true}, {"false", false}, {"TRUE", true}, {"1", true},
                 {"0", false},   {"-1", true},     {"0.0", false}, {"2.5", true}};
    for (const auto& c : cases) EXPECT_EQ(ToTruthValue(c.text), c.expected) << c.text;
    for (const char* text : {"yes", "", "Tru"}) {
        EXPECT_THROW(ToTruthValue(text), AppError) << text;
    }
    EXPECT_EQ(TruthText(true), "True");
    EXPECT_EQ(TruthText(false), "False");
}

// Every default is served without creating the file; the output folder default is whatever
// DefaultOutputFolder gives for the current HOME.
TEST(SettingsTableTest, AFreshStoreGivesEveryDefault) {
    QFile::remove(SettingsFilePath());
    EXPECT_TRUE(ReadTruthValue(setting::kSaveToFolder));
    EXPECT_FALSE(ReadTruthValue(setting::kSaveBesideOriginal));
    EXPECT_EQ(ReadWholeNumber(setting::kQuality), 85);
    EXPECT_EQ(Read(setting::kOutputFolder), DefaultOutputFolder());
    EXPECT_EQ(Read(setting::kLastOutputFolder), "");
    EXPECT_EQ(Read(setting::kLastImportFolder), "");
    EXPECT_EQ(Read(setting::kImportExtension), "bmp");
    EXPECT_EQ(Read(setting::kSampleRecord), "");
    EXPECT_FALSE(QFile::exists(SettingsFilePath()));
}

// Typed writes store text: bools as True or False, numbers in decimal, each under its own key,
// read back here through the raw ReadSetting.
TEST(SettingsTableTest, ValuesAreStoredAsTextsUnderTheOldKeys) {
    QFile::remove(SettingsFilePath());
    Write(setting::kSaveToFolder, false);
    Write(setting::kSaveBesideOriginal, true);
    Write(setting::kQuality, 40);
    Write(setting::kOutputFolder, QStringLiteral("/srv/out/"));
    Write(setting::kLastOutputFolder, QStringLiteral("/srv/a"));
    Write(setting::kLastImportFolder, QStringLiteral("/srv/b"));
    Write(setting::kImportExtension, QStringLiteral("png"));
    EXPECT_EQ(ReadSetting("Option1", ""), "False");
    EXPECT_EQ(ReadSetting("Option2", ""), "True");
    EXPECT_EQ(ReadSetting("Slider1", ""), "40");
    EXPECT_EQ(ReadSetting("Output Folder", ""), "/srv/out/");
    EXPECT_EQ(ReadSetting("LastFolderDot", ""), "/srv/a");
    EXPECT_EQ(ReadSetting("LastFolder", ""), "/srv/b");
    EXPECT_EQ(ReadSetting("Extension", ""), "png");
}

// The texts go in through the raw WriteSetting, past any check a typed write might make, so the
// bound check under test is the one made on reading.
TEST(SettingsTableTest, AQualityOutsideItsBoundsIsAnInvalidPropertyValue) {
    for (const char* text : {"101", "-1"}) {
        WriteSetting("Slider1", text);
        try {
            ReadWholeNumber(setting::kQuality);
            ADD_FAILURE() << text;
        } catch (const AppError& e) {
            EXPECT_TRUE(e.is(ErrorCode::InvalidPropertyValue)) << text;
        }
    }
}

// A malformed line read from the file is no failed write: the value is stored, the line
// dropped.
TEST(SettingsStoreTest, AMalformedLineIsNoFailedWrite) {
    QFile file(SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One valid line, a section header missing its closing bracket, and a line with no equals
    // sign. The write must go through and keep Slider1.
    file.write("[Fennoway]\nSlider1=40\n[broken\nno equals sign here\n");
    file.close();

    EXPECT_NO_THROW(WriteSetting("Option1", "True"));
    EXPECT_EQ(ReadSetting("Option1", "x"), "True");
    EXPECT_EQ(ReadSetting("Slider1", "x"), "40");
    // Removed so the broken lines do not reach later tests.
    QFile::remove(SettingsFilePath());
}

// A write the store refuses names its cause.
TEST(SettingsStoreTest, AFailedWriteNamesItsCause) {
    QFile::remove(SettingsFilePath());
    // Each case builds a store that refuses writes and gives the reason text and number the
    // SettingsNotSaved error must carry.
    const struct {
        const char* scenario;
        std::function<std::unique_ptr<test::ImmutableFile>()> make;
        const char* reason;
        int number;
    } cases[] = {
        {"the settings file is a folder",
         [] {
             // A folder made at the file's own path blocks the write; no lock object is returned,
             // so this case always runs.
             QDir().mkpath(SettingsFilePath());
             return nullptr;
         },
         "it is not a file", 75},
        {"the settings file may not be changed",
         [] {
             // The write makes sure the file exists before its change flag is set.
             WriteSetting("Slider1", "40");
             return std::make_unique<test::ImmutableFile>(SettingsFilePath());
         },
         "permission denied", 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // The lock object lives until the end of the iteration, so the file stays in that state
        // through the write below.
        const auto locked = c.make();
        if (locked && !locked->made()) continue;  // the file system has no such flag
        try {
            WriteSetting("Option1", "True");
            ADD_FAILURE() << "no failure";
        } catch (const SettingsNotSaved& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.number(), c.number);
            EXPECT_EQ(e.filePath(), SettingsFilePath());
        }
        // Removes the folder of the first case so the next case starts from a writable path; for
        // the second case there is no folder and nothing is removed.
        QDir().rmdir(SettingsFilePath());
    }
    // The store keeps what it could not write and writes it with the next write that works:
    // let it, then start afresh.
    WriteSetting("Option1", "True");
    QFile::remove(SettingsFilePath());
}

// On a full disk the cause is named as such. Needs a full disk of its own, which
// tests/common/full_disk.sh makes and names in FENNOWAY_TEST_FULL_DISK.
TEST(SettingsOnAFullDisk, TheCauseIsNamed) {
    // Runs only when the variable names a prepared full disk; XDG_CONFIG_HOME is pointed there for
    // the write and restored afterwards.
    const QByteArray fullDisk = qgetenv("FENNOWAY_TEST_FULL_DISK");
    if (fullDisk.isEmpty()) GTEST_SKIP() << "run by full_disk.sh";
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", fullDisk);
    try {
        WriteSetting("Option1", "True");
        ADD_FAILURE() << "no failure";
    } catch (const SettingsNotSaved& e) {
        EXPECT_EQ(e.reason(), "the disk is full");
        EXPECT_EQ(e.number(), 61);
    }
    qputenv("XDG_CONFIG_HOME", configHome);
}

}  // namespace
}  // namespace fw
