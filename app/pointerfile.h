#pragma once

#include <QByteArray>
#include <QCursor>
#include <QPoint>
#include <QString>
#include <optional>

namespace fw {

// The hotspot that a cursor file (.cur) gives for its first picture, read from the start of
// the file (its header and first directory entry); none for an icon file or anything else.
std::optional<QPoint> CursorFileHotspot(const QByteArray& start);

// The pointer in a cursor file: its first picture, with the hotspot written in the file (kept
// inside the picture). A picture without one (an icon file) points with its middle. Throws
// the invalid-picture error when no picture can be read.
QCursor LoadCursorFile(const QString& path);

}  // namespace fw
