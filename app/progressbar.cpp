#include "app/progressbar.h"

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
    update();
}

QString ProgressBar::text() const {
    // One line: a line break in a file name shows as a space.
    QString line = caption_;
    for (QChar& c : line) {
        if (c == u'\n' || c == u'\r') c = u' ';
    }
    // A caption too long for the bar loses its middle, so that the start of the name and
    // its end (the extension) stay in view.
    const int room = contentsRect().width() - 2 * fontMetrics().averageCharWidth();
    return fontMetrics().elidedText(line, Qt::ElideMiddle, std::max(room, 0));
}

}  // namespace fw
