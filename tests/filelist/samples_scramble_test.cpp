// The scrambled sample record: byte arithmetic with its two wraps, the key's repetition, and
// the record surviving the settings file byte for byte.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "common/settings.h"
#include "filelist/samples.h"
#include "platform/apperror.h"

namespace fw {
namespace {

std::vector<int> Codes(const QString& text) {
    std::vector<int> codes;
    for (QChar c : text) codes.push_back(c.unicode());
    return codes;
}

QString FromCodes(int first, int last) {
    QString text;
    for (int code = first; code <= last; ++code) text += QChar(static_cast<char16_t>(code));
    return text;
}

// The key "d" has the byte 100. The plain texts are chosen for their UTF-8 bytes:
// U+0200 is C8 80 (200, 128) and U+00DB is C3 9B (195, 155).
struct ScrambleCase {
    const char* name;
    QString plain;
    std::vector<int> scrambled;
};

class ScrambleTable : public ::testing::TestWithParam<ScrambleCase> {};

TEST_P(ScrambleTable, scramblesEachByteAndUnscramblesBack) {
    const ScrambleCase& c = GetParam();
    const QString key = QStringLiteral("d");
    const QString scrambled = ScrambleText(c.plain, key);
    EXPECT_EQ(Codes(scrambled), c.scrambled);
    EXPECT_EQ(UnscrambleText(scrambled, key), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ScrambleTable,
    ::testing::Values(
        // 100 + 100 = 200: no wrap.
        ScrambleCase{"hundredPlusHundred_noWrap", QStringLiteral("d"), {200}},
        // 200 + 100 = 300 - 255 = 45; 128 + 100 = 228.
        ScrambleCase{"twoHundredPlusHundred_wrapsBy255", QString(QChar(0x0200)), {45, 228}},
        // 195 + 100 = 295 - 255 = 40; 155 + 100 = 255, the largest code, no wrap.
        ScrambleCase{"hundredFiftyFivePlusHundred_reaches255", QString(QChar(0x00DB)), {40, 255}},
        ScrambleCase{"emptyText_staysEmpty", QString(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleScramble, keyRepeatsEveryEightBytes) {
    const QString key = QLatin1String(kSampleKey);
    ASSERT_EQ(key, QStringLiteral("marigold"));
    const QString plain = QStringLiteral("AAAAAAAAAA");
    const std::vector<int> codes = Codes(ScrambleText(plain, key));
    ASSERT_EQ(codes.size(), 10u);
    EXPECT_EQ(codes[0], 'A' + 'm');
    EXPECT_EQ(codes[1], 'A' + 'a');
    EXPECT_EQ(codes[7], 'A' + 'd');
    EXPECT_EQ(codes[8], codes[0]);
    EXPECT_EQ(codes[9], codes[1]);
    EXPECT_EQ(UnscrambleText(QString(), key), QString());
    // Without a key there is nothing to scramble with: a failure, not a division by zero.
    EXPECT_THROW(ScrambleText(plain, QString()), AppError);
    EXPECT_THROW(UnscrambleText(plain, QString()), AppError);
}

TEST(SampleScramble, everyKindOfUtf8ByteRoundTrips) {
    // U+0001..U+07FF covers every one-byte character, every lead byte of a two-byte one and
    // every continuation byte; a few longer characters bring in the other lead bytes.
    QString plain = FromCodes(1, 0x7FF);
    plain += QStringLiteral("\u4e00\uffe5\U0001F600");
    const QString scrambled = ScrambleText(plain, QLatin1String(kSampleKey));
    EXPECT_EQ(scrambled.size(), plain.toUtf8().size());
    for (int code : Codes(scrambled)) {
        EXPECT_GE(code, 1);
        EXPECT_LE(code, 255);
    }
    EXPECT_EQ(UnscrambleText(scrambled, QLatin1String(kSampleKey)), plain);
}

TEST(SampleScramble, pathWithAnyCharactersRoundTrips) {
    const QString plain = QStringLiteral(
        "/home/anna/Bilder \u00dcbersicht/\u65e5\u672c|/tmp/caf\u00e9 ,;=@\"\\#/x.bmp");
    EXPECT_EQ(
        UnscrambleText(ScrambleText(plain, QLatin1String(kSampleKey)), QLatin1String(kSampleKey)),
        plain);
}

TEST(SampleScramble, textThatIsNoRecordUnscramblesToNoPath) {
    // The reading of an absent record and a hand-edited one: no crash, a text of no file.
    for (const QString& stored : {QStringLiteral("False"), QStringLiteral("\u4e00\u0000x")}) {
        const QString plain = UnscrambleText(stored, QLatin1String(kSampleKey));
        EXPECT_FALSE(plain.contains(u'/')) << plain.toStdString();
    }
}

// The settings file must give back exactly the characters U+0001..U+00FF that a scrambled
// record is made of, wherever they stand in the text.
class SampleRecordFile : public ::testing::Test {
  protected:
    void TearDown() override {
        QSettings store(SettingsFilePath(), QSettings::IniFormat);
        store.remove(QStringLiteral("Fennoway/Snapshot"));
        for (int code = 1; code <= 255; ++code) store.remove(ByteKey(code));
    }
    static QString ByteKey(int code) { return QStringLiteral("Fennoway/Byte%1").arg(code); }

    // Reads the file as a new process would: through a copy that no settings cache has seen.
    QString FreshRead(const QString& key) {
        const QString copy = dir_.filePath(QStringLiteral("copy%1.ini").arg(++copies_));
        EXPECT_TRUE(QFile::copy(SettingsFilePath(), copy));
        const QSettings store(copy, QSettings::IniFormat);
        return store.value(key).toString();
    }

    QTemporaryDir dir_;
    int copies_ = 0;
};

TEST_F(SampleRecordFile, everyByteFrom1To255SurvivesTheFile) {
    const QString ascending = FromCodes(1, 255);
    QString descending = ascending;
    std::reverse(descending.begin(), descending.end());
    for (const QString& record : {ascending, descending}) {
        WriteSetting(QStringLiteral("Snapshot"), record);
        EXPECT_EQ(Codes(ReadSetting(QStringLiteral("Snapshot"), QString())), Codes(record));
        EXPECT_EQ(Codes(FreshRead(QStringLiteral("Fennoway/Snapshot"))), Codes(record));
    }
}

TEST_F(SampleRecordFile, eachByteAloneSurvivesTheFile) {
    // A character alone is where a settings file would treat it specially ("@", ",", quotes).
    {
        QSettings store(SettingsFilePath(), QSettings::IniFormat);
        for (int code = 1; code <= 255; ++code) {
            store.setValue(ByteKey(code), QString(QChar(static_cast<char16_t>(code))));
        }
        store.sync();
        ASSERT_EQ(store.status(), QSettings::NoError);
    }
    const QString copy = dir_.filePath(QStringLiteral("bytes.ini"));
    ASSERT_TRUE(QFile::copy(SettingsFilePath(), copy));
    const QSettings fresh(copy, QSettings::IniFormat);
    for (int code = 1; code <= 255; ++code) {
        EXPECT_EQ(Codes(fresh.value(ByteKey(code)).toString()), std::vector<int>{code})
            << "byte " << code;
    }
}

TEST_F(SampleRecordFile, scrambledPathsSurviveTheFile) {
    const QString plain = QStringLiteral(
        "/opt/fennoway/Samples/Lake at Dusk.bmp|/opt/fennoway/Samples/\u00c6r\u00f8.bmp");
    WriteSetting(QStringLiteral("Snapshot"), ScrambleText(plain, QLatin1String(kSampleKey)));
    EXPECT_EQ(
        UnscrambleText(FreshRead(QStringLiteral("Fennoway/Snapshot")), QLatin1String(kSampleKey)),
        plain);
}

}  // namespace
}  // namespace fw
