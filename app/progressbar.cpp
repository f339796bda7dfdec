#include "app/progressbar.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

namespace fw {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 1000);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void ProgressBar::setProgress(double share) {
    progress_ = share;
    setValue(static_cast<int>(std::lround(share * 10.0)));
}

void ProgressBar::setCaption(const QString& caption) {
    caption_ = caption;
    // A screen reader reads the whole caption.
    setAccessibleName(caption);
    fitCaption();
}

void ProgressBar::resizeEvent(QResizeEvent* event) {
    QProgressBar::resizeEvent(event);
    fitCaption();
}

void ProgressBar::changeEvent(QEvent* event) {
    QProgressBar::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitCaption();
}

void ProgressBar::fitCaption() {
    // One line: a line break in a file name shows as a space.
    QString line = caption_;
    for (QChar& c : line) {
        if (c == u'\n' || c == u'\r') c = u' ';
    }
    // A caption too long for the bar loses its middle, so that the start of the name and
    // its end (the extension) stay in view.
    const int room = contentsRect().width() - 2 * fontMetrics().averageCharWidth();
    shown_ = fontMetrics().elidedText(line, Qt::ElideMiddle, std::max(room, 0));
    update();
}

}  // namespace fw
