#include "app/programicon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace fw {

namespace {

// The icon is drawn on a 32 x 32 grid and scaled: a blue tile, a landscape photograph on it
// (sky, sun, hills, a white border), and an orange "JPG" label that the photograph turns into,
// joined by an arrow. Below 48 pixels the label carries no text, which would be unreadable.
QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size / 32.0, size / 32.0);

    // The tile.
    QLinearGradient tile(0, 1, 0, 31);
    tile.setColorAt(0, QColor(64, 132, 196));
    tile.setColorAt(1, QColor(26, 66, 112));
    p.setPen(QPen(QColor(18, 46, 80), 0.6));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

    // The photograph, slightly turned, with a soft shadow.
    p.save();
    p.translate(12.5, 12);
    p.rotate(-8);
    const QRectF card(-9, -7, 18, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(card.translated(0.7, 0.9), 1.2, 1.2);
    p.setBrush(QColor(250, 250, 246));
    p.drawRoundedRect(card, 1.2, 1.2);
    const QRectF picture = card.adjusted(1.3, 1.3, -1.3, -1.3);
    p.setClipRect(picture);
    QLinearGradient sky(0, picture.top(), 0, picture.bottom());
    sky.setColorAt(0, QColor(255, 176, 96));
    sky.setColorAt(0.55, QColor(255, 214, 150));
    sky.setColorAt(1, QColor(140, 200, 240));
    p.setBrush(sky);
    p.drawRect(picture);
    QRadialGradient sun(QPointF(3.5, -2.2), 2.6);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(0.7, QColor(255, 214, 90));
    sun.setColorAt(1, QColor(255, 190, 80, 0));
    p.setBrush(sun);
    p.drawEllipse(QPointF(3.5, -2.2), 2.6, 2.6);
    QPainterPath far;
    far.moveTo(picture.left(), 2);
    far.cubicTo(-5, -3, -2, -2, 1, 1);
    far.cubicTo(3, 0, 6, -1, picture.right(), 1.5);
    far.lineTo(picture.bottomRight());
    far.lineTo(picture.bottomLeft());
    p.setBrush(QColor(70, 120, 150));
    p.drawPath(far);
    QPainterPath near;
    near.moveTo(picture.left(), 4);
    near.cubicTo(-3, 1, 1, 2, 3, 3.5);
    near.cubicTo(5, 2.5, 7, 3, picture.right(), 4);
    near.lineTo(picture.bottomRight());
    near.lineTo(picture.bottomLeft());
    QLinearGradient grass(0, 1, 0, picture.bottom());
    grass.setColorAt(0, QColor(96, 170, 80));
    grass.setColorAt(1, QColor(40, 110, 50));
    p.setBrush(grass);
    p.drawPath(near);
    p.restore();

    // The arrow from the photograph to the label.
    QPainterPath arrow;
    arrow.moveTo(8.5, 21.5);
    arrow.quadTo(8.5, 26.5, 13.5, 26.5);
    p.setPen(QPen(QColor(255, 255, 255), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(12.5, 23.6), QPointF(16.2, 26.5), QPointF(12.5, 29.4)}));

    // The label.
    const QRectF label(16.5, 20.5, 13.5, 9.5);
    QLinearGradient orange(0, label.top(), 0, label.bottom());
    orange.setColorAt(0, QColor(255, 150, 60));
    orange.setColorAt(1, QColor(222, 92, 30));
    p.setPen(QPen(QColor(150, 54, 14), 0.5));
    p.setBrush(orange);
    p.drawRoundedRect(label, 2, 2);
    if (size >= 48) {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setBold(true);
        font.setPixelSize(6);
        font.setLetterSpacing(QFont::PercentageSpacing, 92);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(label.adjusted(0, 0.3, 0, 0), Qt::AlignCenter, QStringLiteral("JPG"));
    } else {
        // Two lines stand for the text at small sizes.
        p.setPen(QPen(Qt::white, 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19.5, 24), QPointF(27, 24));
        p.drawLine(QPointF(19.5, 26.8), QPointF(25, 26.8));
    }
    return pixmap;
}

}  // namespace

QPixmap ProgramIconPixmap(int size) { return DrawIcon(size); }

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : kProgramIconSizes) icon.addPixmap(DrawIcon(size));
    return icon;
}

}  // namespace fw
