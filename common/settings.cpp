/*
 * Reads and writes the program's settings as texts in an INI file through QSettings, each key
 * placed under one section. Every call opens its own QSettings on the file, so no store state is
 * kept between calls. The Setting-table functions work out defaults and bounds, then go through
 * ReadSetting and WriteSetting. ToWholeNumber and ToTruthValue turn stored texts into values, with
 * runtime-style errors. When a write fails, a probe of the file finds the cause, and NotSaved
 * turns it into an error and a reason.
 */
#include "common/settings.h"

#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "common/pathhelpers.h"
#include "platform/apperror.h"
#include "platform/writeprobe.h"

namespace fw {

namespace {

constexpr auto kSection = "Fennoway";

// "Slider1" becomes "Fennoway/Slider1", which QSettings stores as key Slider1 in the [Fennoway]
// group.
QString QualifiedKey(const QString& key) { return QLatin1String(kSection) + u'/' + key; }

// The number a stored text stands for, or nothing when it is not a number.
std::optional<double> ParseNumber(const QString& text) {
    bool ok = false;
    // The C locale makes "2.5" parse whatever the user's locale is. Trimming accepts " 7 ", and
    // infinities and NaN are refused.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Room for the new value when the settings file's writing is tried.
constexpr qint64 kProbeMargin = 4096;

// Why the settings file could not be written, as an error and in words.
SettingsNotSaved NotSaved(const QString& path, const WriteProbe& probe) {
    switch (probe.error) {
        case AtomicFileError::DiskFull:
            return {AppError::diskFull(), path, QStringLiteral("the disk is full")};
        case AtomicFileError::AccessDenied:
        case AtomicFileError::ReadOnlyFile:
            // EROFS tells a read-only file system apart from a plain lack of permission.
            if (probe.osError == EROFS) {
                return {AppError::permissionDenied(), path,
                        QStringLiteral("the disk is read-only")};
            }
            return {AppError::permissionDenied(), path, QStringLiteral("permission denied")};
        case AtomicFileError::UnsafeLink:
            return {AppError::permissionDenied(), path,
                    QStringLiteral("a link on its path belongs to another user")};
        case AtomicFileError::InvalidName:
            return {AppError::fileAccessError(), path, QStringLiteral("it is not a file")};
        case AtomicFileError::FolderMissing:
            return {AppError::pathNotFound(), path,
                    QStringLiteral("its folder does not exist and cannot be made")};
        case AtomicFileError::OutOfMemory:
            return {AppError::outOfMemory(), path, QStringLiteral("out of memory")};
        case AtomicFileError::IoError:
        case AtomicFileError::SameFile:
        case AtomicFileError::DanglingLink:
        case AtomicFileError::OtherHardLinks:
        case AtomicFileError::OwnerNotKept:
        case AtomicFileError::AttributeNotKept:
            // Lowercased so the system's message finishes a sentence the way the other reasons do.
            return {AppError::fileAccessError(), path,
                    QString::fromLocal8Bit(std::strerror(probe.osError)).toLower()};
        case AtomicFileError::None:
            break;
    }
    // Reached for None, when the probe finds nothing wrong although the store reported a failure.
    return {AppError::fileAccessError(), path, QStringLiteral("the reason is unknown")};
}

}  // namespace

QString SettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quillmark.ini");
}

QString ReadSetting(const QString& key, const QString& defaultValue) {
    // A const store is only read, so a missing file stays missing.
    const QSettings store(SettingsFilePath(), QSettings::IniFormat);
    const QVariant value = store.value(QualifiedKey(key));
    return value.isValid() ? value.toString() : defaultValue;
}

void WriteSetting(const QString& key, const QString& value) {
    const QString path = SettingsFilePath();
    QSettings store(path, QSettings::IniFormat);
    store.setValue(QualifiedKey(key), value);
    store.sync();
    const QSettings::Status status = store.status();
    if (status == QSettings::NoError) return;
    // A malformed line read from the file is a format error; the file is still written,
    // without that line. The store keeps only the first problem it meets, though, so a format
    // error can hide a failed write: trying what writing takes tells.
    const WriteProbe probe = ProbeWrite(path, QFileInfo(path).size() + kProbeMargin);
    // Only a format error whose write probe succeeds is let through; any other status throws.
    if (status == QSettings::FormatError && probe.error == AtomicFileError::None) return;
    throw NotSaved(path, probe);
}

int ToWholeNumber(const QString& text) {
    const std::optional<double> value = ParseNumber(text);
    if (!value) throw AppError::typeMismatch();
    const int previous = std::fegetround();
    // The nearest mode makes nearbyint round halves to even: 2.5 gives 2, 3.5 gives 4. The
    // caller's mode is restored afterwards.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(*value);
    std::fesetround(previous);
    // The range is checked on the double before the cast, since casting an out-of-range double to
    // int is undefined; "3e9" raises overflow.
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max()) {
        throw AppError::overflow();
    }
    return static_cast<int>(rounded);
}

bool ToTruthValue(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    const std::optional<double> value = ParseNumber(trimmed);
    if (!value) throw AppError::typeMismatch();
    // No rounding here: "0.4" is true, and only an exact zero is false.
    return *value != 0.0;
}

QString DefaultText(const Setting& setting) {
    // The type is tested first because kQuality also has a null defaultText.
    if (setting.type == SettingType::WholeNumber) return QString::number(setting.defaultNumber);
    // A null text default stands for the output folder, which is looked up afresh on every call
    // and may throw.
    if (!setting.defaultText) return DefaultOutputFolder();
    return QString::fromUtf8(setting.defaultText);
}

QString Read(const Setting& setting) {
    // Computed even when a text is stored, so a missing desktop and home folder fails the read of
    // kOutputFolder anyway.
    const QString defaultText = DefaultText(setting);
    return ReadSetting(QString::fromUtf8(setting.key), defaultText);
}

int ReadWholeNumber(const Setting& setting) {
    const int value = ToWholeNumber(Read(setting));
    // Bounds apply after rounding: "100.4" passes as 100, and "100.6" fails as 101.
    if (value < setting.minimum || value > setting.maximum) {
        throw AppError::invalidPropertyValue();
    }
    return value;
}

bool ReadTruthValue(const Setting& setting) { return ToTruthValue(Read(setting)); }

void Write(const Setting& setting, const QString& text) {
    WriteSetting(QString::fromUtf8(setting.key), text);
}

void Write(const Setting& setting, int number) { Write(setting, QString::number(number)); }

// Stored as "True" or "False", which ToTruthValue reads back.
void Write(const Setting& setting, bool value) { Write(setting, TruthText(value)); }

}  // namespace fw
