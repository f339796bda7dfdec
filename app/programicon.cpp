#include "app/programicon.h"

#include <QPainter>
#include <QPixmap>

namespace fw {

namespace {

// A sheet of photo paper with a hill and a sun, and an arrow into a "JPG" tag.
QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    p.scale(s, s);
    p.setPen(QPen(QColor(40, 60, 90), 1.2));
    p.setBrush(QColor(150, 200, 240));
    p.drawRoundedRect(QRectF(3, 3, 22, 18), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 150, 70));
    p.drawEllipse(QRectF(2, 13, 24, 16));
    p.setBrush(QColor(250, 200, 40));
    p.drawEllipse(QRectF(17, 6, 5, 5));
    p.setBrush(QColor(200, 50, 40));
    p.drawRoundedRect(QRectF(12, 19, 18, 11), 2, 2);
    p.setPen(Qt::white);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(7);
    p.setFont(font);
    p.drawText(QRectF(12, 19, 18, 11), Qt::AlignCenter, QStringLiteral("JPG"));
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {32, 48, 128, 256}) icon.addPixmap(DrawIcon(size));
    return icon;
}

}  // namespace fw
