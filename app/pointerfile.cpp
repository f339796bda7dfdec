#include "app/pointerfile.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>
#include <algorithm>

#include "platform/apperror.h"

namespace fw {

namespace {

// The file starts with a header (reserved 0, type, count) and a directory of 16-byte entries;
// in a cursor file (type 2) an entry's planes and bit-count fields hold the hotspot.
constexpr qsizetype kHeaderSize = 6;
constexpr qsizetype kEntrySize = 16;
constexpr quint16 kCursorType = 2;

}  // namespace

std::optional<QPoint> CursorFileHotspot(const QByteArray& start) {
    if (start.size() < kHeaderSize + kEntrySize) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(start.constData());
    if (qFromLittleEndian<quint16>(bytes) != 0 ||
        qFromLittleEndian<quint16>(bytes + 2) != kCursorType ||
        qFromLittleEndian<quint16>(bytes + 4) == 0) {
        return std::nullopt;
    }
    const uchar* entry = bytes + kHeaderSize;
    return QPoint(qFromLittleEndian<quint16>(entry + 4), qFromLittleEndian<quint16>(entry + 6));
}

QCursor LoadCursorFile(const QString& path) {
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull()) throw AppError::invalidPicture();

    QFile file(path);
    std::optional<QPoint> hotspot;
    if (file.open(QIODevice::ReadOnly))
        hotspot = CursorFileHotspot(file.read(kHeaderSize + kEntrySize));
    if (!hotspot) return QCursor(QPixmap::fromImage(picture));
    return QCursor(QPixmap::fromImage(picture), std::clamp(hotspot->x(), 0, picture.width() - 1),
                   std::clamp(hotspot->y(), 0, picture.height() - 1));
}

}  // namespace fw
