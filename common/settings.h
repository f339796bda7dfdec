#pragma once

#include <QString>
#include <utility>

#include "platform/apperror.h"

namespace fw {

// The JPEG quality when nothing else is chosen, in percent.
inline constexpr int kDefaultQuality = 85;

// How a setting's stored text is read.
enum class SettingType { Text, WholeNumber, TruthValue };

// One setting: its key in the store (the form's old control names for those that keep a
// control's state), how its text is read, its default, and for a whole number its bounds.
struct Setting {
    const char* key;
    SettingType type;
    // The default text; nullptr for "Output Folder", whose default is the desktop folder (or
    // the home folder when there is no desktop folder).
    const char* defaultText;
    // For a whole number: the default and the bounds.
    int defaultNumber = 0;
    int minimum = 0;
    int maximum = 0;
};

// Every setting of the program.
namespace setting {
// Results go to the chosen output folder.
inline constexpr Setting kSaveToFolder{"Option1", SettingType::TruthValue, "1"};
// Results go into the folder of each input file.
inline constexpr Setting kSaveBesideOriginal{"Option2", SettingType::TruthValue, "0"};
// The JPEG quality in percent.
inline constexpr Setting kQuality{"Slider1", SettingType::WholeNumber, nullptr, kDefaultQuality, 0,
                                  100};
// The output folder, exactly as the output-folder box shows it.
inline constexpr Setting kOutputFolder{"Output Folder", SettingType::Text, nullptr};
// Where the output-folder browser opens next time.
inline constexpr Setting kLastOutputFolder{"LastFolderDot", SettingType::Text, ""};
// Where the folder import's browser opens next time.
inline constexpr Setting kLastImportFolder{"LastFolder", SettingType::Text, ""};
// The folder import's extension, as typed.
inline constexpr Setting kImportExtension{"Extension", SettingType::Text, "bmp"};
// The scrambled sample list; empty: not recorded yet.
inline constexpr Setting kSampleRecord{"Snapshot", SettingType::Text, ""};
// The window's size when it was last closed, "WIDTHxHEIGHT" in the screen's logical pixels,
// followed by " maximized" when it filled the screen; empty: the design's size.
inline constexpr Setting kWindowSize{"Window Size", SettingType::Text, ""};
}  // namespace setting

// The per-user settings store: application "Quillmark", section "Fennoway", every value a
// text. The file is $XDG_CONFIG_HOME/Quillmark.ini (normally ~/.config/Quillmark.ini).
QString SettingsFilePath();

// The settings file could not be written. The error's number and description follow the
// cause; reason() says it in words that finish a sentence ("the disk is full").
class SettingsNotSaved : public AppError {
  public:
    SettingsNotSaved(AppError error, QString filePath, QString reason)
        : AppError(std::move(error)), filePath_(std::move(filePath)), reason_(std::move(reason)) {}
    const QString& filePath() const { return filePath_; }
    const QString& reason() const { return reason_; }

  private:
    QString filePath_;
    QString reason_;
};

// The store itself, by key. The program reads and writes through the table above; tests use
// these to plant and inspect stored texts.
//
// The stored text of `key`, or `defaultValue` when there is none. Never creates anything.
QString ReadSetting(const QString& key, const QString& defaultValue);
// Stores `value` under `key` and writes the file at once. Throws SettingsNotSaved when the
// file cannot be written. A malformed line in the file is no failure: the file is written
// without it.
void WriteSetting(const QString& key, const QString& value);

// The default text of a setting (for "Output Folder" the desktop folder, or the home folder
// when there is no desktop folder; the invalid-argument error when neither exists).
QString DefaultText(const Setting& setting);
// The stored text of a setting, or its default. The default is worked out first, whether or
// not a text is stored.
QString Read(const Setting& setting);
// A whole-number setting: throws the type-mismatch error for a text that is not a number and
// the invalid-property-value error for one outside the setting's bounds.
int ReadWholeNumber(const Setting& setting);
// A truth-value setting: throws the type-mismatch error for a text that is not one.
bool ReadTruthValue(const Setting& setting);
// Stores a setting's text, number or truth value in its stored form.
void Write(const Setting& setting, const QString& text);
void Write(const Setting& setting, int number);
void Write(const Setting& setting, bool value);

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
