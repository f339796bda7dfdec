#include "filelist/samples.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include "common/pathhelpers.h"
#include "common/settings.h"
#include "filelist/folderwalk.h"
#include "platform/apperror.h"
#include "platform/filenames.h"

namespace fw {

namespace {

constexpr QChar kPathSeparator = u'|';

// The byte of the key that scrambles the byte at `index` (counted from 0).
unsigned KeyByte(const QByteArray& key, qsizetype index) {
    return static_cast<unsigned char>(key[index % key.size()]);
}

// The key as bytes; a scramble without a key would have nothing to add.
QByteArray KeyBytes(const QString& key) {
    QByteArray bytes = key.toUtf8();
    if (bytes.isEmpty()) throw AppError::invalidArgument();
    return bytes;
}

void Yield(const ScrambleYield& yield) {
    if (yield) {
        yield();
    } else {
        QCoreApplication::processEvents();
    }
}

}  // namespace

QString SamplesFolder(const QString& programFolder) {
    return programFolder + kSep + QStringLiteral("Samples");
}

void SaveSampleList(const QString& programFolder, const ScrambleYield& yield) {
    const QString folder = SamplesFolder(programFolder);
    QString plain;
    // A missing samples folder holds no files; it is not a failure.
    const QStringList names =
        IsFolder(folder) ? ListFolderFiles(folder, QStringLiteral("*.*")) : QStringList();
    for (const QString& name : names) plain += folder + kSep + name + kPathSeparator;
    if (!plain.isEmpty()) plain.chop(1);
    Write(setting::kSampleRecord, ScrambleText(plain, QLatin1String(kSampleKey), yield));
}

QStringList RecordedSampleFiles(const ScrambleYield& yield) {
    const QString record = Read(setting::kSampleRecord);
    return UnscrambleText(record, QLatin1String(kSampleKey), yield).split(kPathSeparator);
}

QString ScrambleText(const QString& text, const QString& key, const ScrambleYield& yield) {
    // The record holds paths: their bytes as the file system spells them, which for a valid
    // text are its UTF-8 bytes.
    const QByteArray plain = EncodeFileName(text);
    if (plain.isEmpty()) return {};
    const QByteArray keyBytes = KeyBytes(key);
    QString result;
    result.reserve(plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
        Yield(yield);
        unsigned value = static_cast<unsigned char>(plain[i]) + KeyByte(keyBytes, i);
        if (value > 255) value -= 255;
        result += QChar(static_cast<char16_t>(value));
    }
    return result;
}

QString UnscrambleText(const QString& text, const QString& key, const ScrambleYield& yield) {
    if (text.isEmpty()) return {};
    const QByteArray keyBytes = KeyBytes(key);
    QByteArray plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        Yield(yield);
        // A character no scrambled record holds is read as "?", as an 8-bit code page would.
        const char16_t code = text[i].unicode();
        const int scrambled = code >= 1 && code <= 255 ? code : '?';
        int value = scrambled - static_cast<int>(KeyByte(keyBytes, i));
        if (value < 1) value += 255;
        plain += static_cast<char>(value);
    }
    return DecodeFileName(plain);
}

}  // namespace fw
