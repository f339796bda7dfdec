#pragma once

#include <QString>
#include <QStringList>

namespace fw {

// The fixed key of the sample record.
inline constexpr const char* kSampleKey = "marigold";

// The question asked after the samples have been loaded.
inline constexpr const char* kOpenSamplesQuestion =
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?";

// The samples folder beside the program, without a trailing separator.
QString SamplesFolder(const QString& programFolder);

// Records the sample files beside the program, scrambled, under "Snapshot": their full paths
// joined by "|", or an empty text when there is none.
void SaveSampleList(const QString& programFolder);

// The paths of the recorded sample list, in recorded order, whether or not they still exist
// (nothing that names a file when there is no record).
QStringList RecordedSampleFiles();

// Scrambles the UTF-8 bytes of `text` with `key`: each byte plus the key's byte at the same
// position (the key repeats), wrapped into 1..255. The result holds one character U+0001..U+00FF
// per byte. Lets the message loop run once per byte.
QString ScrambleText(const QString& text, const QString& key);
// The inverse of ScrambleText. A text that is not a scrambled record gives a text that names
// no file (bytes that are not UTF-8 become replacement characters).
QString UnscrambleText(const QString& text, const QString& key);

}  // namespace fw
