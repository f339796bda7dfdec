#pragma once

#include <QString>

namespace fw {

// The per-user settings store: application "Quillmark", section "Fennoway", every value a
// text. The file is $XDG_CONFIG_HOME/Quillmark.ini (normally ~/.config/Quillmark.ini).
QString SettingsFilePath();

// The stored text of `key`, or `defaultValue` when there is none. Never creates anything.
QString ReadSetting(const QString& key, const QString& defaultValue);
// Stores `value` under `key` and writes the file at once. Throws when the store refuses.
void WriteSetting(const QString& key, const QString& value);

// Reads a stored text as a whole number: decimal, a fraction rounded to the nearest whole
// number with halves to even. Throws the type-mismatch error for a text that is not a number,
// and the overflow error for one beyond the 32-bit range.
int ToWholeNumber(const QString& text);
// Reads a stored text as a truth value: "True" / "False" in any letter case, or a number
// (0 is false, any other true). Throws the type-mismatch error for anything else.
bool ToTruthValue(const QString& text);
// The stored form of a truth value.
inline QString TruthText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

}  // namespace fw
