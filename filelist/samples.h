#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace fw {

// The fixed key of the sample record.
inline constexpr const char* kSampleKey = "marigold";

// The question asked after the samples have been loaded.
inline constexpr const char* kOpenSamplesQuestion =
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?";

// The samples folder beside the program, without a trailing separator.
QString SamplesFolder(const QString& programFolder);

// What the scrambling does once per byte: let the message loop run. Empty: run it once
// (QCoreApplication::processEvents). A yield may throw Abandoned to end the work at once;
// nothing is stored then.
using ScrambleYield = std::function<void()>;

// Records the sample files beside the program, scrambled, under "Snapshot": their full paths
// joined by "|", or an empty text when there is none.
void SaveSampleList(const QString& programFolder, const ScrambleYield& yield = {});

// The paths of the recorded sample list, in recorded order, whether or not they still exist
// (nothing that names a file when there is no record).
QStringList RecordedSampleFiles(const ScrambleYield& yield = {});

// Scrambles the UTF-8 bytes of `text` with `key`: each byte plus the key's byte at the same
// position (the key repeats), wrapped into 1..255. The result holds one character U+0001..U+00FF
// per byte. Yields once per byte.
QString ScrambleText(const QString& text, const QString& key, const ScrambleYield& yield = {});
// The inverse of ScrambleText. A text that is not a scrambled record gives a text that names
// no file (bytes that are not UTF-8 become replacement characters).
QString UnscrambleText(const QString& text, const QString& key, const ScrambleYield& yield = {});

}  // namespace fw
