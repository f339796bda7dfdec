#include "common/settings.h"

#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <cfenv>
#include <cmath>
#include <limits>
#include <optional>

#include "common/apperror.h"
#include "common/pathhelpers.h"

namespace fw {

namespace {

constexpr auto kSection = "Fennoway";

QString QualifiedKey(const QString& key) { return QLatin1String(kSection) + u'/' + key; }

// The number a stored text stands for, or nothing when it is not a number.
std::optional<double> ParseNumber(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

QString SettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quillmark.ini");
}

QString ReadSetting(const QString& key, const QString& defaultValue) {
    const QSettings store(SettingsFilePath(), QSettings::IniFormat);
    const QVariant value = store.value(QualifiedKey(key));
    return value.isValid() ? value.toString() : defaultValue;
}

void WriteSetting(const QString& key, const QString& value) {
    QSettings store(SettingsFilePath(), QSettings::IniFormat);
    store.setValue(QualifiedKey(key), value);
    store.sync();
    if (store.status() != QSettings::NoError) throw AppError::permissionDenied();
}

int ToWholeNumber(const QString& text) {
    const std::optional<double> value = ParseNumber(text);
    if (!value) throw AppError::typeMismatch();
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(*value);
    std::fesetround(previous);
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
    return *value != 0.0;
}

QString DefaultText(const Setting& setting) {
    if (setting.type == SettingType::WholeNumber) return QString::number(setting.defaultNumber);
    if (!setting.defaultText) return DefaultOutputFolder();
    return QString::fromUtf8(setting.defaultText);
}

QString Read(const Setting& setting) {
    const QString defaultText = DefaultText(setting);
    return ReadSetting(QString::fromUtf8(setting.key), defaultText);
}

int ReadWholeNumber(const Setting& setting) {
    const int value = ToWholeNumber(Read(setting));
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

void Write(const Setting& setting, bool value) { Write(setting, TruthText(value)); }

}  // namespace fw
